// Loading and saving a camera's detection parameters (table cammer<N> of PARAM.db).
#include "cammerfixture.h"
#include "paramdb.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/storedrows.h"
#include "params/roiparamranges.h"
#include "params/setupstandin.h"
#include "support/testsupport.h"
#include "params/wizardpara.h"
#include "support/modalanswer.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <QFile>
#include <limits>
#include <memory>
#include <vector>
#include <new>
#include <opencv2/core.hpp>
#include <sqlite3.h>

namespace {

const QString kOneRoi = QStringLiteral("1 0 0 0 0 0 0 0 0");

// What a loaded ROI is, in one line.
QString describe(const CammerSingleton& s, int d, int j)
{
    QString out = QStringLiteral("p %1 %2 %3 type %4 out %5 ")
                      .arg(s.param3[d][j]).arg(s.param1[d][j]).arg(s.param2[d][j])
                      .arg(s.roiType[d][j]).arg(s.roiOutput[j]);
    switch (s.shapeType[d][j]) {
    case 1: {
        const QRect& r = s.rect[d][j].rect;
        return out + QStringLiteral("rect %1,%2 %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
    }
    case 4: {
        const Circle& c = s.circle[d][j];
        return out + QStringLiteral("ring %1,%2 r %3 in %4").arg(c.centerX).arg(c.centerY).arg(c.radius).arg(c.innerRadius);
    }
    case 2: {
        const RePolygon& p = s.polygon[d][j];
        QStringList pts;
        for (int k = 0; k < p.count; ++k)
            pts << QStringLiteral("%1,%2").arg(p.points[k].x()).arg(p.points[k].y());
        return out + QStringLiteral("poly%1 %2").arg(p.getHand() ? QStringLiteral(" hand") : QString(), pts.join(' '));
    }
    default:
        return out + QStringLiteral("kind %1").arg(s.shapeType[d][j]);
    }
}

class CammerStore : public CammerFixture {};

} // namespace

// A row is loaded and saved back as stored. What cannot be judged as stored is found: a type
// without a rule, a shape kind that is none, a shape below the smallest one drawing makes, a mask
// with fewer pixels than that smallest rectangle (roiFault and the view's setupFaultWhy), and a
// row the default ROI stands in for (loadFault). Such a detection is not judged.
TEST_F(CammerStore, RoiRowsLoadAndSaveBack)
{
    using F = CammerSingleton;
    const struct {
        const char* stored;
        const char* loaded;
        const char* saved;
        F::RoiFault fault;
        F::LoadFault loadFault;
        bool judged;
    } cases[] = {
        // rectangles: saved byte for byte
        {"3 25 100 0 1 0 0 10 10 200 120", "p 3 25 100 type 0 out 0 rect 10,10 200,120", nullptr, F::RoiUsable, F::LoadNone, true},
        // rings: centre, then inner radius * 65536 + radius
        {"5 20 30 1 4 2 0 400 300 1310820", "p 5 20 30 type 1 out 2 ring 400,300 r 100 in 20", nullptr, F::RoiUsable, F::LoadNone,
         true},
        // polygons, freehand (258) and clicked (2), with the trailing space
        {"50 60 70 4 258 1 3 10 10 100 10 55 80 ", "p 50 60 70 type 4 out 1 poly hand 10,10 100,10 55,80", nullptr, F::RoiUsable,
         F::LoadNone, true},
        {"1 2 3 5 2 3 4 10 10 100 10 100 100 55 80 ", "p 1 2 3 type 5 out 3 poly 10,10 100,10 100,100 55,80", nullptr,
         F::RoiUsable, F::LoadNone, true},
        // a polygon of 2 points, or of 3 on one line, encloses nothing: stored as it is, not judged
        {"1 1 1 1 258 0 2 10 10 20 20 ", "p 1 1 1 type 1 out 0 poly hand 10,10 20,20", nullptr, F::RoiTooSmall, F::LoadNone, false},
        // a shape code the editor never stores: the default ROI stands in
        {"1 1 1 1 770 0 2 10 10 20 20 ", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadValueOutOfRange, false},
        {"1 1 1 0 2 0 3 10 10 60 10 200 10 ", "p 1 1 1 type 0 out 0 poly 10,10 60,10 200,10", nullptr, F::RoiTooSmall, F::LoadNone,
         false},
        // 3 points enclosing less than the smallest rectangle (10 x 10), and more
        {"1 1 1 0 2 0 3 10 10 30 10 10 19 ", "p 1 1 1 type 0 out 0 poly 10,10 30,10 10,19", nullptr, F::RoiTooSmall, F::LoadNone,
         false},
        {"1 1 1 0 2 0 3 10 10 40 10 10 30 ", "p 1 1 1 type 0 out 0 poly 10,10 40,10 10,30", nullptr, F::RoiUsable, F::LoadNone,
         true},
        // types without a rule
        {"3 25 100 42 1 0 0 10 10 200 120", "p 3 25 100 type 42 out 0 rect 10,10 200,120", nullptr, F::RoiUnknownType, F::LoadNone,
         false},
        {"3 25 100 11 1 0 0 10 10 200 120", "p 3 25 100 type 11 out 0 rect 10,10 200,120", nullptr, F::RoiUnknownType, F::LoadNone,
         false},
        {"3 25 100 -1 1 0 0 10 10 200 120", "p 3 25 100 type -1 out 0 rect 10,10 200,120", nullptr, F::RoiUnknownType, F::LoadNone,
         false},
        // an unknown kind: six values and nothing after them
        {"1 2 3 4 3 1 ", "p 1 2 3 type 4 out 1 kind 3", nullptr, F::RoiUnknownShape, F::LoadNone, false},
        // a row that ends before its shape: the default ROI stands in
        {"3 25", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100", F::RoiUsable, F::LoadFieldCount,
         false},
        // coordinates on the screen clamped into [3, screen - 3]; corners put in order
        {"3 25 100 0 1 0 0 1 10 200 767", "p 3 25 100 type 0 out 0 rect 3,10 200,765", "3 25 100 0 1 0 0 3 10 200 765",
         F::RoiUsable, F::LoadNone, true},
        // one off the screen is none the editor drew: the default ROI stands in
        {"3 25 100 0 1 0 0 1 10 200 768", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadValueOutOfRange, false},
        {"3 25 100 0 1 0 0 200 120 10 10", "p 3 25 100 type 0 out 0 rect 10,10 200,120", "3 25 100 0 1 0 0 10 10 200 120",
         F::RoiUsable, F::LoadNone, true},
        // an ignore ring is not judged: its shape does not matter
        {"9 9 9 2 4 0 0 1 300 1310820", "p 9 9 9 type 2 out 0 ring 3,300 r 3 in 20", "9 9 9 2 4 0 0 3 300 1310723", F::RoiUsable,
         F::LoadNone, true},
        // a judged ring whose inner radius leaves it nothing
        {"3 25 100 0 4 0 0 400 300 6553700", "p 3 25 100 type 0 out 0 ring 400,300 r 100 in 100", nullptr, F::RoiTooSmall,
         F::LoadNone, false},
        {"1 1 1 0 2 0 2 0 5000 2000 -7 ", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadValueOutOfRange, false},
        // outputs outside 0..3 are none the editor stores: the default ROI stands in
        {"3 25 100 0 1 7 0 10 10 20 20", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadValueOutOfRange, false},
        {"3 25 100 0 1 -1 0 10 10 20 20", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadValueOutOfRange, false},
        // the smallest rectangle drawing makes is judged
        {"3 25 100 0 1 3 0 10 10 20 20", "p 3 25 100 type 0 out 3 rect 10,10 20,20", nullptr, F::RoiUsable, F::LoadNone, true},
        // a rectangle below it
        {"3 25 100 0 1 0 0 10 10 19 200", "p 3 25 100 type 0 out 0 rect 10,10 19,200", nullptr, F::RoiTooSmall, F::LoadNone, false},
        // polygons without vertices or with too many become the default ROI, which stands in
        {"1 1 1 1 2 2 0", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100", F::RoiUsable,
         F::LoadPolygonPoints, false},
        {"1 1 1 1 2 2 8097 10 10 20 20", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100",
         F::RoiUsable, F::LoadPolygonPoints, false},
        {"1 1 1 1 258 2 -3 10 10", "p 3 25 100 type 0 out 0 rect 50,50 100,100", "3 25 100 0 1 0 0 50 50 100 100", F::RoiUsable,
         F::LoadPolygonPoints, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        sql(QStringLiteral("delete from cammer0"));
        setRow(QStringLiteral("detect0"), kOneRoi);
        setRow(QStringLiteral("ROI0-0"), QString::fromUtf8(c.stored));
        renew();
        load();
        EXPECT_EQ(describe(*set, 0, 0), QString::fromUtf8(c.loaded));
        EXPECT_EQ(set->roiFault(0, 0), c.fault);
        EXPECT_EQ(set->loadFault(0), c.loadFault);
        view->runParams = set.get();
        EXPECT_EQ(view->setupFaultWhy(0).isEmpty(), c.judged) << view->setupFaultWhy(0).toStdString();
        view->runParams = nullptr;
        set->SaveDatatoFile();
        EXPECT_EQ(rows().value(QStringLiteral("ROI0-0")), QString::fromUtf8(c.saved ? c.saved : c.stored));
        EXPECT_EQ(rowCount(QStringLiteral("ROI0-0")), 1);
        EXPECT_EQ(rows().value(QStringLiteral("detect0")), kOneRoi);
    }
}

// A judged ROI's parameters are values the editor offers: one outside (a value no operator chose,
// which can let pass what every chosen one finds) leaves the detection not judged, saying which.
// Only what the judgement reads counts: a grey limit or band reads whole bytes, a defect ROI's area
// and filter size only with "Display all the parameters", an ignore ROI nothing.
TEST_F(CammerStore, ParametersOutsideTheEditorsRangesAreNotJudged)
{
    WizardPara para;
    WizardPara* const saved = gpWPara;
    gpWPara = &para;
    const struct {
        int type, p1, p2, p3;
        bool ownDefectParams;
        int param, value, lo, hi;  // param 0: judged
    } cases[] = {
        {0, 100, 1000, 10, true, 0, 0, 0, 0},
        {0, 101, 100, 3, false, 1, 101, 0, 100},
        {0, -1, 100, 3, false, 1, -1, 0, 100},
        {0, 25, 5000, 50, false, 0, 0, 0, 0},     // the page's area and filter size judge
        {0, 25, 1001, 3, true, 2, 1001, 0, 1000},
        {0, 25, -1, 3, true, 2, -1, 0, 1000},      // with the NG template: never NG
        {0, 25, 100, 11, true, 3, 11, 1, 10},
        {0, 25, 100, 0, true, 3, 0, 1, 10},
        {1, 80, 1000000, 12800, false, 2, 1000000, 0, 999999},
        {1, 80, 500, -1, false, 0, 0, 0, 0},       // a grey band of 255..255
        {4, 300, 0, 1000, false, 0, 0, 0, 0},      // grey limit 44
        {4, 50, 0, 50001, false, 3, 50001, 0, 50000},
        {5, 200, -1, 1000, false, 2, -1, 0, 50000},
        {6, 0, 0, 0, false, 0, 0, 0, 0},           // similarity 0: the operator's choice
        {6, -1, 0, 0, false, 1, -1, 0, 100},
        {6, 80, 60000, 300, false, 0, 0, 0, 0},    // not read
        {7, 128, (101 << 16) | 1, 1, false, 2, 101, 0, 100},
        {8, 128, -1, 1, false, 2, 65535, 0, 100},
        {8, 128, 6553601, 0, false, 3, 0, 1, 100},
        {7, 128, 6553601, 101, false, 3, 101, 1, 100},
        {9, 6553601, 6553601, (256 << 16) | 1, false, 3, 256, 0, 255},
        {2, 1000, -5, 1 << 30, false, 0, 0, 0, 0}, // an ignore ROI is not judged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " p " << c.p1 << " " << c.p2 << " " << c.p3 << " own "
                                        << c.ownDefectParams);
        para.showAllParam = c.ownDefectParams ? 1 : 0;
        sql(QStringLiteral("delete from cammer0"));
        setRow(QStringLiteral("detect0"), kOneRoi);
        setRow(QStringLiteral("ROI0-0"),
               QStringLiteral("%1 %2 %3 %4 1 0 0 10 10 200 120").arg(c.p3).arg(c.p1).arg(c.p2).arg(c.type));
        renew();
        load();
        view->runParams = set.get();
        const QString why = view->setupFaultWhy(0);
        view->runParams = nullptr;
        if (c.param == 0)
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        else
            EXPECT_EQ(why, gaLanStr[judgementrows::kRowParamOutOfRange][gLan]
                               .arg(1)
                               .arg(gaLanStr[roiparams::captionRow(c.type, c.param - 1)][gLan])
                               .arg(c.value)
                               .arg(c.lo)
                               .arg(c.hi));
    }
    gpWPara = saved;
}

// Every field of a stored ROI row damaged in turn (a letter, a lone sign, one number lost, one
// too many, a value the editor never stores): the row is not taken, the default ROI stands in,
// and the detection is not judged, naming the ROI and the field. Its neighbour reads whole.
TEST_F(CammerStore, EveryFieldOfAnRoiRowReadsWholeOrTheDetectionIsNotJudged)
{
    using F = CammerSingleton;
    auto text = [](int row) { return gaLanStr[row][gLan]; };
    const QString good = QStringLiteral("3 25 100 0 1 0 0 10 10 200 120");
    const QStringList shapes = {good, QStringLiteral("5 20 30 1 4 2 0 400 300 1310820"),
                                QStringLiteral("50 60 70 4 258 1 3 10 10 100 10 55 80")};
    struct Case {
        QString row;
        F::LoadFault fault;
        QString why;  // area 2 is the damaged one
    };
    std::vector<Case> cases;
    for (const QString& shape : shapes) {
        const QStringList fields = shape.split(' ');
        for (int k = 0; k < fields.size(); ++k) {
            for (const QString& bad : {fields[k] + QStringLiteral("x"), fields[k].left(1) + QStringLiteral("x") + fields[k].mid(1),
                                       QStringLiteral("-")}) {
                QStringList damaged = fields;
                damaged[k] = bad;
                cases.push_back({damaged.join(' '), F::LoadNotANumber, text(storedrows::kRowRoiNotNumber).arg(2).arg(k + 1).arg(bad)});
            }
        }
        QStringList lost = fields;
        lost.removeLast();
        cases.push_back({lost.join(' '), F::LoadFieldCount, text(storedrows::kRowRoiFieldCount).arg(2).arg(lost.size()).arg(fields.size())});
        cases.push_back({shape + QStringLiteral(" 7"), F::LoadFieldCount,
                         text(storedrows::kRowRoiFieldCount).arg(2).arg(fields.size() + 1).arg(fields.size())});
    }
    // the examples as found: one damaged digit, the last number lost
    cases.push_back({"3 25 100 0 1 0 0 690 270 11x0 585", F::LoadNotANumber, text(storedrows::kRowRoiNotNumber).arg(2).arg(10).arg("11x0")});
    cases.push_back({"3 25 100 0 1 0 0 690 270 1140", F::LoadFieldCount, text(storedrows::kRowRoiFieldCount).arg(2).arg(10).arg(11)});
    const struct {
        const char* row;
        int field, value, lo, hi;
    } ranges[] = {
        {"3 25 100 0 1 4 0 10 10 200 120", 6, 4, 0, 3},
        {"3 25 100 0 1 -1 0 10 10 200 120", 6, -1, 0, 3},
        {"3 25 100 0 257 0 0 10 10 200 120", 5, 257, 1, 1},
        {"3 25 100 0 1 0 0 1024 10 200 120", 8, 1024, 0, 1023},
        {"3 25 100 0 1 0 0 10 -1 200 120", 9, -1, 0, 767},
        {"3 25 100 0 4 0 0 400 300 -5", 10, -5, 0, std::numeric_limits<int>::max()},
        {"3 25 100 0 2 0 3 10 10 100 10 55 800", 13, 800, 0, 767},
    };
    for (const auto& r : ranges)
        cases.push_back({r.row, F::LoadValueOutOfRange,
                         text(storedrows::kRowRoiValueOutOfRange).arg(2).arg(r.field).arg(r.value).arg(r.lo).arg(r.hi)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        sql(QStringLiteral("delete from cammer0"));
        setRow(QStringLiteral("detect0"), QStringLiteral("2 0 0 0 0 0 0 0 0"));
        setRow(QStringLiteral("ROI0-0"), good);
        setRow(QStringLiteral("ROI0-1"), c.row);
        renew();
        load();
        EXPECT_EQ(set->loadFault(0), c.fault);
        EXPECT_EQ(set->loadFaultRoi(0), 1);
        EXPECT_EQ(describe(*set, 0, 1), "p 3 25 100 type 0 out 0 rect 50,50 100,100");
        EXPECT_EQ(describe(*set, 0, 0), "p 3 25 100 type 0 out 0 rect 10,10 200,120");
        view->runParams = set.get();
        int area = -2;
        EXPECT_EQ(view->setupFaultWhy(0, &area), c.why);
        EXPECT_EQ(area, 1);
        view->runParams = nullptr;
    }
}

// A detection row: the count, then up to eight parameters no judgement reads. One that is not all
// numbers, or holds more, empties the detection, which is then not judged.
TEST_F(CammerStore, DetectionRowsReadWhole)
{
    const struct {
        const char* row;
        int count;
        bool whole;
    } cases[] = {
        {"1", 1, true},
        {"1 0 0 0", 1, true},
        {"1 0 0 0 0 0 0 0 0", 1, true},
        {"1 0 0 0 0 0 0 0 0 0", 0, false},
        {"1x 0 0 0 0 0 0 0 0", 0, false},
        {"1 0 0 0 0 0 0 0 x", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        sql(QStringLiteral("delete from cammer0"));
        setRow(QStringLiteral("detect0"), QString::fromUtf8(c.row));
        setRow(QStringLiteral("ROI0-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 120"));
        renew();
        load();
        EXPECT_EQ(set->roiCount[0], c.count);
        EXPECT_EQ(set->loadFault(0), c.whole ? CammerSingleton::LoadNone : CammerSingleton::LoadDetectRowDamaged);
        view->runParams = set.get();
        EXPECT_EQ(view->setupFaultWhy(0), c.whole ? QString() : gaLanStr[storedrows::kRowDetectRowDamaged][gLan]);
        view->runParams = nullptr;
    }
}

// System parameters that did not read whole leave every detection of every camera not judged,
// the whole set-up named; a save of the settings ends it.
TEST_F(CammerStore, SystemParametersThatDidNotReadWholeJudgeNothing)
{
    WizardPara para;
    WizardPara* const saved = gpWPara;
    gpWPara = &para;
    setRow(QStringLiteral("detect1"), QStringLiteral("1 0 0 0 0 0 0 0 0"));
    setRow(QStringLiteral("ROI1-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 120"));
    load();
    view->runParams = set.get();
    EXPECT_EQ(view->setupFaultWhy(1), QString());
    para.storedFault.kind = WizardPara::StoredOutOfRange;
    para.storedFault.row = WizardPara::loadedRows().indexOf(QStringLiteral("system11"));
    para.storedFault.value = 2;
    para.storedFault.lo = 0;
    para.storedFault.hi = 1;
    para.storedFault.caption = 693;
    const QString why = gaLanStr[storedrows::kRowSysOutOfRange][gLan].arg(gaLanStr[693][gLan]).arg(2).arg(0).arg(1);
    for (int d : {0, 1, 7}) {
        int area = -2;
        EXPECT_EQ(view->setupFaultWhy(d, &area), why) << d;
        EXPECT_EQ(area, -1);
    }
    view->runParams = nullptr;
    gpWPara = saved;
}

// The shipped set-up standing in for a damaged PARAM.db ends per camera and detection: for the
// detections whose areas the operator saved from the editor, and for no other camera. The state
// outlives a restart; the editor saves only what it changed.
TEST_F(CammerStore, TheStandInEndsForTheDetectionsSavedOnly)
{
    setupstandin::reset();  // the fixture's PARAM.db is the one laid
    ASSERT_TRUE(setupstandin::begin(QStringLiteral("PARAM.db.damaged-1")));
    auto standsIn = [](int camera, int d) { return !setupstandin::standsInFor(camera, d).isEmpty(); };
    for (int camera : {0, 1})
        for (int d = 0; d < 8; ++d)
            EXPECT_TRUE(standsIn(camera, d)) << camera << " " << d;
    EXPECT_EQ(setupstandin::standsInFor(1, 0),
              gaLanStr[judgementrows::kRowShippedStandsIn][gLan].arg(QStringLiteral("PARAM.db.damaged-1")));

    // camera 1 saves areas of its detection 1 (the editor finds it changed against what was loaded)
    CammerSingleton& before = renew(0);
    std::unique_ptr<CammerSingleton> edited(new CammerSingleton(0, nullptr));
    std::memcpy(static_cast<void*>(edited.get()), static_cast<const void*>(&before), sizeof before);
    edited->roiCount[1] = 1;
    edited->rect[1][0].rect = QRect(QPoint(10, 10), QPoint(200, 120));
    edited->shapeType[1][0] = CammerSingleton::ShapeRect;
    const unsigned changed = CammerSingleton::differingDetections(before, *edited);
    EXPECT_EQ(changed, 1u << 1);
    setupstandin::end(0, changed);
    EXPECT_FALSE(standsIn(0, 1));
    EXPECT_TRUE(standsIn(0, 0));
    EXPECT_TRUE(standsIn(1, 1));  // camera 2 keeps it
    // and after a restart
    EXPECT_TRUE(setupstandin::resume());
    EXPECT_FALSE(standsIn(0, 1));
    EXPECT_TRUE(standsIn(0, 0));
    EXPECT_TRUE(standsIn(1, 1));
    // a state from before the detections were counted: every one still stands in
    QFile state(QStringLiteral("PARAM.db.standin"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray laid = state.readAll().split('\n').value(1);
    state.close();
    mmtest::writeFile(QStringLiteral("PARAM.db.standin"), QByteArray("PARAM.db.damaged-1\n") + laid + "\n");
    setupstandin::reset();
    EXPECT_TRUE(setupstandin::resume());
    EXPECT_TRUE(standsIn(0, 1));
    // another PARAM.db in place (a group restored): nothing stands in
    ASSERT_TRUE(QFile::rename(QStringLiteral("PARAM.db"), QStringLiteral("PARAM.db.open")));
    mmtest::writeFile(QStringLiteral("PARAM.db"), "restored");
    EXPECT_FALSE(setupstandin::resume());
    EXPECT_FALSE(standsIn(0, 0));
    EXPECT_FALSE(QFile::exists(QStringLiteral("PARAM.db.standin")));
    QFile::remove(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(QFile::rename(QStringLiteral("PARAM.db.open"), QStringLiteral("PARAM.db")));
    setupstandin::reset();
}

// The editor writes only the detections it changed: a detection that did not read whole keeps its
// rows as stored, and its fault, until the operator changes it.
TEST_F(CammerStore, ASaveWritesOnlyTheDetectionsGiven)
{
    setRow(QStringLiteral("detect0"), kOneRoi);
    setRow(QStringLiteral("ROI0-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 11x0"));
    setRow(QStringLiteral("detect1"), kOneRoi);
    setRow(QStringLiteral("ROI1-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 120"));
    load();
    ASSERT_EQ(set->loadFault(0), CammerSingleton::LoadNotANumber);
    set->param1[1][0] = 30;
    ASSERT_TRUE(set->SaveDatatoFile(1u << 1));
    set->clearLoadFaults(1u << 1);
    EXPECT_EQ(rows().value(QStringLiteral("ROI0-0")), QStringLiteral("3 25 100 0 1 0 0 10 10 200 11x0"));
    EXPECT_EQ(rows().value(QStringLiteral("ROI1-0")), QStringLiteral("3 30 100 0 1 0 0 10 10 200 120"));
    EXPECT_EQ(set->loadFault(0), CammerSingleton::LoadNotANumber);
}

TEST_F(CammerStore, MissingRowsAndTheDefaultRoi)
{
    // detect0 says two ROIs but only ROI0-1 exists; detect2 (and every other one) is missing
    setRow(QStringLiteral("detect0"), QStringLiteral("2 11 12 13 14 15 16 17"));
    setRow(QStringLiteral("ROI0-1"), QStringLiteral("3 25 100 0 1 2 0 10 10 200 120"));
    setRow(QStringLiteral("detect1"), QStringLiteral("0 1 2 3 4 5 6 7 8"));
    load();
    EXPECT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(set->detectParam[0][6], 17);
    EXPECT_EQ(set->detectParam[0][7], 0);  // missing at the end: 0
    EXPECT_EQ(describe(*set, 0, 0), "p 3 25 100 type 0 out 0 rect 50,50 100,100");
    EXPECT_EQ(set->shapeType[0][0], 1);
    // The default ROI stands in for the missing row: detection 0 is not judged as it was stored.
    EXPECT_EQ(set->loadFault(0), CammerSingleton::LoadRoiMissing);
    EXPECT_EQ(set->loadFaultRoi(0), 0);
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadNone);
    EXPECT_EQ(set->roiCount[2], 0);
    EXPECT_EQ(set->loadFault(2), CammerSingleton::LoadNone);  // a missing detection row: no ROI, nothing lost
    const auto after = rows();
    for (int d = 2; d < 8; ++d)
        EXPECT_EQ(after.value(QStringLiteral("detect%1").arg(d)), "0") << d;
    EXPECT_EQ(after.value("detect1"), "0 1 2 3 4 5 6 7 8");
    EXPECT_EQ(rowCount(QStringLiteral("detect2")), 1);

    // the save writes what was loaded: the default ROI row appears, the detection row keeps its values
    set->SaveDatatoFile();
    EXPECT_EQ(rows().value("ROI0-0"), "3 25 100 0 1 0 0 50 50 100 100");
    EXPECT_EQ(rows().value("detect0"), "2 11 12 13 14 15 16 17 0");
    EXPECT_EQ(rows().value("detect1"), "0 1 2 3 4 5 6 7 8");
}

TEST_F(CammerStore, CountsOutsideTheTableShowOneMessageEach)
{
    const struct { const char* value; int boxes; int count; } cases[] = {
        {"101 0 0 0 0 0 0 0 0", 1, 0},
        {"-1 0 0 0 0 0 0 0 0", 1, 0},
        {"100 0 0 0 0 0 0 0 0", 0, 100},  // 100 ROIs, all default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        sql(QStringLiteral("delete from cammer0"));
        setRow(QStringLiteral("detect3"), QString::fromUtf8(c.value));
        renew();
        mmtest::ModalAnswer answer(1, 1);
        load();
        EXPECT_EQ(answer.answered(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(answer.text(), "Camera parameter file error!");
        }
        EXPECT_EQ(set->roiCount[3], c.count);
        // A detection emptied by the load is not judged until it is saved again; nor one whose
        // 100 ROIs have no rows (the default ROI stands in for each).
        EXPECT_EQ(set->loadFault(3), c.boxes ? CammerSingleton::LoadCountOutOfRange : CammerSingleton::LoadRoiMissing);
        EXPECT_EQ(rows().value("detect3"), c.value);  // the row stays as it was until a save
    }
    // two bad detections: one message each
    sql(QStringLiteral("delete from cammer0"));
    setRow(QStringLiteral("detect1"), QStringLiteral("101"));
    setRow(QStringLiteral("detect5"), QStringLiteral("-1"));
    mmtest::ModalAnswer answer(1, 2);
    load();
    EXPECT_EQ(answer.answered(), 2);
    EXPECT_EQ(set->roiCount[1], 0);
    EXPECT_EQ(set->roiCount[5], 0);
}

TEST_F(CammerStore, LargestPolygonAndSharedOutputs)
{
    QString value = QStringLiteral("1 2 3 0 2 1 8096 ");
    for (int k = 0; k < 8096; ++k)
        value += QStringLiteral("%1 %2 ").arg(10 + k % 1000).arg(10 + k / 20);
    setRow(QStringLiteral("detect0"), kOneRoi);
    setRow(QStringLiteral("ROI0-0"), value);
    // the same ROI index in a later detection overwrites the output
    setRow(QStringLiteral("detect4"), kOneRoi);
    setRow(QStringLiteral("ROI4-0"), QStringLiteral("3 25 100 0 1 3 0 10 10 20 20"));
    load();
    EXPECT_EQ(set->polygon[0][0].count, 8096);
    EXPECT_EQ(set->polygon[0][0].points[8095], QPoint(10 + 95, 10 + 404));
    EXPECT_EQ(set->roiOutput[0], 3);
    set->SaveDatatoFile();
    QString expected = value;
    expected.replace(0, 11, QStringLiteral("1 2 3 0 2 3"));  // the shared output
    EXPECT_EQ(rows().value("ROI0-0"), expected);
    EXPECT_EQ(rows().value("ROI4-0"), "3 25 100 0 1 3 0 10 10 20 20");
}

TEST_F(CammerStore, MasksInImagePixelsOfTheOwnerView)
{
    setRow(QStringLiteral("detect0"), QStringLiteral("3"));
    setRow(QStringLiteral("ROI0-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 120"));
    setRow(QStringLiteral("ROI0-1"), QStringLiteral("3 25 100 0 4 0 0 400 300 100"));
    setRow(QStringLiteral("ROI0-2"), QStringLiteral("3 25 100 0 3 0 "));
    view->runMasks[0][2] = cv::Mat(5, 5, CV_8UC1, cv::Scalar(255));
    // a 512 x 384 camera on the 1024 x 768 screen: divisors 2
    view->setFrameGeometry(512, 384, false);
    load();
    EXPECT_EQ(set->rect[0][0].imageRect, QRect(5, 5, 96, 56));  // lrintf(191 / 2) = 96, lrintf(111 / 2) = 56
    EXPECT_EQ(view->runMasks[0][0].size(), cv::Size(96, 56));
    EXPECT_EQ(cv::countNonZero(view->runMasks[0][0]), 96 * 56);
    EXPECT_EQ(view->runMasks[0][1].size(), cv::Size(100, 100));
    EXPECT_TRUE(view->runMasks[0][2].empty());  // no shape, no mask

    // a view whose camera has not opened has no divisors: the shapes keep their screen outline
    CammerWidget closed(0);
    renew(0, &closed).LoadDatafromFile(&closed);
    EXPECT_EQ(set->rect[0][0].rect, QRect(QPoint(10, 10), QPoint(200, 120)));
    EXPECT_TRUE(closed.runMasks[0][0].empty());
}

TEST_F(CammerStore, ShrinkingADetectionDeletesItsExtraRows)
{
    setRow(QStringLiteral("detect2"), QStringLiteral("5 0 0 0 0 0 0 0 0"));
    setRow(QStringLiteral("detect3"), QStringLiteral("1 0 0 0 0 0 0 0 0"));
    for (int j = 0; j < 5; ++j)
        setRow(QStringLiteral("ROI2-%1").arg(j), QStringLiteral("3 25 100 0 1 0 0 10 10 20 %1").arg(20 + j));
    setRow(QStringLiteral("ROI3-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 20 20"));
    setRow(QStringLiteral("ROI3-7"), QStringLiteral("3 25 100 0 1 0 0 10 10 20 20"));  // beyond the count
    load();
    set->roiCount[2] = 3;
    set->SaveDatatoFile();
    const auto after = rows();
    EXPECT_EQ(after.value("detect2"), "3 0 0 0 0 0 0 0 0");
    EXPECT_TRUE(after.contains("ROI2-2"));
    EXPECT_FALSE(after.contains("ROI2-3"));
    EXPECT_FALSE(after.contains("ROI2-4"));
    EXPECT_TRUE(after.contains("ROI3-0"));
    EXPECT_FALSE(after.contains("ROI3-7"));
    EXPECT_EQ(after.size(), 8 + 3 + 1);
}

TEST_F(CammerStore, SaveIsOneTransactionOnTheMainQuery)
{
    setRow(QStringLiteral("detect0"), QStringLiteral("2"));
    load();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbIn"), false);
    const QVariant handle = db.driver()->handle();
    ASSERT_STREQ(handle.typeName(), "sqlite3*");
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
    int commits = 0;
    sqlite3_commit_hook(raw, [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    set->SaveDatatoFile();
    sqlite3_commit_hook(raw, nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(rows().size(), 8 + 2);
}

// A save whose statement fails part-way (a full disk, here a trigger that rolls the transaction
// back as SQLite does after SQLITE_FULL) keeps nothing of itself and says so; the rows after it
// are not written on their own.
TEST_F(CammerStore, ASaveThatFailsPartWayKeepsNothingAndSaysSo)
{
    setRow(QStringLiteral("detect0"), QStringLiteral("2 0 0 0 0 0 0 0 0"));
    setRow(QStringLiteral("ROI0-0"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 120"));
    setRow(QStringLiteral("ROI0-1"), QStringLiteral("3 25 100 0 1 0 0 10 10 200 121"));
    load();
    const auto before = rows();
    ASSERT_TRUE(sql(QStringLiteral("CREATE TRIGGER full BEFORE UPDATE ON cammer0 WHEN NEW.name='ROI0-1' "
                                   "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END")));
    set->detectParam[0][0] = 7;          // detect0, before the failing row
    set->rect[0][0].rect.setRight(300);  // ROI0-0
    set->param1[0][1] = 99;              // ROI0-1, the failing row
    set->detectParam[1][0] = 8;          // detect1, after it
    EXPECT_FALSE(set->SaveDatatoFile());
    EXPECT_EQ(rows(), before);

    ASSERT_TRUE(sql(QStringLiteral("DROP TRIGGER full")));
    EXPECT_TRUE(set->SaveDatatoFile());
    EXPECT_EQ(rows().value("detect0"), "2 7 0 0 0 0 0 0 0");
    EXPECT_EQ(rows().value("ROI0-1"), "3 99 100 0 1 0 0 10 10 200 121");
    EXPECT_EQ(rows().value("detect1"), "0 8 0 0 0 0 0 0 0");
}

TEST_F(CammerStore, MissingTableIsCreatedAndFailuresAreLogged)
{
    // camera 1 has no table: the load creates it with its detection rows, the save keeps the ROIs
    CammerSingleton* cam1 = &renew(1);
    cam1->LoadDatafromFile(view.get());
    EXPECT_EQ(rows(QStringLiteral("cammer1")).size(), 8);
    cam1->roiCount[6] = 1;
    cam1->shapeType[6][0] = 1;
    cam1->rect[6][0].rect = QRect(QPoint(10, 20), QPoint(30, 40));
    cam1->SaveDatatoFile();
    EXPECT_EQ(rows(QStringLiteral("cammer1")).value("ROI6-0"), "0 0 0 0 1 0 0 10 20 30 40");
    EXPECT_EQ(rows(QStringLiteral("cammer1")).value("detect6"), "1 0 0 0 0 0 0 0 0");

    // a table that was dropped after loading is made again by the save
    sql(QStringLiteral("drop table cammer1"));
    cam1->SaveDatatoFile();
    EXPECT_EQ(rows(QStringLiteral("cammer1")).value("ROI6-0"), "0 0 0 0 1 0 0 10 20 30 40");
    EXPECT_EQ(rows(QStringLiteral("cammer1")).size(), 9);

    // statements that fail are logged
    sql(QStringLiteral("create table cammer2 (name TEXT)"));
    CammerSingleton* cam2 = &renew(2);
    MessageLog log;
    cam2->LoadDatafromFile(view.get());
    EXPECT_TRUE(log.contains(QStringLiteral("insert into cammer2")));

    // a camera index without a table touches nothing
    CammerSingleton* cam9 = &renew(9);
    cam9->LoadDatafromFile(view.get());
    cam9->SaveDatatoFile();
    EXPECT_FALSE(QSqlDatabase::database(QStringLiteral("dbIn"), false).tables().contains(QStringLiteral("cammer9")));
}

TEST_F(CammerStore, FreshSetsAreEqualByteForByte)
{
    // the editor compares sets as raw memory: whatever the memory held before, two new sets of the
    // same camera are equal, and a copy equals its source
    const size_t n = sizeof(CammerSingleton);
    void* dirty = std::malloc(n);
    ASSERT_TRUE(dirty);
    std::memset(dirty, 0xab, n);
    auto* a = new (dirty) CammerSingleton(0, view.get());
    EXPECT_EQ(std::memcmp(dirty, static_cast<const void*>(set.get()), n), 0);
    set->roiCount[1] = 4;
    set->polygon[1][3].points[17] = QPoint(5, 6);
    *a = *set;
    EXPECT_EQ(std::memcmp(dirty, static_cast<const void*>(set.get()), n), 0);
    std::free(dirty);
}
