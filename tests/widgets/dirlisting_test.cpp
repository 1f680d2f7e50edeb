// Folder listings: the recursive listing as JSON and the list of subfolders, on trees with names
// a shell would misread (spaces, quotes, $, ;, command substitutions, colons).
#include "widgets/dirlisting.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Makes the folders and files (a trailing "/" marks a folder) under root.
void makeTree(const QString& root, const QStringList& entries)
{
    // ASSERT_TRUE leaves only this helper, so a folder that can't be made is reported while the
    // calling test runs on. mkpath creates the whole chain, so one entry such as "$(touch
    // pwned3)/deep/" gives two folders. File entries such as "a:b/f" rely on the write helper to
    // create the folder they name.
    for (const QString& e : entries) {
        if (e.endsWith(QLatin1Char('/')))
            ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + e)) << e.toStdString();
        else
            mmtest::writeFile(root + QLatin1Char('/') + e, "x");
    }
}

// What the system's listing command prints for the folder, as a reference.
QString lsOutput(const QString& workDir, const QStringList& args)
{
    QProcess ls;
    ls.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The order of the listing depends on the locale. Under C.UTF-8 names sort by code point, "B"
    // before "a", whatever the machine running the tests is set to.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    ls.setProcessEnvironment(env);
    // The arguments go to the program as a list with no shell between, so odd characters in a path
    // need no quoting here.
    ls.start(QStringLiteral("ls"), args);
    ls.waitForFinished(10000);
    return QString::fromUtf8(ls.readAllStandardOutput());
}

QJsonObject parsed(const QString& json)
{
    // Text that isn't JSON gives an empty object rather than an error. A test that expects a key
    // to be absent therefore also needs a check that some other key is present.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Each name is a valid path, but would expand, split or run something if it were pasted into a
// command line. The touch commands use different file names, so a marker left behind tells which
// entry was run.
const QStringList kOddTree = {
    QStringLiteral("my dir/"),
    QStringLiteral("my dir/inner file.txt"),
    QStringLiteral("$HOME/"),
    QStringLiteral("$HOME/$(touch pwned)"),
    QStringLiteral("it's/"),
    QStringLiteral("say \"hi\"/"),
    QStringLiteral("x; touch pwned2/"),
    QStringLiteral("$(touch pwned3)/deep/"),
    QStringLiteral("`touch pwned4`/"),
    QStringLiteral("模具/"),
    QStringLiteral("a file"),
    QStringLiteral(".hidden/"),
    QStringLiteral(".hidden/secret"),
};

TEST(DirListing, SubfoldersOfASimpleFolderInListingOrder)
{
    makeTree(QStringLiteral("top"), {QStringLiteral("b/"), QStringLiteral("a/"), QStringLiteral("c")});
    // Every name is followed by ";", the last one too, and the plain file "c" is left out. The
    // relative name and the full path with a trailing slash must give the same result.
    EXPECT_EQ(getProDirInfo(QStringLiteral("top")), QStringLiteral("a;b;"));
    EXPECT_EQ(getProDirInfo(mmtest::programDir() + QStringLiteral("/top/")), QStringLiteral("a;b;"));
}

TEST(DirListing, RecursiveListingOfASimpleFolder)
{
    makeTree(QStringLiteral("top"),
             {QStringLiteral("b/"), QStringLiteral("a/x"), QStringLiteral("c"), QStringLiteral("a/sub/")});
    // The values match a listing cut at its blank lines, each block then split at the colon.
    // ".:\na\nb\nc" gives key "." and value "\na\nb\nc", while the empty "./a/sub:" gives an empty
    // value.
    QJsonObject expected;
    expected.insert(QStringLiteral("."), QStringLiteral("\na\nb\nc"));
    expected.insert(QStringLiteral("./a"), QStringLiteral("\nsub\nx"));
    expected.insert(QStringLiteral("./a/sub"), QString());
    expected.insert(QStringLiteral("./b"), QStringLiteral("\n"));  // the last block keeps its line end
    const QString json = getStrDirInfo(QStringLiteral("top"));
    EXPECT_EQ(parsed(json), expected) << json.toStdString();
    // The parsed comparison above ignores layout; this one also fixes the indentation and key
    // order of the text.
    EXPECT_EQ(json, QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Indented)));
}

