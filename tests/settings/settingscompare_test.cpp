// The member-wise comparison Confirm uses to find changes: a change of any one stored number or
// text makes two sets differ; equal settings in other string buffers, bytes after the
// password's end and what the program fills in for itself (group folder, ./config.json, CPU
// identity) do not.
#include "params/wizardpara.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// The byte ranges of the set that hold only ints, in declaration order: from the first member to
// the password, from the archive days to the mirrors, and the group index with its spare.
struct IntRange {
    std::size_t from, to;
};

std::vector<IntRange> intRanges()
{
    return {
        {offsetof(WizardPara, exposeTime), offsetof(WizardPara, password)},
        {offsetof(WizardPara, days), offsetof(WizardPara, vMirror) + sizeof(WizardPara::vMirror)},
        {offsetof(WizardPara, groupIndex), offsetof(WizardPara, spare7) + sizeof(int)},
    };
}

int& intAt(WizardPara& p, std::size_t offset)
{
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(&p) + offset);
}

} // namespace

TEST(SettingsCompare, EveryNumberOfTheSetCounts)
{
    WizardPara a;
    std::size_t checked = 0;
    for (const IntRange& r : intRanges()) {
        ASSERT_EQ((r.to - r.from) % sizeof(int), 0u);
        for (std::size_t off = r.from; off < r.to; off += sizeof(int)) {
            WizardPara b(a);
            ASSERT_TRUE(a == b);
            intAt(b, off) += 7;
            EXPECT_FALSE(a == b) << "the int at byte " << off << " is not compared";
            EXPECT_TRUE(a != b);
            ++checked;
        }
    }
    EXPECT_GT(checked, 300u) << "the ranges cover the set";
}

TEST(SettingsCompare, TextsCountByTheirCharacters)
{
    WizardPara a;
    std::strcpy(a.password, "1234");
    const struct {
        const char* what;
        void (*change)(WizardPara&);
        bool differs;
    } cases[] = {
        {"password text", [](WizardPara& b) { b.password[3] = '5'; }, true},
        {"password longer", [](WizardPara& b) { b.password[4] = '5'; }, true},
        {"password shorter", [](WizardPara& b) { b.password[3] = 0; }, true},
        {"bytes after the password's end", [](WizardPara& b) { std::memset(b.password + 5, 'x', 50); }, false},
        {"no-detection password", [](WizardPara& b) { b.nocheckPassword += QLatin1Char('0'); }, true},
        {"alarm password", [](WizardPara& b) { b.alarmPassword = QStringLiteral("0000"); }, true},
        {"group name", [](WizardPara& b) { b.groupName = QStringLiteral("other"); }, true},
        {"same texts in buffers of their own",
         [](WizardPara& b) {
             b.nocheckPassword = QString::fromUtf8(b.nocheckPassword.toUtf8());
             b.alarmPassword = QString::fromUtf8(b.alarmPassword.toUtf8());
             b.groupName = QString::fromUtf8(b.groupName.toUtf8());
         },
         false},
        {"group folder", [](WizardPara& b) { b.paraGroupDir = QDir(QStringLiteral("/tmp")); }, false},
        {"./config.json", [](WizardPara& b) { b.configJson = QJsonObject{{"not_Support_LCD_CPU", 1}}; }, false},
        {"CPU identity",
         [](WizardPara& b) {
             b.cpuVendor = b.cpuModelName = b.cpuProductLine = b.cpuSeries = b.cpuGeneration = QStringLiteral("x");
             b.cpuGenerationNum = 11;
         },
         false},
    };
    for (const auto& c : cases) {
        WizardPara b(a);
        c.change(b);
        EXPECT_EQ(a != b, c.differs) << c.what;
        EXPECT_EQ(b != a, c.differs) << c.what;
    }
}

TEST(SettingsCompare, APasswordFillingItsWholeBufferIsReadNoFurther)
{
    WizardPara a, b;
    std::memset(a.password, 'a', sizeof a.password);
    std::memset(b.password, 'a', sizeof b.password);
    EXPECT_TRUE(a == b);
    b.password[99] = 'b';
    EXPECT_FALSE(a == b);
}
