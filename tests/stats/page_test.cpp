// The statistics page on day files written by the statistics core (and one legacy file), its
// figures, and the hourly charts on pixels.
#include "statsfixture.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "stats/camerastatisticswidget.h"
#include "stats/histogram.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statisticswidget.h"
#include "stats/statsdayfile.h"
#include "support/filesizelimit.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/screensize.h"
#include "support/touch.h"
#include "stats/dateseletdialog.h"
#include "widgets/combobox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>

#include "stats/statisticsrows.h"

using namespace statstest;

namespace {
QString text(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}
}

namespace {

QStringList detectNames(int n)
{
    QStringList names{"All detect"};
    for (int d = 0; d < n; ++d)
        names << QString("D%1").arg(d + 1);
    return names;
}

QStringList rows(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class Page : public StatsTest {
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        savedModel = ResStatisticsParam::instance;
        savedPage = StatisticsWidget::instance;
        QDir().mkdir("ResStatistics");
    }
    void TearDown() override
    {
        page.reset();
        StatisticsWidget::instance = savedPage;
        if (ResStatisticsParam::instance == model.get())
            ResStatisticsParam::instance = nullptr;
        StatsTest::TearDown();
        ResStatisticsParam::instance = savedModel;
    }

    // The model started at now, as the singleton, with a page wired as the main window does.
    StatisticsWidget& open(const QString& now, const QString& group, int cameras = 2)
    {
        numCamera = cameras;
        writeShiftFile("2024-03-03 08:00:00");
        start(now, group);
        ResStatisticsParam::instance = model.get();
        page = std::make_unique<StatisticsWidget>();
        StatisticsWidget::instance = page.get();
        page->createWidget(detectNames(2));
        QObject::connect(page.get(), &StatisticsWidget::sigUpdateRecord, model.get(), &ResStatisticsParam::slotUpdateRecord);
        QObject::connect(model.get(), &ResStatisticsParam::sigLoadFinish, page.get(), &StatisticsWidget::slotUpdateRecord);
        return *page;
    }

    // Clicks row r of the day list and waits until the model answered.
    void pick(int r)
    {
        QSignalSpy loaded(model.get(), &ResStatisticsParam::sigLoadFinish);
        QListWidget* list = page->dayList;
        list->scrollToItem(list->item(r));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(r)).center());
        ASSERT_TRUE(mmtest::waitUntil([&] { return loaded.size() >= 1; }));
    }

    CameraStatisticsWidget* view() { return page->cameraPages[0]->views[0]; }

    // The page on the current day 2024-03-03 beside a part of that date (5 cycles, in the day file
    // sameDate) and the day 2024-03-02 (7 cycles, in dayBefore): each date listed once, the parts
    // added up, and the counting goes on into the current day.
    void showsTwoDates(const QString& sameDate, const QString& dayBefore)
    {
        makeDayFile(sameDate, oneCount("2024-03-03", "moldA", 8, 8, 2, 5));
        makeDayFile(dayBefore, oneCount("2024-03-02", "moldA", 8, 8, 2, 7));
        StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
        cycle();
        p.show();
        EXPECT_EQ(rows(p.dayList), (QStringList{"2024-03-03", "2024-03-02"}));
        EXPECT_EQ(view()->dayTotalLabel->text(), "6");
        cycle();
        EXPECT_EQ(view()->dayTotalLabel->text(), "7");
        pick(1);
        EXPECT_EQ(view()->dayTotalLabel->text(), "7");
        EXPECT_FALSE(p.unreadableLabel->isVisible());
    }

    std::unique_ptr<StatisticsWidget> page;
    ResStatisticsParam* savedModel = nullptr;
    StatisticsWidget* savedPage = nullptr;
};

