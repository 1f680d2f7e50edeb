// The update server's listings as the download dialog reads them: listings captured from nginx's
// autoindex, served from the test process at the server's fixed address in a private network.
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "support/appliance.h"
#include "support/modalanswer.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"

#include <QButtonGroup>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace dltest;

namespace {

// Serves a captured tree: fixture "<tree>_monitor_a_b.html" at "/monitor/a/b/".
void serveTree(FixtureServer& server, const QString& tree)
{
    // The underscore in the filter belongs to the file naming, and the names that match are turned
    // back into request paths here. With the tree "three", the file "three_monitor_glass.html" is
    // cut to "monitor_glass" and served at "/monitor/glass/". A folder whose own name holds an
    // underscore cannot be captured this way, since each underscore becomes a slash.
    const QStringList files = QDir(fixturePath(QString())).entryList({tree + QStringLiteral("_*.html")});
    for (const QString& f : files) {
        QString path = f.mid(tree.size() + 1);
        path.chop(5);
        server.set(QLatin1Char('/') + path.replace(QLatin1Char('_'), QLatin1Char('/')) + QLatin1Char('/'), fixture(f));
    }
}

// value() gives a default-constructed entry for a column that does not exist, so a missing column
// shows up as an empty list in a failed comparison instead of an index assertion.
QStringList names(const VersionDownloadDialog& d, int column)
{
    return d.packageLists.value(column).names;
}

// isHidden() reads the button's own hidden state, so the result does not depend on whether the
// dialog around it has been shown, as isVisible() would. The texts come in the order the buttons
// were added to the group, which lets the tests compare them directly with a slice of names().
QStringList visibleButtons(const VersionDownloadDialog& d, int column)
{
    QStringList out;
    for (QAbstractButton* b : d.packageGroups.at(column)->buttons())
        if (!b->isHidden())
            out << b->text();
    return out;
}

// The expected download addresses are built on this prefix, so they check that the dialog joins
// the base, the folder path and the file name into one absolute address.
const QString kBase = QStringLiteral("http://127.0.0.1:10440/monitor/");

} // namespace

// It adds nothing to DownloadTest, but gives these tests a suite name of their own and a base for
// VersionButtonTest.
class ListingTest : public DownloadTest {};

TEST_F(ListingTest, PackagesInTheBaseGiveOneUntitledColumnAndNoFurtherCrawl)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("base"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    EXPECT_TRUE(d.reachable);
    // The exact list matters here: once the base itself holds packages, no folder page may be
    // asked for.
    EXPECT_EQ(server.requested(), QStringList{QStringLiteral("/monitor/")});
    ASSERT_EQ(d.packageLists.size(), 1);
    EXPECT_EQ(names(d, 0), (QStringList{"V17.5.gz", "V17.6.rar"}));
    EXPECT_EQ(d.packageLists.at(0).urls, (QStringList{kBase + "V17.5.gz", kBase + "V17.6.rar"}));
    // The single column still has an entry in columnTitles, an empty string, while typeNames stays
    // empty because no type folder was read. Code that indexes titles by column therefore works in
    // this layout too.
    EXPECT_EQ(d.columnTitles, QVector<QString>{QString()});
    EXPECT_TRUE(d.typeNames.isEmpty());
    EXPECT_EQ(d.previousButtons->buttons().size(), 1);
    EXPECT_EQ(d.nextButtons->buttons().size(), 1);
}

TEST_F(ListingTest, ThreeTypeFoldersGiveThreeTitledColumns)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("three"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    EXPECT_TRUE(d.reachable);
    // nginx lists folders by name: glass, metal, plastic.
    EXPECT_EQ(d.typeNames, (QVector<QString>{"glass", "metal", "plastic"}));
    EXPECT_EQ(d.columnTitles, (QVector<QString>{"glass", "metal", "plastic"}));
    ASSERT_EQ(d.packageLists.size(), 3);
    EXPECT_EQ(names(d, 0), QStringList{"V17.30.tar.gz"});
    EXPECT_EQ(d.packageLists.at(0).urls, QStringList{kBase + "glass/V17.30.tar.gz"});
    EXPECT_EQ(names(d, 1), (QStringList{"V17.20.rar", "v17.21.tar"}));
    EXPECT_EQ(names(d, 2).size(), 9);
    // The third column holds nine packages at seven to a page, so it needs two pages (7 + 2). The
    // columns with one and two packages each need one.
    EXPECT_EQ(d.pageCounts, (QVector<int>{1, 1, 2}));
}