TEST(DirListing, OddNamesAreListedAsTheyAreAndNothingInThemRuns)
{
    // The folder itself has an odd name too: it must reach the listing as one path.
    const QString root = mmtest::programDir() + QStringLiteral("/odd $USER 'tree' \"x\"; echo");
    // The root name holds both kinds of quotes, so wrapping the path in either kind alone would
    // not keep it together.
    makeTree(root, kOddTree);

    const QString pro = getProDirInfo(root);
    // Names come in code point order: "$(" before "$H", the backtick before "i", the Chinese name
    // last. ".hidden" is missing, as in a plain listing.
    EXPECT_EQ(pro, QStringLiteral("$(touch pwned3);$HOME;`touch pwned4`;it's;my dir;say \"hi\";x; touch pwned2;模具;"));

    const QJsonObject listing = parsed(getStrDirInfo(root));
    EXPECT_EQ(listing.value(QStringLiteral("./my dir")).toString(), QStringLiteral("\ninner file.txt"));
    EXPECT_EQ(listing.value(QStringLiteral("./$HOME")).toString(), QStringLiteral("\n$(touch pwned)"));
    EXPECT_TRUE(listing.contains(QStringLiteral("./$(touch pwned3)/deep")));
    EXPECT_TRUE(listing.contains(QStringLiteral("./模具")));
    // These two absences mean something because the checks above have already found filled entries
    // in the same listing.
    EXPECT_FALSE(listing.contains(QStringLiteral("./.hidden")));
    EXPECT_FALSE(listing.value(QStringLiteral(".")).toString().contains(QStringLiteral(".hidden")));

    // A command run by mistake would leave its file in the working folder or in the listed one, so
    // both are searched. The entry "$(touch pwned)" doesn't trip this, because its own file name
    // is the whole text.
    for (const char* marker : {"pwned", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(QFile::exists(mmtest::programDir() + QLatin1Char('/') + QLatin1String(marker))) << marker;
        EXPECT_FALSE(QFile::exists(root + QLatin1Char('/') + QLatin1String(marker))) << marker;
    }
}

TEST(DirListing, RecursiveTextIsWhatTheListingCommandPrints)
{
    const QString root = mmtest::programDir() + QStringLiteral("/odd tree");
    makeTree(root, kOddTree + QStringList{QStringLiteral("B/"), QStringLiteral("a/"), QStringLiteral("a/_x"),
                                          QStringLiteral("a/Z"), QStringLiteral("empty/")});
    // A link to a folder appears by name in the recursive listing but isn't entered. With -F it
    // ends in "@" and not "/", so it must not count as a subfolder either.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/link to a")));

    // The reference runs inside the folder without a path argument, so its headers start with "."
    // like those of the tested text.
    EXPECT_EQ(recursiveListingText(root), lsOutput(root, {QStringLiteral("-R")}));

    // The subfolders are the lines the listing marks with a trailing "/".
    QString marked;
    for (const QString& line : lsOutput(root, {QStringLiteral("-F"), QStringLiteral("--"), root})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('/')))
            marked += line.chopped(1) + QLatin1Char(';');
    }
    EXPECT_EQ(getProDirInfo(root), marked);
}

TEST(DirListing, FolderWithAColonInItsHeaderOrNamesIsLeftOut)
{
    makeTree(QStringLiteral("top"), {QStringLiteral("a:b/f"), QStringLiteral("plain/g")});
    // The first block splits into ".", "\na" and "b\nplain", the second into "./a", "b" and "\nf".
    // Only "./plain" with "\ng" gives exactly a key and a value.
    const QJsonObject listing = parsed(getStrDirInfo(QStringLiteral("top")));
    // "." names "a:b" and "./a:b" carries it in its header: both split in three.
    EXPECT_EQ(listing.keys(), QStringList{QStringLiteral("./plain")});
    // The subfolder list isn't split at colons, so "a:b" stays in it.
    EXPECT_EQ(getProDirInfo(QStringLiteral("top")), QStringLiteral("a:b;plain;"));
}

TEST(DirListing, NothingToListGivesAnEmptyString)
{
    makeTree(QStringLiteral("files"), {QStringLiteral("one"), QStringLiteral("two")});
    makeTree(QStringLiteral("colon"), {QStringLiteral("a:b")});
    const struct {
        const char* dir;
        bool json;
        bool subfolders;
    } cases[] = {
        {"missing", false, false},
        {"files/one", false, false},  // a file, not a folder
        {"files", true, false},       // a folder without subfolders
        {"colon", false, false},      // its only block splits at the colon
    };
    for (const auto& c : cases) {
        const QString dir = QString::fromUtf8(c.dir);
        EXPECT_EQ(!getStrDirInfo(dir).isEmpty(), c.json) << c.dir;
        // A null and an empty QString compare equal, so either result passes.
        EXPECT_EQ(getProDirInfo(dir), QString()) << c.dir;
    }
}

TEST(DirListing, EmptyFolderNameListsTheWorkingFolder)
{
    makeTree(mmtest::programDir(), {QStringLiteral("images/"), QStringLiteral("paraGroup/default/")});
    // "sysroot" isn't in the tree made above: it is already in the program folder when the test
    // starts, and the list has to include it.
    EXPECT_EQ(getProDirInfo(QString()), QStringLiteral("images;paraGroup;sysroot;"));
    EXPECT_TRUE(parsed(getStrDirInfo(QString())).contains(QStringLiteral("./paraGroup/default")));
}

} // namespace
