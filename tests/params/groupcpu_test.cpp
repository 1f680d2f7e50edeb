// Active parameter group (sysadd.txt, ./paraGroup), CPU identity and LCD support.
#include "paramdb.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// mkpath makes missing parents and succeeds on a folder that is already there, so the first name
// creates paraGroup as well and a test may call this again in a loop.
void makeGroups(const QStringList& names)
{
    for (const QString& n : names)
        QDir().mkpath(QStringLiteral("paraGroup/") + n);
}

// The load's first step, on an empty parameter table.
void loadGroup(WizardPara& p)
{
    ParamDb db(QStringLiteral(":memory:"));
    p.loadFrom(db.query());
}

}

TEST(ParamGroups, SysaddVariants)
{
    // The index counts into the group folders sorted by character code with default left out: 'M'
    // comes before 'm', so 0 is Mould1 and 1 is mould2. With two groups, -1 and anything from 2 up
    // fall back to default.
    struct {
        const char* what;
        const char* content;  // null: no file
        int index;
        const char* group;
    } cases[] = {
        {"no file", nullptr, -1, "default"},
        {"empty", "", -1, "default"},
        {"blanks only", "  \n", -1, "default"},
        {"first group", "0", 0, "Mould1"},
        {"second group with line end", "1\n", 1, "mould2"},
        {"padded", "  1  \n", 1, "mould2"},
        {"past the list", "2", 2, "default"},
        {"far past the list", "99999", 99999, "default"},
        {"none", "-1\n", -1, "default"},
        {"other text reads 0", "abc", 0, "Mould1"},
        {"number then text", "1abc", 1, "mould2"},
    };
    for (const auto& c : cases) {
        QFile::remove(QStringLiteral("sysadd.txt"));
        makeGroups({"default", "mould2", "Mould1"});
        if (c.content)
            mmtest::writeFile(QStringLiteral("sysadd.txt"), c.content);
        WizardPara p;
        loadGroup(p);
        // The index is kept as read even when no group stands there: 99999 stays 99999 while the
        // name becomes default.
        EXPECT_EQ(p.groupIndex, c.index) << c.what;
        EXPECT_EQ(p.getCurGroupName(), QString::fromLatin1(c.group)) << c.what;
        EXPECT_EQ(QDir(p.paraGroupDir).path(), QStringLiteral("./paraGroup")) << c.what;
        // A file that was there must keep its bytes: "abc" is read as 0 and "1abc" as 1, yet
        // neither is written back in a tidier form.
        if (!c.content)  // created holding -1 without a line end
            EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), QByteArray("-1")) << c.what;
        else
            EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), QByteArray(c.content)) << c.what;
    }
}

TEST(ParamGroups, ListIsSortedByCharacterCodesWithoutDefault)
{
    // Names compare as text, not as numbers: '1' sorts before '9', so "10" precedes "9", then come
    // capitals and then small letters. A stored index depends on this order.
    makeGroups({"default", "beta", "Alpha", "alpha", "Zeta", "10", "9"});
    // A plain file beside the folders must stay out of the list, since an extra entry would shift
    // the indexes of the groups sorted after it.
    mmtest::writeFile(QStringLiteral("paraGroup/file-not-a-group"), "x");
    EXPECT_EQ(WizardPara::paraGroupList(),
              QStringList({"10", "9", "Alpha", "Zeta", "alpha", "beta"}));
}

TEST(ParamGroups, MissingFolderIsCreated)
{
    WizardPara p;
    p.groupIndex = 0;
    p.updateGroupName();
    EXPECT_TRUE(QDir(QStringLiteral("paraGroup")).exists());
    EXPECT_EQ(p.groupName, QStringLiteral("default"));
    EXPECT_EQ(p.groupIndex, 0);  // an index outside the list is kept
}

