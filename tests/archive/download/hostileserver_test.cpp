// An update server that anyone on the plant network may stand in for: listings that never end,
// fan out, weigh megabytes, expand, nest or drip, and packages whose end cannot be told or that
// are larger than the disk. The crawl stays within the layout's depth and its bounds, the GUI
// thread never stands still 100 ms of its own, no thread piles up, and nothing but a whole package
// takes the package's name.
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "support/appliance.h"
#include "support/testsupport.h"
#include "support/threadticks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

using namespace dltest;

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// An autoindex page listing the given folders and files.
QByteArray listingOf(const QString& path, const QStringList& folders, const QStringList& files = {})
{
    QByteArray rows;
    for (const QString& f : folders)
        rows += "<a href=\"" + f.toLatin1() + "/\">" + f.toLatin1() + "/</a>                    12-Dec-2026 18:14       -\r\n";
    for (const QString& f : files)
        rows += "<a href=\"" + f.toLatin1() + "\">" + f.toLatin1() + "</a>                    12-Dec-2026 18:14      42\r\n";
    return "<html>\r\n<head><title>Index of " + path.toLatin1() + "</title></head>\r\n<body>\r\n<h1>Index of " + path.toLatin1()
        + "</h1><hr><pre><a href=\"../\">../</a>\r\n" + rows + "</pre><hr></body>\r\n</html>\r\n";
}

} // namespace

class HostileServerTest : public DownloadTest {};

// Every folder lists the next one, without end: the crawl reads the base, a type folder and what
// lies below that (the layout's depth), and no more.
TEST_F(HostileServerTest, AnEndlessChainIsReadToTheLayoutsDepthOnly)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", listingOf("/monitor/", {"a1"}));
    for (int k = 1; k <= 60; ++k)
        server.set(QStringLiteral("/monitor/a%1/").arg(k), listingOf(QStringLiteral("/monitor/a%1/").arg(k), {QStringLiteral("a%1").arg(k + 1)}));
    const int before = threadsOfThisProcess();
    VersionDownloadDialog d;
    d.show();
    ASSERT_TRUE(d.waitForListings());
    EXPECT_EQ(server.requested(), (QStringList{"/monitor/", "/monitor/a1/", "/monitor/a2/"}));
    EXPECT_TRUE(d.packageLists.isEmpty());
    EXPECT_LE(threadsOfThisProcess(), before + 1) << "threads left by the crawl";
}

// A base of 300 type folders: at most 40 listings are read (the base and 39 type folders).
TEST_F(HostileServerTest, AFanOfFoldersIsReadUpToTheListingBound)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    QStringList types;
    for (int k = 0; k < 300; ++k)
        types << QStringLiteral("t%1").arg(k, 3, 10, QLatin1Char('0'));
    server.set("/monitor/", listingOf("/monitor/", types));
    for (const QString& t : types)
        server.set("/monitor/" + t + "/", listingOf("/monitor/" + t + "/", {}, {"V17.1.tar.gz", "V17.2.tar.gz"}));
    VersionDownloadDialog d;
    d.show();
    ASSERT_TRUE(d.waitForListings(30000));
    EXPECT_EQ(server.requested().size(), 40);
    EXPECT_EQ(d.packageLists.size(), 39);
    EXPECT_EQ(d.columnTitles.value(0), QStringLiteral("t000"));
}