TEST_F(Page, DaysGroupsAndTheRecordedGroup)
{
    QJsonObject first = oneCount("2024-03-01", "moldA", 8, 8, 3, 7);
    {
        // A second group in the same day.
        CountGroupList l;
        ResStatisticsParam::StuCountFromJson(l, first);
        CountGroup b = l.groups.first();
        b.groupName = "moldB";
        l.groups.append(b);
        first = ResStatisticsParam::StuCountToJson(l);
    }
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", first));
    sqlite("ResStatistics/2024-03-02.db",
           "create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
           "insert into resstatistics values ('C8_D8', '4 4', '1');");
    QFile("ResStatistics/notes.txt").open(QIODevice::WriteOnly);

    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    // The day so far counted another group; the recorded one has no record yet.
    ASSERT_FALSE(model->live.groups.isEmpty());
    model->live.groups[0].groupName = "moldOld";
    p.show();
    EXPECT_EQ(items(p.groupBox), (QStringList{"moldOld"}));
    EXPECT_EQ(rows(p.dayList), (QStringList{"2024-03-03", "2024-03-02", "2024-03-01"}));
    EXPECT_EQ(p.dayList->currentRow(), 0);
    // The current day without any record of the recorded group: no choice, every figure 0.
    EXPECT_EQ(p.groupBox->currentIndex(), -1);
    EXPECT_EQ(model->shownGroupName, "");
    EXPECT_EQ(view()->dayTotalLabel->text(), "0");
    EXPECT_EQ(view()->dayRateLabel->text(), "--");

    pick(2);
    EXPECT_EQ(items(p.groupBox), (QStringList{"moldA", "moldB"}));
    EXPECT_EQ(p.groupBox->currentText(), "moldA");
    EXPECT_EQ(model->shownGroupName, "moldA");
    EXPECT_EQ(view()->morningOkLabel->text(), "7");
    EXPECT_EQ(view()->dayRateLabel->text(), "100%");
    // Green is the colour of OK: a full pass rate shows in it, a lower one does not.
    auto green = [](const QLabel* l) { return l->palette().color(QPalette::WindowText) == QColor(Qt::darkGreen); };
    EXPECT_TRUE(green(view()->dayRateLabel));

    p.groupBox->setCurrentIndex(1);
    EXPECT_EQ(model->shownGroupName, "moldB");

    pick(1);  // the legacy file
    EXPECT_EQ(items(p.groupBox), (QStringList{"default"}));
    EXPECT_EQ(view()->dayOkLabel->text(), "8");
    EXPECT_EQ(view()->dayTotalLabel->text(), "9");
    EXPECT_EQ(view()->dayRateLabel->text(), "88.89%");
    EXPECT_FALSE(green(view()->dayRateLabel));

    // Showing the page again returns to the current day.
    p.hide();
    p.show();
    EXPECT_EQ(p.dayList->currentRow(), 0);
    EXPECT_EQ(model->shown.date, "2024-03-03");
}

TEST_F(Page, CountedCyclesFollowWhileTheCurrentDayIsShown)
{
    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    cycle();
    p.show();
    EXPECT_EQ(p.groupBox->currentText(), "moldA");
    EXPECT_EQ(view()->morningTotalLabel->text(), "1");
    cycle(0, 1);
    EXPECT_EQ(view()->morningTotalLabel->text(), "2");
    EXPECT_EQ(view()->morningOkLabel->text(), "1");
    EXPECT_EQ(view()->morningRateLabel->text(), "50%");

    // Another day picked: records no longer reach the figures.
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", oneCount("2024-03-01", "moldA", 8, 8, 0, 5)));
    p.updateList();
    pick(1);
    EXPECT_EQ(view()->morningTotalLabel->text(), "5");
    cycle();
    EXPECT_EQ(view()->morningTotalLabel->text(), "5");
    EXPECT_EQ(model->shown.date, "2024-03-01");
}