// On the 1024 x 768 screen (the 700 x 500 dialog) a page holds four packages: every package of a
// column is shown on one of its pages, each slot whole in the dialog above the paging buttons and
// clear of the other slots; the download's question panel lies in the dialog.
TEST_F(ListingTest, OnTheSmallDialogEveryPackageIsShownWholeAboveThePagingButtons)
{
    DL_NEED_NETWORK();
    // The screen size has to be in force before the dialog is constructed, since the layout
    // checked below is the one for this screen. The object's scope covers the whole test.
    mmtest::ScopedScreenSize small(1024, 768);
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("three"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    ASSERT_EQ(d.size(), QSize(700, 500));
    // The same nine packages now need three pages of at most four: 4 + 4 + 1.
    EXPECT_EQ(d.pageCounts, (QVector<int>{1, 1, 3}));
    // It starts at the dialog's lower edge and drops to the top of the highest paging button, in
    // dialog coordinates, so one number bounds the package slots of every page.
    int pagingTop = d.height();
    for (QButtonGroup* g : {d.previousButtons, d.nextButtons})
        for (QAbstractButton* b : g->buttons())
            pagingTop = std::min(pagingTop, b->mapTo(&d, QPoint(0, 0)).y());
    QStringList seen;
    for (int page = 0; page < 3; ++page) {
        // This is collected anew for each page, because buttons of different pages may stand in
        // the same slot; only buttons shown together must not overlap.
        QVector<QRect> placed;
        for (QAbstractButton* b : d.packageGroups.at(2)->buttons()) {
            if (b->isHidden())
                continue;
            seen << b->text();
            // mapTo() brings the button's position into dialog coordinates whatever widgets lie
            // between the two, so it can be compared with d.rect() and with pagingTop.
            const QRect at(b->mapTo(&d, QPoint(0, 0)), b->size());
            EXPECT_TRUE(d.rect().contains(at)) << b->text().toStdString();
            // QRect::bottom() is the last row inside the rectangle, y + height - 1. A slot that
            // ends exactly where the paging buttons begin passes, and one pixel of overlap fails.
            EXPECT_LT(at.bottom(), pagingTop) << b->text().toStdString() << " above the paging buttons";
            for (const QRect& other : placed)
                EXPECT_FALSE(other.intersects(at)) << b->text().toStdString();
            placed << at;
        }
        // The slot is called directly with the column's number. The call after the third page has
        // no further page to go to, and nothing is read from the buttons after it.
        d.slotToNextPage(2);
    }
    // Comparing the ordered list shows that no package is missing, none appears on two pages, and
    // the pages follow the order of the listing.
    EXPECT_EQ(seen, names(d, 2));
    EXPECT_TRUE(d.rect().contains(QRect(d.panelPlace(), v_SelectBox::panelSize())));
}

TEST_F(ListingTest, AV17SubFolderIsFollowedAV18OneAndAFolderWithoutPackagesGiveNoColumn)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("sub"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    // The requests show how far the crawl went: it enters the V17 folder below a type, but does
    // not ask for the V18 folder at all.
    EXPECT_TRUE(server.requested().contains("/monitor/plastic/V17/"));
    EXPECT_FALSE(server.requested().contains("/monitor/metal/V18/"));
    // typeNames lists the type folders found in the base, including those that end up without a
    // column. Here it has three entries against one column, so a column number must not be used as
    // an index into it; columnTitles is the list that matches the columns.
    EXPECT_EQ(d.typeNames, (QVector<QString>{"empty", "metal", "plastic"}));
    // Only plastic (through its V17 folder) holds packages: one column, titled with its type.
    ASSERT_EQ(d.packageLists.size(), 1);
    EXPECT_EQ(names(d, 0), QStringList{"V17.7.tar.gz"});
    // The address keeps the V17 folder through which the package was found, although the column's
    // title names just the type.
    EXPECT_EQ(d.packageLists.at(0).urls, QStringList{kBase + "plastic/V17/V17.7.tar.gz"});
    EXPECT_EQ(d.columnTitles, QVector<QString>{"plastic"});
    EXPECT_EQ(d.previousButtons->buttons().size(), 1);
}

TEST_F(ListingTest, AFolderHoldingAFolderOfItsOwnNameIsReadOnce)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    // /monitor/loop/ lists a folder "loop", which the crawl resolves to /monitor/loop/ again.
    server.set("/monitor/", fixture("sub_monitor.html").replace("empty", "loop"));
    // The same page is served at both paths, so each reading of the loop folder offers the loop
    // folder again. Without a check for pages already read, the crawl would ask for it more than
    // once and the count below would exceed 1.
    server.set("/monitor/loop/", fixture("sub_monitor.html").replace("empty", "loop"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    EXPECT_EQ(server.requested().count("/monitor/loop/"), 1);
    EXPECT_TRUE(d.packageLists.isEmpty());
}

TEST_F(ListingTest, ServerFaults)
{
    DL_NEED_NETWORK();
    struct Case {
        const char* what;
        bool listen;
        bool silent;
        int status;
        // This stays true for a refused connection and for a 404, since both are quick answers. It
        // turns false when the wait for an answer runs out, which is what leads to the warning.
        bool reachable;
    };
    const Case cases[] = {
        {"refused: an empty dialog", false, false, 200, true},
        {"404: an empty dialog", true, false, 404, true},
        {"silent: the warning instead of the dialog", true, true, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureServer server;
        if (c.listen) {
            ASSERT_TRUE(server.listen());
        }
        // Both the silence and the page are set before the dialog is made, so that its first
        // request already meets the fault.
        server.setSilent(c.silent);
        // The page holds packages in every case, so an empty result below comes from the fault and
        // not from an empty listing.
        server.set("/monitor/", fixture("base_monitor.html"), c.status);
        QElapsedTimer t;
        t.start();
        VersionDownloadDialog d;
        // A true result here means that the crawl has ended, not that it succeeded: it is expected
        // for the refused, the 404 and the silent server alike.
        ASSERT_TRUE(d.waitForListings());
        EXPECT_EQ(d.reachable, c.reachable);
        EXPECT_TRUE(d.packageLists.isEmpty());
        EXPECT_TRUE(d.packageGroups.isEmpty());
        if (c.silent) {
            // The range brackets the 1 s wait for a listing. The lower limit shows that the dialog
            // did wait, the upper one that the time was spent once and not again for further
            // attempts.
            EXPECT_GE(t.elapsed(), 900);
            EXPECT_LT(t.elapsed(), 2500);
        }
    }
}

TEST_F(ListingTest, MalformedXmlGivesNothing)
{
    DL_NEED_NETWORK();
    FixtureServer server;  // not listening: the crawl reads nothing
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    QByteArray broken = fixture("base_monitor.html");
    broken.replace("</pre>", "");
    // analysisdata() is called directly on the idle dialog. fromLatin1() maps each byte to one
    // character, so the conversion cannot fail and the refusal comes from the markup. A refused
    // listing must leave packageLists as it was.
    EXPECT_FALSE(d.analysisdata(QString::fromLatin1(broken)));
    EXPECT_TRUE(d.packageLists.isEmpty());
    // The same listing, well-formed once "<hr>" is gone, gives its packages.
    EXPECT_TRUE(d.analysisdata(QString::fromLatin1(fixture("base_monitor.html")).remove("<hr>")));
    // The two packages of the base listing share one column, so the successful parse adds a single
    // list.
    EXPECT_EQ(d.packageLists.size(), 1);
}

TEST(VersionNames, PackageCandidatesAndStoredNames)
{
    // Each token is link text followed by nginx's date and size columns. The candidate is the part
    // before the first space, kept when it begins with V17 in either case and ends in an accepted
    // extension. "V17.5.zip" fails on the extension, "V18.1.tar.gz" on the version, and a bare
    // folder name on both.
    const struct {
        const char* token;
        const char* candidate;
    } tokens[] = {
        {"V17.5.tar.gz                     12-Dec-2026 18:14      2", "V17.5.tar.gz"},
        {"V17.5.rar   12-Dec-2026 18:14   2", "V17.5.rar"},
        {"v17.21.tar   12-Dec-2026 18:14   2", "v17.21.tar"},
        {"V18.1.tar.gz   12-Dec-2026 18:14   2", ""},
        {"readme.txt   12-Dec-2026 18:14   2", ""},
        {"V17.5.zip   12-Dec-2026 18:14   2", ""},
        {"plastic", ""},
    };
    for (const auto& t : tokens)
        EXPECT_EQ(VersionDownloadDialog::packageCandidate(t.token), QString::fromLatin1(t.candidate)) << t.token;

    // The stored name is the fixed word "newupdate" plus the run of known extensions at the end,
    // so no other text from the server reaches the file system. "V17.5.rar.gz" keeps both parts,
    // "V17.5_gz.rar" keeps just ".rar" because "_gz" is not an extension, and a name without a
    // known extension gives an empty string, meaning there is nothing to store.
    const struct {
        const char* package;
        const char* stored;
    } stored[] = {
        {"V17.5.tar.gz", "newupdate.tar.gz"},
        {"V17.5.rar", "newupdate.rar"},
        {"v17.21.tar", "newupdate.tar"},
        {"V17.5.gz", "newupdate.gz"},
        {"V17.2-rc.tar.gz", "newupdate.tar.gz"},
        // Only the extension run at the end reaches the stored name.
        {"V17.5_hangzhou.tar.gz", "newupdate.tar.gz"},
        {"V17.5_gz.rar", "newupdate.rar"},
        {"V17.1 $(reboot);x.tar.gz", "newupdate.tar.gz"},
        {"V17.5.rar.gz", "newupdate.rar.gz"},
        {"V17.5", ""},
        {"V17.5.tgz", ""},
    };
    for (const auto& s : stored)
        EXPECT_EQ(VersionDownloadDialog::updateFileName(s.package), QString::fromLatin1(s.stored)) << s.package;
}

// Each bound of one listing at its edge: a listing at the bound gives its packages, one a step
// beyond it gives nothing and says why.
TEST(ListingBounds, AListingAtEachBoundIsReadAndOneStepBeyondGivesNothing)
{
    // A document of `nesting` levels whose body names `packages` on one line, then `lines` line
    // ends and `slashes` "/", padded with spaces to `bytes` (0: unpadded); its body element has
    // `attributes`, whose values hold "=" and ">" as well. It holds three "/" of its own.
    const auto listing = [](int packages, int lines, int nesting, int bytes, int attributes = 0, int slashes = 0) {
        // Each name ends in "/", which separates the packages without spending a line end. It also
        // means that every package adds one to the count of slashes: three packages and the three
        // closing tags make six, which is why the slash cases below pass the bound minus 6 and
        // minus 5.
        QByteArray names;
        for (int k = 0; k < packages; ++k)
            names += "V17." + QByteArray::number(k) + ".tar/";
        QByteArray inner = "<pre>" + names + QByteArray(lines, '\n') + QByteArray(slashes, '/') + "</pre>";
        // The count starts at 3 because html, body and pre are already three levels. A nesting of
        // 5 therefore wraps the text in two b elements, and a nesting of 3 in none.
        for (int k = 3; k < nesting; ++k)
            inner = "<b>" + inner + "</b>";
        // Even attributes are double-quoted with an apostrophe inside, odd ones are single-quoted.
        // Each value holds a further "=" and ">", so a count that ignored quoting would find two
        // "=" for each attribute or end the tag too early, and the case at the bound would fail.
        QByteArray body = "<body";
        for (int k = 0; k < attributes; ++k)
            body += " a" + QByteArray::number(k) + (k % 2 ? "='=>'" : "=\"'=>\"");
        QByteArray doc = "<html>" + body + ">" + inner + "</body></html>";
        // The spaces go in just before the closing pre tag and bring the document to exactly the
        // wanted size. They add no line, package, level, attribute or slash, so the size cases
        // touch no other bound.
        if (bytes > doc.size())
            doc.insert(doc.indexOf("</pre>"), QByteArray(bytes - doc.size(), ' '));
        return doc;
    };
    // The limits are read from the dialog class, so the cases move along when a limit is changed.
    // Each bound is tested at its value and at exactly one more.
    const int bytes = VersionDownloadDialog::kMaxListingBytes, lines = VersionDownloadDialog::kMaxListingLines;
    const int entries = VersionDownloadDialog::kMaxListingEntries, nesting = VersionDownloadDialog::kMaxListingNesting;
    const int attributes = VersionDownloadDialog::kMaxListingAttributes;
    const int slashes = VersionDownloadDialog::kMaxListingSlashes;
    const struct {
        const char* what;
        QByteArray bytes;
        int packages;     // those given, -1: nothing
        const char* why;  // the start of the reason when nothing
    } cases[] = {
        {"bytes at the bound", listing(3, 0, 3, bytes), 3, ""},
        {"a byte beyond", listing(3, 0, 3, bytes + 1), -1, "more than"},
        {"lines at the bound", listing(3, lines, 3, 0), 3, ""},
        {"a line beyond", listing(3, lines + 1, 3, 0), -1, "more than"},
        {"entries at the bound", listing(entries, 0, 3, 0), entries, ""},
        {"an entry beyond", listing(entries + 1, 0, 3, 0), -1, "more than"},
        {"nested to the bound", listing(3, 0, nesting, 0), 3, ""},
        {"a level deeper", listing(3, 0, nesting + 1, 0), -1, "elements nested"},
        {"attributes at the bound", listing(3, 0, 3, 0, attributes), 3, ""},
        {"an attribute beyond", listing(3, 0, 3, 0, attributes + 1), -1, "more than"},
        {"\"/\" at the bound", listing(3, 0, 3, 0, 0, slashes - 6), 3, ""},
        {"a \"/\" beyond", listing(3, 0, 3, 0, 0, slashes - 5), -1, "more than"},
    };
    for (const auto& c : cases) {
        const ListingEntries e = VersionDownloadDialog::readListing(c.bytes);
        // The packages are added up over all bodies, so the count does not depend on how the
        // reader divides the document.
        int given = 0;
        for (const ListingEntries::Body& b : e.bodies)
            given += b.packages.size();
        // A refused document is mapped to -1, which keeps it apart from a well-formed one that
        // holds no package.
        EXPECT_EQ(e.wellFormed ? given : -1, c.packages) << c.what << ": " << e.error.toStdString();
        EXPECT_EQ(e.error.left(int(qstrlen(c.why))).toStdString(), c.why) << c.what << ": " << e.error.toStdString();
        // For the accepted cases the expected reason is empty, and the prefix comparison above
        // would then match any text. This line makes sure that an error is given exactly when the
        // listing is refused.
        EXPECT_EQ(e.error.isEmpty(), c.packages >= 0) << c.what;
    }
}

TEST(VersionNames, ServerAddressFromTheNetworkSettingsFile)
{
    // A null file means that no settings file exists. The address is replaced when update_server
    // is a string holding an IPv4 address. A missing key, a number, a host name with a path, or
    // text that is not JSON all fall back to the loopback address, so a damaged file still gives a
    // usable one.
    const struct {
        const char* file;
        const char* url;
    } cases[] = {
        {nullptr, "http://127.0.0.1:10440/monitor/"},
        {"{\"devicename\":\"m1\"}", "http://127.0.0.1:10440/monitor/"},
        {"{\"update_server\":\"192.168.3.20\"}", "http://192.168.3.20:10440/monitor/"},
        {"{\"update_server\":\"evil.example/x?\"}", "http://127.0.0.1:10440/monitor/"},
        {"{\"update_server\":17}", "http://127.0.0.1:10440/monitor/"},
        {"not json", "http://127.0.0.1:10440/monitor/"},
    };
    for (const auto& c : cases) {
        // The previous case's file is removed first; otherwise the case without a file would read
        // whatever was left there.
        QFile::remove("cnt_net/config.json");
        if (c.file)
            mmtest::writeFile("cnt_net/config.json", c.file);
        EXPECT_EQ(VersionDownloadDialog::listingBaseUrl(), QString::fromLatin1(c.url)) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(ListingTest, NinePackagesPageAsSevenAndTwoAndPagingStopsAtBothEnds)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("three"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    ASSERT_EQ(d.packageLists.size(), 3);
    const int c = 2;  // plastic, nine packages
    const QStringList all = names(d, c);
    // mid(0, 7) is the first page. Button ids, page slices and names all follow the listing's
    // order.
    EXPECT_EQ(visibleButtons(d, c), all.mid(0, 7));
    // The buttons stand in their slots: slot k at y 180 + 80 k in the dialog.
    QAbstractButton* second = d.packageGroups.at(c)->button(1);
    // With integer division a column is 1280 / 3 = 426 wide and its middle lies at 1280 / 6 = 213.
    // Taking off half the button's 200 gives 113, and two columns to the right gives x = 965; slot
    // 1 stands at y = 260.
    EXPECT_EQ(second->mapTo(&d, QPoint(0, 0)), QPoint(1280 / 6 - 100 + (1280 / 3) * c, 180 + 80));
    EXPECT_EQ(second->size(), QSize(200, 50));

    // Page 0 is the first, so going back must leave both the page number and the shown buttons
    // unchanged.
    QTest::mouseClick(d.previousButtons->button(c), Qt::LeftButton);
    EXPECT_EQ(d.currentPages.at(c), 0);
    EXPECT_EQ(visibleButtons(d, c), all.mid(0, 7));
    QTest::mouseClick(d.nextButtons->button(c), Qt::LeftButton);
    EXPECT_EQ(d.currentPages.at(c), 1);
    EXPECT_EQ(visibleButtons(d, c), all.mid(7, 2));
    // Button 8 is the ninth package. On the second page it takes slot 8 - 7 = 1 and so stands at
    // the same height as button 1 did on the first page.
    EXPECT_EQ(d.packageGroups.at(c)->button(8)->mapTo(&d, QPoint(0, 0)).y(), 180 + 80);
    // The second page is the last, so a further step must not lead to an empty page.
    QTest::mouseClick(d.nextButtons->button(c), Qt::LeftButton);
    EXPECT_EQ(d.currentPages.at(c), 1);
    EXPECT_EQ(visibleButtons(d, c), all.mid(7, 2));
    QTest::mouseClick(d.previousButtons->button(c), Qt::LeftButton);
    EXPECT_EQ(visibleButtons(d, c), all.mid(0, 7));
    // Paging one column leaves the others alone; an id without a column does nothing.
    EXPECT_EQ(visibleButtons(d, 1), names(d, 1));
    // With three columns, 3 is one past the last id and -1 lies below the first. Both calls must
    // return without touching the per-column lists.
    d.slotToNextPage(3);
    d.slotToLastPage(-1);
}

TEST_F(ListingTest, ColumnsAfterTheThirdContinueToTheRight)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    QByteArray base = fixture("three_monitor.html");
    // The extra line goes inside the pre element in nginx's own format, so the crawl reads it as a
    // fourth type folder listed after plastic.
    base.replace("</pre>", "<a href=\"wood/\">wood/</a>                                           12-Dec-2026 18:14                   -\r\n</pre>");
    server.set("/monitor/", base);
    server.set("/monitor/glass/", fixture("three_monitor_glass.html"));
    server.set("/monitor/metal/", fixture("three_monitor_metal.html"));
    server.set("/monitor/plastic/", fixture("three_monitor_plastic.html"));
    // The glass page serves again with its name replaced, so that the page's own text fits the
    // path it is served at.
    server.set("/monitor/wood/", fixture("three_monitor_glass.html").replace("glass", "wood"));
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    ASSERT_EQ(d.packageLists.size(), 4);
    EXPECT_EQ(d.columnTitles.last(), QStringLiteral("wood"));
    const int w = 1280 / 3;
    // Here x() is relative to the button's parent, not to the dialog. The fourth column starts at
    // 426 * 3, so the button lies at 113 + 1278 = 1391, past the right edge of a 1280 wide dialog.
    EXPECT_EQ(d.packageGroups.at(3)->button(0)->x(), w / 2 - 100 + w * 3);
    // The scrolled widget has to grow with the columns, to 4 * 426 = 1704 here, or the fourth one
    // could not be scrolled into view.
    EXPECT_EQ(d.columnArea()->widget()->width(), w * 4);
}

// The version page's button on a full-screen main window.
class VersionButtonTest : public ListingTest {
protected:
    // The base class prepares its environment first; the window is then shown at full size, as the
    // dialog will have it as its parent.
    void SetUp() override
    {
        ListingTest::SetUp();
        window.resize(1920, 1080);
        window.show();
    }
    QWidget window;
    // The button is a child of the window and also a member. It has to be declared after the
    // window, so that it is destroyed first and detaches itself; in the other order the window's
    // destructor would try to delete a member object.
    QPushButton button{&window};
    VersionDownloadDialog* store = nullptr;
};

TEST_F(VersionButtonTest, OpensTheDialogOrWarnsAfterAboutOneSecond)
{
    DL_NEED_NETWORK();
    {
        // Silent server: the dialog shows while it waits, then closes itself after the listing's
        // 1 s wait and the warning follows; Confirm enables the button.
        FixtureServer server;
        ASSERT_TRUE(server.listen());
        server.setSilent(true);
        std::unique_ptr<mmtest::ModalAnswer> answer;
        bool dialogShown = false;
        QTimer watch;
        // runVersionDialog() does not return until its boxes are closed, so the test can look at
        // them only from a timer that runs inside their event loops.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QDialog* box = mmtest::ModalAnswer::openModalBox();
            // The version dialog is merely observed, and the flag keeps one sighting of it visible
            // while crawling. The first other box must be the warning, and one ModalAnswer is
            // created for it; creating it earlier could have answered the version dialog instead.
            if (qobject_cast<VersionDownloadDialog*>(box))
                dialogShown = dialogShown || (static_cast<VersionDownloadDialog*>(box)->crawling() && box->isVisible());
            else if (box && !answer)
                answer = std::make_unique<mmtest::ModalAnswer>(1);
        });
        watch.start(10);
        QElapsedTimer t;
        t.start();
        runVersionDialog(&window, store, &button, nullptr);
        watch.stop();
        EXPECT_TRUE(dialogShown);
        EXPECT_GE(t.elapsed(), 900);
        EXPECT_LT(t.elapsed(), 2500);
        // This stops the test before the pointer is used, in case no warning ever came up.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->texts(), QStringList{"网络异常无法访问"});
        EXPECT_EQ(answer->classNames().value(0), QStringLiteral("WarnBox"));
        EXPECT_TRUE(button.isEnabled());
        EXPECT_EQ(store, nullptr);
    }
    {
        // A listing: the dialog runs; closed with 1 it is deleted and the button is back.
        FixtureServer server;
        // The first server went out of scope with its block, so this one can listen at the same
        // fixed address.
        ASSERT_TRUE(server.listen());
        serveTree(server, QStringLiteral("base"));
        // It has to exist before the call below, which blocks until the dialog has been answered.
        mmtest::ModalAnswer answer(1);
        runVersionDialog(&window, store, &button, nullptr);
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(answer.classNames().value(0), QStringLiteral("VersionDownloadDialog"));
        EXPECT_TRUE(button.isEnabled());
        EXPECT_EQ(store, nullptr);
    }
}

// While the listings are read the dialog stands, saying so, and its exit button leaves at once:
// the listing being read is given up with it.
TEST_F(VersionButtonTest, TheExitButtonLeavesWhileTheListingsAreRead)
{
    DL_NEED_NETWORK();
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    serveTree(server, QStringLiteral("three"));
    // The folders are read in the order glass, metal, plastic, so the crawl gets through one page
    // and then hangs on the second with a third still to come.
    server.addSilentPath("/monitor/metal/");
    // The wait is made far longer than the 5 s allowed below, so a quick return can come only from
    // the exit button and not from the wait running out. It is static and is set before the dialog
    // exists.
    VersionDownloadDialog::listingWaitMs = 20000;  // a server that takes its time
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<VersionDownloadDialog*>(mmtest::ModalAnswer::openModalBox());
        // The click waits until the silent page has been asked for, so it falls in the middle of a
        // pending request. The flag keeps later ticks from clicking again while the dialog closes.
        if (d && !clicked && server.requested().contains("/monitor/metal/")) {
            EXPECT_TRUE(d->crawling());
            EXPECT_TRUE(d->exitButton->isVisible() && d->exitButton->isEnabled());
            clicked = true;
            QTest::mouseClick(d->exitButton, Qt::LeftButton);
        }
    });
    watch.start(10);
    QElapsedTimer t;
    t.start();
    runVersionDialog(&window, store, &button, nullptr);
    watch.stop();
    EXPECT_TRUE(clicked);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(store, nullptr);
    // Plastic comes after metal in the listing, so a request for it would mean that the crawl
    // outlived the dialog's exit.
    EXPECT_FALSE(server.requested().contains("/monitor/plastic/")) << "the crawl went on after the exit";
}