TEST(ParamGroups, SaveAddFileWritesTheIndexAndResolvesAtOnce)
{
    makeGroups({"default", "Mould1", "mould2"});
    WizardPara p;
    // One WizardPara goes through the rows in turn. The row -1 comes right after mould2, so
    // default there shows that the name is set back and not merely left at its first value.
    struct { int index; QByteArray file; const char* group; } cases[] = {
        {0, "0\n", "Mould1"},
        {1, "1\n", "mould2"},
        {-1, "-1\n", "default"},
        {5, "5\n", "default"},
    };
    for (const auto& c : cases) {
        p.groupIndex = c.index;
        p.SaveAddFile();
        EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), c.file);
        EXPECT_EQ(p.groupName, QString::fromLatin1(c.group));
    }

    // the returned name is a copy: a later group change leaves it alone
    p.groupIndex = 0;
    p.SaveAddFile();
    const QString name = p.getCurGroupName();
    p.groupIndex = 1;
    p.SaveAddFile();
    EXPECT_EQ(name, QStringLiteral("Mould1"));
}

TEST(ParamGroups, SaveAddFileThatCannotWriteChangesNothing)
{
    // Mould1 exists, so index 0 would resolve to it; a name still at default therefore shows that
    // the failed write stopped the method before that step.
    makeGroups({"Mould1"});
    QDir().mkpath(QStringLiteral("sysadd.txt"));  // a folder in the way
    WizardPara p;
    p.groupIndex = 0;
    p.SaveAddFile();
    EXPECT_EQ(p.groupName, QStringLiteral("default"));  // not resolved again
}

// ---------------------------------------------------------------------------------------------

namespace {

// Builds the record of one core, closed by a blank line, so that several can be joined into one
// file. The vendor is GenuineIntel for the AMD models too, which shows that the classification
// goes by the model name.
QString cpuinfo(const QString& model)
{
    return QStringLiteral("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: %1\nflags\t\t: fpu\n\n").arg(model);
}

}

TEST(CpuIdentity, ClassificationOfModelNames)
{
    // No row expects 42 as a real generation, so finding it afterwards means the number was left
    // alone and not set to some default.
    constexpr int kUnset = 42;
    // The number is the generation text without its last three characters: 8550 gives 8 and 10510
    // gives 10. A text that starts with N gives 99, and the letter after the digits, as in 8550U,
    // is dropped from the text.
    struct {
        const char* model;
        const char* line;
        const char* series;
        const char* generation;
        int number;
    } cases[] = {
        {"Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz", "Core", "i7", "8550", 8},
        {"12th Gen Intel(R) Core(TM) i5-1235U", "Core", "i5", "1235", 1},
        {"Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz", "Core", "i7", "10510", 10},
        {"Intel(R) Core(TM) i3-N305", "Core", "i3", "N305", 99},
        {"Intel(R) Core(TM) m3-6Y30 CPU @ 0.90GHz", "Core", "m3", "6Y30", 6},
        {"Intel(R) N100", "Core", "N", "N100", 99},
        {"Intel(R) Celeron(R) N5105 @ 2.00GHz", "Celeron", "Celeron N5105", "", kUnset},
        {"Intel(R) Celeron(R) J6412 @ 2.00GHz", "Celeron", "Celeron J6412", "", 11},
        {"Intel(R) Celeron(R) J4125 CPU @ 2.00GHz", "", "", "", kUnset},
        {"Intel(R) Pentium(R) N6415 @ 1.20GHz", "Pentium", "Pentium N6415", "", 11},
        {"Intel(R) Pentium(R) J6426 @ 2.00GHz", "Pentium", "Pentium J6426", "", kUnset},
        {"AMD Ryzen 5 3500U with Radeon Vega Mobile Gfx", "Ryzen", "Ryzen 5", "", 3},
        {"AMD EPYC 7763 64-Core Processor", "", "", "", kUnset},
        // a first-pattern match that is not an N part ends the classification
        {"Intel(R) Core7(TM) i7-8550U", "", "", "", kUnset},
    };
    for (const auto& c : cases) {
        WizardPara p;
        p.cpuGenerationNum = kUnset;
        p.applyCpuInfo(cpuinfo(QString::fromLatin1(c.model)));
        EXPECT_EQ(p.cpuModelName, QString::fromLatin1(c.model));
        EXPECT_EQ(p.cpuVendor, QStringLiteral("GenuineIntel"));
        EXPECT_EQ(p.cpuProductLine, QString::fromLatin1(c.line)) << c.model;
        EXPECT_EQ(p.cpuSeries, QString::fromLatin1(c.series)) << c.model;
        EXPECT_EQ(p.cpuGeneration, QString::fromLatin1(c.generation)) << c.model;
        EXPECT_EQ(p.cpuGenerationNum, c.number) << c.model;
    }
}