// The page left open across the roll-over: the new day at once under its own date, its figures
// following its cycles, and the closed day in the list once it is archived.
TEST_F(Page, OpenAcrossTheRollOverListsTheNewDayAndTheClosedOne)
{
    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    cycle();
    p.show();
    EXPECT_EQ(rows(p.dayList), QStringList{"2024-03-03"});
    EXPECT_EQ(view()->dayTotalLabel->text(), "1");

    // The database thread is held back: the closed day is not archived yet.
    QSemaphore hold;
    struct Release {
        QSemaphore& s;
        ~Release() { s.release(s.available() ? 0 : 1); }
    } releaseAtTheEnd{hold};
    QMetaObject::invokeMethod(model->db, [&hold] { hold.acquire(); }, Qt::QueuedConnection);
    Clock::setFixed(at("2024-03-04 08:00:30"));
    model->checkDate();
    EXPECT_EQ(rows(p.dayList), QStringList{"2024-03-04"});
    EXPECT_EQ(p.dayList->currentRow(), 0);
    EXPECT_EQ(view()->dayTotalLabel->text(), "0");
    cycle();
    cycle(0, 0);
    EXPECT_EQ(view()->dayTotalLabel->text(), "2");
    EXPECT_EQ(view()->dayOkLabel->text(), "1");
    hold.release();
    ASSERT_TRUE(mmtest::waitUntil([&] { return rows(p.dayList) == QStringList({"2024-03-04", "2024-03-03"}); }, 30000))
        << rows(p.dayList).join(' ').toStdString();
    EXPECT_EQ(p.dayList->currentRow(), 0);
    EXPECT_EQ(view()->dayTotalLabel->text(), "2");
    pick(1);
    EXPECT_EQ(view()->dayTotalLabel->text(), "1");
}

// After the clock went back the current day's date has an archived part too: the page lists
// the date once and shows both parts added up, and goes on counting into it.
TEST_F(Page, ADateWithAnArchivedPartIsListedOnceAndShownWhole)
{
    showsTwoDates("ResStatistics/2024-03-03.db", "ResStatistics/2024-03-02.db");
}

// Closed days waiting beside the live file for an archive folder that cannot take them (a file
// stands in its place) are listed and shown the same way.
TEST_F(Page, ClosedDaysWaitingBesideTheLiveFileAreListedAndShown)
{
    QDir("ResStatistics").removeRecursively();
    mmtest::writeFile("ResStatistics", "in the way");
    showsTwoDates("ResStatistics-2024-03-03-5.unarchived", "ResStatistics-2024-03-02-6.unarchived");
}

TEST_F(Page, ADayThatCannotBeReadIsSaidSoOverItsFigures)
{
    makeDayFile("ResStatistics/2024-03-02.db", oneCount("2024-03-02", "moldA", 8, 8, 2, 7));
    mmtest::writeFile("ResStatistics/2024-03-01.db", QByteArray(4096, 'x'));
    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    p.show();
    EXPECT_FALSE(p.unreadableLabel->isVisible());
    pick(2);
    ASSERT_EQ(p.dayList->currentItem()->text(), "2024-03-01");
    EXPECT_TRUE(p.unreadableLabel->isVisible());
    EXPECT_EQ(p.unreadableLabel->text(), text(statisticsrows::kRowDayUnreadable).arg("2024-03-01"));
    pick(1);
    EXPECT_FALSE(p.unreadableLabel->isVisible());
    EXPECT_EQ(view()->dayTotalLabel->text(), "7");
    // A file that opens but whose counts are no day is a day that cannot be read as well.
    sqlite("ResStatistics/2024-03-02.db", "update resstatistics set value1 = '[1, 2' where name = 'statisticsjson'");
    pick(1);
    EXPECT_TRUE(p.unreadableLabel->isVisible());
    EXPECT_EQ(p.unreadableLabel->text(), text(statisticsrows::kRowDayUnreadable).arg("2024-03-02"));
}

