/*
 * Checks that parameter sets can be compared as raw memory and that a fresh set holds the expected
 * defaults. Sets are built inside storage filled beforehand with different byte patterns, so any
 * byte the constructor or a copy leaves unset shows up in the comparison. Two comparisons serve
 * this: one over the whole object, for sets copied from each other, and one that skips the folder
 * member, for sets constructed independently.
 */
#include "params/wizardpara.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Storage for one set, pre-filled with a pattern, so that a gap the constructor forgets to
// clear shows up as a difference between two sets built over different patterns.
struct Slot {
    // A plain byte array need not be aligned for the object that placement new puts into it, hence
    // the alignas.
    alignas(WizardPara) unsigned char bytes[sizeof(WizardPara)];
    explicit Slot(unsigned char fill) { std::memset(bytes, fill, sizeof bytes); }
    // The Slot does not destroy what it builds: the test must call the destructor itself before
    // the Slot goes out of scope.
    WizardPara* make() { return new (bytes) WizardPara(); }
    WizardPara* copyOf(const WizardPara& o) { return new (bytes) WizardPara(o); }
};

// Padding counts, and a QString member counts by its internal pointer, not its text. Copies
// therefore match while they share data.
bool sameBytes(const WizardPara& a, const WizardPara& b)
{
    return std::memcmp(&a, &b, sizeof(WizardPara)) == 0;
}

// Every byte but those of the folder member, whose private data each fresh QDir owns alone.
bool sameBytesButFolder(const WizardPara& a, const WizardPara& b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    // The skipped bytes are the half-open range from the member's offset up to, but not including,
    // offset plus size.
    const std::size_t from = offsetof(WizardPara, paraGroupDir);
    const std::size_t to = from + sizeof(QDir);
    for (std::size_t i = 0; i < sizeof(WizardPara); ++i)
        if ((i < from || i >= to) && x[i] != y[i])
            return false;
    return true;
}

}

TEST(WizardParaLayout, GapsAreZeroWhateverTheStorageHeld)
{
    Slot s1(0x00), s2(0xA5), s3(0xFF);
    WizardPara* a = s1.make();
    WizardPara* b = s2.make();
    // The copy shares the folder's data with its source, so this pair can be held to the full
    // comparison below.
    WizardPara* c = s3.copyOf(*a);
    std::unique_ptr<WizardPara> heap(new WizardPara);
    EXPECT_TRUE(sameBytesButFolder(*a, *b));
    EXPECT_TRUE(sameBytesButFolder(*a, *heap));
    EXPECT_TRUE(sameBytes(*a, *c));
    a->~WizardPara();
    b->~WizardPara();
    c->~WizardPara();
}

TEST(WizardParaLayout, AssignedCopyComparesEqualAndAnyChangeShows)
{
    // The two patterns differ in every bit, so no leftover byte can match by chance.
    Slot s1(0x11), s2(0xEE);
    WizardPara* live = s1.make();
    WizardPara* edit = s2.make();
    live->exposeTime[3] = 77;
    live->alarmPassword = QStringLiteral("a'b");
    std::strcpy(live->password, "secret");
    live->groupName = QStringLiteral("Mould1");
    live->cpuGenerationNum = 8;

    *edit = *live;
    EXPECT_TRUE(sameBytes(*live, *edit));

    // Each change follows a new assignment, so each check sees one difference alone.
    edit->cpuGenerationNum = 9;  // the last member
    EXPECT_FALSE(sameBytes(*live, *edit));
    *edit = *live;
    edit->nocheckPassword = QStringLiteral("3851");  // same text, new data: counts as a change
    EXPECT_FALSE(sameBytes(*live, *edit));
    *edit = *live;
    edit->trigInDelay[0] = 1;
    EXPECT_FALSE(sameBytes(*live, *edit));
    live->~WizardPara();
    edit->~WizardPara();
}

TEST(WizardParaDefaults, FactoryValuesOfAFreshSet)
{
    WizardPara p;
    // Only detection 1 starts enabled.
    const int enabled[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(p.isDetectEnabled[d], enabled[d]) << d;
    struct { const char* name; int value; int expected; } ints[] = {
        {"days", p.days, 31},           {"accuracy", p.accuracy, 5},
        {"zoomLayers", p.zoomLayers, 5}, {"colorAreaMin", p.colorAreaMin, 0},
        {"colorAreaMax", p.colorAreaMax, 1000}, {"resampleNoCut", p.resampleNoCut, 1},
        {"detectNum", p.detectNum, 2},  {"trigInput[0]", p.trigInput[0], 0},
        {"isSemiAuto", p.isSemiAuto, 0}, {"inInitState[7]", p.inInitState[7], 0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(c.value, c.expected) << c.name;
    // QString's == compares text, unlike the byte comparisons above.
    EXPECT_EQ(p.nocheckPassword, QStringLiteral("3851"));
    EXPECT_EQ(p.alarmPassword, QStringLiteral("3851"));
    EXPECT_EQ(p.groupName, QStringLiteral("default"));
    EXPECT_EQ(p.getCurGroupName(), QStringLiteral("default"));
    EXPECT_STREQ(p.password, "");
    EXPECT_TRUE(p.configJson.isEmpty());
}