TEST(CpuIdentity, ReadsProcCpuinfoAndLogsSixLines)
{
    mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/proc/cpuinfo"),
                      (cpuinfo(QStringLiteral("Intel(R) Core(TM) i5-1235U"))
                       + cpuinfo(QStringLiteral("Intel(R) N100"))).toUtf8());  // the last core wins
    MessageLog log;
    WizardPara p;
    p.loadCpuInfo();
    EXPECT_EQ(p.cpuModelName, QStringLiteral("Intel(R) N100"));
    // The whole list is compared, so an extra message fails the test. The last two lines share a
    // label: the first holds the text N100, the second the number 99.
    EXPECT_EQ(log.lines(), QStringList({
        "Vendor: GenuineIntel", "Model Name: Intel(R) N100", "Product Line: Core", "Series: N",
        "Generation: N100", "Generation: 99"}));
}

TEST(CpuIdentity, UnreadableCpuinfoKeepsTheMembers)
{
    MessageLog log;
    WizardPara p;
    p.cpuModelName = QStringLiteral("kept");
    p.loadCpuInfo();
    EXPECT_EQ(p.cpuModelName, QStringLiteral("kept"));
    EXPECT_EQ(log.lines(), QStringList({"Failed to open /proc/cpuinfo"}));
}

TEST(LcdSupport, ConfigFileVariants)
{
    const QString model = QStringLiteral("Intel(R) Celeron(R) N5105 @ 2.00GHz");
    // Entries match the model name exactly: a trailing blank or another case leaves the LCD
    // supported, as do the rows where the file is absent, malformed or without a usable list. The
    // text in logged need only be part of one message.
    struct {
        const char* what;
        const char* json;  // null: no file
        QString modelName;
        bool supported;
        const char* logged;
        bool objectKept;
    } cases[] = {
        {"listed", R"({"not_Support_LCD_CPU": ["Intel(R) N100", "Intel(R) Celeron(R) N5105 @ 2.00GHz"]})",
         model, false, " - Intel(R) Celeron(R) N5105 @ 2.00GHz", true},
        {"listed with a trailing blank", R"({"not_Support_LCD_CPU": ["Intel(R) Celeron(R) N5105 @ 2.00GHz "]})",
         model, true, "CPU List:", true},
        {"other case", R"({"not_Support_LCD_CPU": ["intel(r) celeron(r) n5105 @ 2.00ghz"]})",
         model, true, "CPU List:", true},
        {"entries that are not strings", R"({"not_Support_LCD_CPU": [1, null, {"a": 1}]})",
         model, true, "CPU List:", true},
        {"key missing", R"({"other": 1})", model, true, "not_Support_LCD_CPU", true},
        {"key not an array", R"({"not_Support_LCD_CPU": "Intel(R) Celeron(R) N5105 @ 2.00GHz"})",
         model, true, "not_Support_LCD_CPU", true},
        {"top-level array", R"(["Intel(R) Celeron(R) N5105 @ 2.00GHz"])", model, true, "JSON is not an object.", false},
        {"malformed", R"({"not_Support_LCD_CPU": [)", model, true, "JSON parse error:", false},
        {"no file", nullptr, model, true, "Failed to open file: config.json", false},
        {"no model name, empty entry", R"({"not_Support_LCD_CPU": [""]})", QString(), false, "CPU List:", true},
        {"no model name", R"({"not_Support_LCD_CPU": ["x"]})", QString(), true, "CPU List:", true},
    };
    for (const auto& c : cases) {
        QFile::remove(QStringLiteral("config.json"));
        if (c.json)
            mmtest::writeFile(QStringLiteral("config.json"), c.json);
        MessageLog log;
        WizardPara p;
        p.cpuModelName = c.modelName;
        p.loadConfigFromJson();
        EXPECT_EQ(p.isSupportLCD(), c.supported) << c.what;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.what << ": " << log.lines().join('|').toStdString();
        // The parsed object is kept when the top level is an object, even if the expected key is
        // missing; an array or a parse error leaves it empty.
        EXPECT_EQ(!p.configJson.isEmpty(), c.objectKept) << c.what;
    }
}