TEST_F(Page, ReturnSavesChangedHoursOnlyAfterYes)
{
    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    cycle();
    p.show();
    {
        mmtest::ModalAnswer answer(1, 1, 300);
        p.findChild<QPushButton*>()->parentWidget();  // the page is built
        QMetaObject::invokeMethod(&p, "SlotConfirm");
        EXPECT_EQ(answer.answered(), 0) << "unchanged hours hide without a question";
    }
    EXPECT_FALSE(p.isVisible());

    p.show();
    p.morningStartBox->setCurrentIndex(6);
    {
        mmtest::ModalAnswer answer(0);
        QMetaObject::invokeMethod(&p, "SlotConfirm");
        EXPECT_EQ(answer.text(), gaLanStr[234][gLan]);
    }
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(model->morningsStart, 8) << "no keeps the hours";

    p.show();
    EXPECT_EQ(p.morningStartBox->currentIndex(), 8) << "the choices show the model's hours again";
    p.morningStartBox->setCurrentIndex(6);
    p.nightStartBox->setCurrentIndex(18);
    {
        mmtest::ModalAnswer answer(1);
        QMetaObject::invokeMethod(&p, "SlotConfirm");
        EXPECT_EQ(answer.answered(), 1);
    }
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(model->morningsStart, 6);
    EXPECT_EQ(model->nightStart, 18);
    QFile f("resstatistics.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(saved.value("morningsStart").toInt(), 6);
    EXPECT_EQ(saved.value("nightStart").toInt(), 18);
    EXPECT_EQ(saved.value("time").toString().toUInt(), secs("2024-03-03 08:00:00")) << "the day start is kept";
    bool stamped = false;
    for (const CountGroup& g : model->live.groups)
        stamped = stamped || (g.groupName == "moldA" && g.morningStart == 8 && g.nightStart == 18);
    EXPECT_TRUE(stamped) << "the night hour on the recorded group, which keeps the hour its day started at";
}

// Return on a full disk: the hours are stored first, and only hours the file holds reach the
// model. A refused file leaves the model, the file and the statistics day as they were, says so,
// and keeps the page with the operator's choices; Return asks again and stores them once there
// is room.
TEST_F(Page, HoursTheDiskRefusesAreToldAndNeitherTakenNorShownAsSaved)
{
    StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA");
    cycle();
    const QByteArray stored = mmtest::readFile("resstatistics.json");
    ASSERT_FALSE(stored.isEmpty());
    p.show();
    p.morningStartBox->setCurrentIndex(6);
    p.nightStartBox->setCurrentIndex(18);
    {
        mmtest::FileSizeLimit full(16);
        mmtest::ModalAnswer answer(1, 2);
        QMetaObject::invokeMethod(&p, "SlotConfirm");
        ASSERT_EQ(answer.answered(), 2);
        EXPECT_EQ(answer.texts().value(0), gaLanStr[234][gLan]);
        EXPECT_EQ(answer.texts().value(1), gaLanStr[statisticsrows::kRowShiftsNotSaved][gLan]);
    }
    EXPECT_EQ(mmtest::readFile("resstatistics.json"), stored) << "the file holds the hours it held";
    EXPECT_EQ(model->morningsStart, 8) << "the model keeps the stored hours";
    EXPECT_EQ(model->nightStart, 20);
    EXPECT_EQ(model->getCurDBDate(), "2024-03-03") << "the statistics day goes on";
    EXPECT_TRUE(p.isVisible()) << "the page stays with the choices";
    EXPECT_EQ(p.morningStartBox->currentIndex(), 6);
    cycle();
    {
        mmtest::ModalAnswer answer(1);
        QMetaObject::invokeMethod(&p, "SlotConfirm");
        EXPECT_EQ(answer.answered(), 1);
    }
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(model->morningsStart, 6);
    const QJsonObject saved = QJsonDocument::fromJson(mmtest::readFile("resstatistics.json")).object();
    EXPECT_EQ(saved.value("morningsStart").toInt(), 6);
    EXPECT_EQ(saved.value("nightStart").toInt(), 18);
    EXPECT_EQ(saved.value("time").toString().toUInt(), secs("2024-03-03 08:00:00"));
}

// On the 1024 x 768 screen the page takes the screen: every choice, the day list, the tab bars and
// both buttons are reached by touch, both charts stand whole on the page with their figures above
// them, the export's date dialog keeps its ranges on the screen, and "Return" touched hides the
// page. Two cameras and eight: the tab bars that do not hold their tabs get arrows a finger can
// press.
TEST_F(Page, OnTheSmallScreenEveryControlIsReachedByTouch)
{
    mmtest::ScopedScreenSize small(1024, 768);
    for (int cameras : {2, 8}) {
        SCOPED_TRACE(cameras);
        StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA", cameras);
        cycle();
        p.move(0, 0);
        p.show();
        ASSERT_EQ(p.size(), QSize(1024, 768));
        QList<QWidget*> controls{p.groupBox, p.morningStartBox, p.morningEndBox, p.nightStartBox, p.nightEndBox,
                                 p.dayList, p.cameraTabs->tabBar(), p.cameraPages[0]->tabBar()};
        for (QPushButton* b : p.findChildren<QPushButton*>())
            if (b->isVisible())
                controls << b;
        for (QToolButton* arrow : p.cameraTabs->tabBar()->findChildren<QToolButton*>())
            if (arrow->isVisible()) {
                controls << arrow;
                EXPECT_GE(arrow->width(), 40) << "a tab bar's arrow a finger can press";
            }
        for (QWidget* c : controls)
            EXPECT_FALSE(mmtest::touchPoint(c).isNull()) << c->metaObject()->className() << " at " << c->x() << ","
                                                         << c->y();
        CameraStatisticsWidget* v = view();
        for (QWidget* chart : {static_cast<QWidget*>(v->morningChart), static_cast<QWidget*>(v->nightChart)}) {
            const QRect at(chart->mapTo(&p, QPoint(0, 0)), chart->size());
            EXPECT_TRUE(p.rect().contains(at)) << at.y() << " to " << at.bottom();
            EXPECT_GE(at.width(), 700) << "bars a finger wide";
            EXPECT_GE(at.height(), 150);
            EXPECT_GT(at.top(), v->dayRateLabel->mapTo(&p, QPoint(0, 0)).y()) << "below the figures";
        }
        QPushButton* back = nullptr;
        for (QPushButton* b : p.findChildren<QPushButton*>())
            if (b->text() == gaLanStr[58][gLan])
                back = b;
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(mmtest::tap(back));
        EXPECT_FALSE(p.isVisible());
    }
    DateSeletDialog dates;
    dates.move(0, 0);
    dates.show();
    EXPECT_LE(dates.width(), 1024);
    for (QAbstractButton* b : dates.rangeGroup->buttons())
        EXPECT_FALSE(mmtest::touchPoint(b).isNull()) << b->text().toStdString();
}

TEST_F(Page, OneTabPerCameraAndDetection)
{
    for (int cameras : {1, 8}) {
        SCOPED_TRACE(cameras);
        StatisticsWidget& p = open("2024-03-03 09:00:00", "moldA", cameras);
        EXPECT_EQ(p.cameraTabs->count(), cameras + 1);
        EXPECT_EQ(p.cameraTabs->tabText(0), gaLanStr[585][gLan]);
        EXPECT_EQ(p.cameraTabs->tabText(1), gaLanStr[586][gLan].arg(1));
        EXPECT_EQ(p.cameraPages[0]->count(), 3);
        EXPECT_EQ(p.cameraPages[0]->views[0]->detect, 8);
        EXPECT_EQ(p.cameraPages[0]->views[0]->camera, 8);
        EXPECT_EQ(p.cameraPages[1]->views[2]->detect, 1);
        EXPECT_EQ(p.cameraPages[cameras]->views[1]->camera, cameras - 1);
        EXPECT_EQ(p.cameraPages[cameras + 1 < 9 ? cameras + 1 : 8] == nullptr, cameras < 8);
        page.reset();
        model.reset();
    }
}

TEST_F(Page, PassRateLabels)
{
    const struct {
        int ok, ng;
        const char* text;
    } cases[] = {{79, 2, "97.53%"}, {5, 0, "100%"}, {0, 0, "--"}, {1, 2, "33.33%"}, {0, 3, "0%"}};
    for (const auto& c : cases)
        EXPECT_EQ(CameraStatisticsWidget::passRate(c.ok, c.ng), c.text) << c.ok << "/" << c.ng;
}

// ---- charts on pixels ----

namespace {

QImage render(const QList<int>& hours, const QList<int>& ok, const QList<int>& ng)
{
    QImage img(1550, 420, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paintHistogram(p, 1550, 420, hours, ok, ng, "OK", "NG");
    return img;
}

bool green(QRgb c)
{
    return qGreen(c) > 200 && qRed(c) < 120 && qBlue(c) < 120;
}

bool red(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120;
}

// Coloured pixels in the plot area (below the legend, above the axis).
int coloured(const QImage& img)
{
    int n = 0;
    for (int y = 40; y < img.height() - 20; ++y)
        for (int x = 0; x < img.width(); ++x)
            n += green(img.pixel(x, y)) || red(img.pixel(x, y));
    return n;
}

} // namespace

TEST(Charts, TwelveHourShiftGeometry)
{
    const HistogramGeometry g = histogramGeometry(1550, 420, 12, 30);
    EXPECT_EQ(g.slot, 116);
    EXPECT_EQ(int(g.half), 58);
    QList<int> hours, ok, ng;
    for (int i = 0; i < 12; ++i) {
        hours << 8 + i;
        ok << (i == 3 ? 30 : 10);
        ng << (i == 5 ? 15 : 0);
    }
    const QImage img = render(hours, ok, ng);
    const int xc = g.center(3);  // 484
    EXPECT_EQ(xc, 4 * 116 + 20);
    // The highest bar reaches y 40, 58 px wide left of the tick.
    EXPECT_TRUE(green(img.pixel(xc - 30, 41)));
    EXPECT_FALSE(green(img.pixel(xc - 30, 38)));
    EXPECT_TRUE(green(img.pixel(xc - 58, 200)));
    EXPECT_FALSE(green(img.pixel(xc - 59, 200)));
    EXPECT_TRUE(green(img.pixel(xc - 1, 200)));
    // Its NG neighbour: half the height (15 of 30 -> 180 px), right of the tick.
    const int xn = g.center(5);
    EXPECT_TRUE(red(img.pixel(xn + 30, 420 - 20 - 178)));
    EXPECT_FALSE(red(img.pixel(xn + 30, 420 - 20 - 182)));
    EXPECT_TRUE(red(img.pixel(xn + 57, 300)));
    EXPECT_FALSE(red(img.pixel(xn + 58, 300)));
}

TEST(Charts, EmptyShiftDrawsNoBars)
{
    QList<int> hours, zeros;
    for (int i = 0; i < 12; ++i)
        hours << i, zeros << 0;
    EXPECT_EQ(coloured(render(hours, zeros, zeros)), 0);
    EXPECT_EQ(coloured(render({}, {}, {})), 0);
}

TEST(Charts, UnequalListsDrawTheShortest)
{
    QList<int> hours, ok, ng;
    for (int i = 0; i < 12; ++i)
        hours << i;
    for (int i = 0; i < 8; ++i)
        ok << 10, ng << 10;
    ok = ok.mid(0, 5);
    const HistogramGeometry g = histogramGeometry(1550, 420, 5, 10);
    const QImage img = render(hours, ok, ng);
    EXPECT_TRUE(green(img.pixel(g.center(4) - 20, 300)));
    EXPECT_TRUE(red(img.pixel(g.center(4) + 20, 300)));
    EXPECT_FALSE(red(img.pixel(g.center(5) + 20, 300))) << "slot 5 has no OK value: not drawn";

    Histogram h(nullptr, hours, ok, ng);
    EXPECT_EQ(h.barCount, 5);
    EXPECT_EQ(h.maxY, 10);
    h.modifyDataAxisY({}, {});
    EXPECT_EQ(h.barCount, 0);
    EXPECT_EQ(h.maxY, 0);
}