// Listings too large, too long, malformed or expanding give nothing; those within the bounds give
// their packages. Whatever they are, the GUI thread keeps serving its events.
TEST_F(HostileServerTest, ListingsBeyondTheBoundsGiveNothingAndTheGuiThreadRunsOn)
{
    DL_NEED_NETWORK();
    QStringList many;
    for (int k = 0; k < 900; ++k)
        many << QStringLiteral("V17.%1.tar.gz").arg(k);
    QStringList tooMany;
    for (int k = 0; k < 5000; ++k)
        tooMany << QStringLiteral("V17.%1.tar.gz").arg(k);
    // 700 entries, each with a kilobyte of columns: few lines, too many bytes.
    QStringList wide;
    for (int k = 0; k < 700; ++k)
        wide << QStringLiteral("V17.%1.tar.gz").arg(k) + QString(1000, QLatin1Char(' '));
    // 30,000 packages within the byte bound, on one line: each "/" ends a name as a line does.
    QByteArray oneLine = "<html><body><pre>";
    for (int k = 0; k < 30000; ++k)
        oneLine += "V17." + QByteArray::number(k) + ".tar/";
    oneLine += "</pre></body></html>";
    // Entities that each wrap the one before in an element: nested as deep as they are many.
    QByteArray byEntities = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY e0 \"V17.1.tar.gz \">";
    for (int k = 1; k <= 15000; ++k)
        byEntities += "<!ENTITY e" + QByteArray::number(k) + " \"<b>&e" + QByteArray::number(k - 1) + ";</b>\">";
    byEntities += "]><html><body>&e15000;</body></html>";
    QByteArray huge = listingOf("/monitor/huge/", {}, {"V17.1.tar.gz"});
    while (huge.size() < 20 * 1024 * 1024)
        huge.insert(huge.indexOf("</pre>"), QByteArray("<a href=\"x\">x</a>       12-Dec-2026 18:14      42\r\n").repeated(10000));
    const struct {
        const char* what;
        QByteArray listing;
        int packages;  // -1: the listing gives no column
    } cases[] = {
        {"900 packages", listingOf("/monitor/x/", {}, many), 900},
        {"5000 packages", listingOf("/monitor/x/", {}, tooMany), -1},
        {"700 KB in 700 lines", listingOf("/monitor/x/", {}, wide), -1},
        {"30000 packages on one line", oneLine, -1},
        {"20 MB", huge, -1},
        {"entities", "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"V17.1.tar.gz aaaaaaaaaaaaaaaaaaaa\">"
                     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                     "<html><body>&e;&e;&e;&e;&e;&e;&e;&e;</body></html>", -2},
        {"nested 100000 deep", "<html><body>" + QByteArray("<b>").repeated(100000) + QByteArray("</b>").repeated(100000) + "</body></html>", -1},
        {"nested 74000 deep", "<html><body>" + QByteArray("<b>").repeated(74000) + QByteArray("</b>").repeated(74000) + "</body></html>", -1},
        {"nested by 15000 entities", byEntities, -1},
        {"opened by 74000 references", "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY o \"<b>\">]><html><body>"
                                           + QByteArray("&o;").repeated(74000) + "</body></html>", -1},
        {"malformed", "<html><body><pre>V17.1.tar.gz/ 12\r\n<<<", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureServer server;
        ASSERT_TRUE(server.listen());
        server.set("/monitor/", listingOf("/monitor/", {"x"}));
        server.set("/monitor/x/", c.listing);
        mmtest::ThreadTicks ticks;
        ticks.start();
        VersionDownloadDialog d;
        d.show();
        ASSERT_TRUE(d.waitForListings(20000));
        ticks.stop();
        if (c.packages == -1)
            EXPECT_TRUE(d.packageLists.isEmpty());
        else if (c.packages >= 0)
            ASSERT_EQ(d.packageLists.value(0).names.size(), c.packages);
        EXPECT_LT(ticks.longestOwnGap(), 100) << ticks.ownGapText();
        // Only the shown page's packages have buttons: 900 of them cost the GUI thread about 100 ms.
        if (c.packages > 0)
            EXPECT_LE(d.packageGroups.value(0)->buttons().size(), VersionDownloadDialog::kButtonsPerPage);
    }
}

// The most CPU time the GUI thread may run at a stretch while a crawl reads hostile trees. A step
// of the crawl costs it 20-60 ms on an idle machine and up to 200 ms on a loaded one (a core shared
// with other threads runs the same work slower); a listing parsed whole on the GUI thread costs it
// seconds.
constexpr qint64 kMostCpuOfOneStep = 250;

// A server made up of every kind of hostile listing, on several seeds: each crawl ends within its
// bounds, the GUI thread never runs long at a stretch on the crawl's work, no thread is left
// behind, and no name offered carries a line break.
TEST_F(HostileServerTest, HostileListingTreesNeverHoldTheGuiThread)
{
    DL_NEED_NETWORK();
    const int threadsBefore = threadsOfThisProcess();
    for (int seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(MM_DOWNLOAD_FIXTURES "/../hostilelistings.py"), QString::number(seed)});
        ASSERT_TRUE(server.waitForReadyRead(10000));
        ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"));
        mmtest::ThreadTicks ticks;
        {
            // The dialog's making is not the crawl's work: the crawl starts once events are served.
            VersionDownloadDialog d;
            d.show();
            ticks.start();
            ASSERT_TRUE(d.waitForListings(VersionDownloadDialog::kMaxListings * 1500));
            for (const stu_packageInfos& l : qAsConst(d.packageLists))
                for (const QString& n : l.names)
                    EXPECT_FALSE(n.contains('\n') || n.contains('\r')) << n.toStdString();
        }
        ticks.stop();
        server.kill();
        server.waitForFinished(3000);
        const QStringList served = QString::fromLatin1(server.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_LE(served.size(), VersionDownloadDialog::kMaxListings);
        EXPECT_LT(ticks.longestCpuInGap(), kMostCpuOfOneStep) << ticks.cpuGapText() << "\n" << served.join('\n').toStdString();
    }
    EXPECT_TRUE(mmtest::waitUntil([&] { return threadsOfThisProcess() <= threadsBefore + 1; }, 40000))
        << threadsOfThisProcess() << " threads, " << threadsBefore << " before";
}
