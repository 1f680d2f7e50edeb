// An OK is judged only on a whole set-up and on frames taken after the trigger. Each case breaks
// one thing the judgement rests on (a damaged PARAM.db, an area of an unknown type or of no usable
// shape, a template that does not read, a detection emptied by its load, a camera whose stream
// hangs, a damaged operation log), shows the camera the frame with a part left in the mould, and
// reads every output word at the board: mould closing and ejection are never released. The fair
// case shows the same scene judged by the whole set-up: the part is NG, the clean mould OK.
#include "cyclefixture.h"

#include "core/judgementrows.h"
#include "core/storedrows.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

// Rows of the operation log the cases read (the appliance speaks simplified Chinese as shipped).
constexpr int kRowMould = 264;  // "Mold"
using judgementrows::kRowCountReset;
using judgementrows::kRowNoNewPicture;
using judgementrows::kRowNotJudged;
using judgementrows::kRowParamFromGroup;
using judgementrows::kRowRecordSetAside;
using judgementrows::kRowShippedStandsIn;
using judgementrows::kRowTemplateUnreadable;
using judgementrows::kRowTooSmall;
using judgementrows::kRowParamOutOfRange;
using judgementrows::kRowUnknownType;
using judgementrows::kRowIgnoreUnreadable;
using storedrows::kRowAreasConverted;
using storedrows::kRowAreasNotSaved;
using storedrows::kRowChangeStuck;
using storedrows::kRowDoubleRow;
using storedrows::kRowNothingJudged;
using storedrows::kRowRowBeyondCount;
using storedrows::kRowRoiFieldCount;
using storedrows::kRowRoiNotNumber;
using storedrows::kRowSysNotNumber;
using storedrows::kRowSysOutOfRange;

// As the appliance shows it: the table's escaped quotes are quotes.
QString zh(int row) { return mmtest::uiText(row, 0).replace(QStringLiteral("\\\""), QStringLiteral("\"")); }
// The start of a row's text up to its first placeholder: what a row with filled-in values begins with.
QString head(int row) { return zh(row).section(QStringLiteral("%"), 0, 0); }
QString notJudged(const QString& why) { return zh(kRowNotJudged).arg(1).arg(zh(kRowMould), why); }

// The mould detection's one area, as the fixture stores it in table cammer0 (screen pixels).
const QString kRoiRow = QStringLiteral("ROI1-0");

// The frames the camera shows: the fixture's clean mould (0) and part left (1), and a white part
// filling the area (2), which is what the built-in placeholder template looks like there.
constexpr int kClean = 0, kPartLeft = 1, kWhitePart = 2;

struct Case {
    const char* name;
    std::function<void(mmtest::Appliance&)> damage;  // after the fixture, before the start
    bool boxAtStart;                                 // a box waits for the operator at start-up
    std::function<void(mmtest::Appliance&)> afterStart;
    QString row;                                     // a row the case leaves in the operation log
    int frame = kPartLeft;                           // what the camera shows at the trigger
    bool judged = false;                             // whatever the damage, judged: the clean mould is OK
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void sqlOn(mmtest::Appliance& app, const QString& sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("judgementE2e"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("judgementE2e"));
}

void setRoi(mmtest::Appliance& app, const QString& value)
{
    sqlOn(app, QStringLiteral("update cammer0 set value='%1' where name='%2'").arg(value, kRoiRow));
}

// Field `index` of sysparam row `name` set to `value`.
void setSystemField(mmtest::Appliance& app, const QString& name, int index, const QString& value)
{
    QStringList fields;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("judgementE2eRead"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("select value from sysparam where name='%1'").arg(name)) && q.next());
        fields = q.value(0).toString().split(QLatin1Char(' '));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("judgementE2eRead"));
    ASSERT_GT(fields.size(), index);
    fields[index] = value;
    sqlOn(app, QStringLiteral("update sysparam set value='%1' where name='%2'").arg(fields.join(QLatin1Char(' ')), name));
}

QByteArray noise(int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7919 + 13) % 251);
    return b;
}

// The working PARAM.db kept as the active parameter group's copy, then damaged.
void keepAsGroup(mmtest::Appliance& app)
{
    QDir().mkpath(app.path(QStringLiteral("paraGroup/line1")));
    ASSERT_TRUE(QFile::copy(app.path(QStringLiteral("PARAM.db")), app.path(QStringLiteral("paraGroup/line1/PARAM.db"))));
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0");
}

const QString kMouldTemplate = QStringLiteral("cammer12/template0.bmp");
const QString kMouldMask = QStringLiteral("cammer12/ignorepoint.bmp");
// The area's row as the fixture saves it.
const QString kTaughtRoi = QStringLiteral("3 25 100 0 1 0 0 690 270 1140 585");

// The file cut to `percent` % of its bytes.
void cutTo(const QString& path, int percent)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() * percent / 100));
}

Case paramCase(const char* name, bool group, const std::function<void(mmtest::Appliance&)>& damage)
{
    return {name, [group, damage](mmtest::Appliance& app) {
                if (group)
                    keepAsGroup(app);
                damage(app);
            }, true, nullptr, group ? head(kRowParamFromGroup) : notJudged(zh(kRowShippedStandsIn).section('%', 0, 0))};
}

std::vector<Case> cases()
{
    return {
    {"the whole set-up", nullptr, false, nullptr, QString()},
    {"the whole set-up, a white part", nullptr, false, nullptr, QString(), kWhitePart},
    paramCase("PARAM.db of noise, the group's copy", true,
              [](mmtest::Appliance& app) { mmtest::writeFile(app.path(QStringLiteral("PARAM.db")), noise(20000)); }),
    paramCase("PARAM.db cut at 4 KiB, the group's copy", true, [](mmtest::Appliance& app) {
        QFile f(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(4096));
    }),
    paramCase("sysparam without its value column, the group's copy", true, [](mmtest::Appliance& app) {
        sqlOn(app, QStringLiteral("ALTER TABLE sysparam RENAME COLUMN value TO v"));
    }),
    paramCase("cammer0 without its value column, no group: the shipped one stands in", false, [](mmtest::Appliance& app) {
        sqlOn(app, QStringLiteral("ALTER TABLE cammer0 RENAME COLUMN value TO v"));
    }),
    {"an area of type 42", [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 42 1 0 0 690 270 1140 585")); },
     false, nullptr, notJudged(zh(kRowUnknownType).arg(1).arg(42))},
    {"an area of type 11", [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 11 1 0 0 690 270 1140 585")); },
     false, nullptr, notJudged(zh(kRowUnknownType).arg(1).arg(11))},
    {"a polygon of 2 points", [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 0 2 0 2 690 270 1140 585 ")); },
     false, nullptr, notJudged(zh(kRowTooSmall).arg(1).arg(10))},
    {"a polygon of 3 points on a line",
     [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 0 2 0 3 690 270 840 375 990 480 ")); }, false, nullptr,
     notJudged(zh(kRowTooSmall).arg(1).arg(10))},
    // Values no page or slider sets: an ROI's own alarm area beyond the slider's 1000 (with
    // "Display all the parameters", system3 field 8), named as its slider ("Area"), and a filter
    // size beyond the page's 10 that would erase the part.
    {"an area's own alarm area of 1,000,000",
     [](mmtest::Appliance& app) {
         setSystemField(app, QStringLiteral("system3"), 7, QStringLiteral("1"));
         setRoi(app, QStringLiteral("3 25 1000000 0 1 0 0 690 270 1140 585"));
     },
     false, nullptr, notJudged(zh(kRowParamOutOfRange).arg(1).arg(zh(24)).arg(1000000).arg(0).arg(1000))},
    {"a filter size of 100",
     [](mmtest::Appliance& app) { setSystemField(app, QStringLiteral("system4"), 1, QStringLiteral("100")); }, false,
     nullptr, notJudged(zh(kRowSysOutOfRange).arg(zh(22)).arg(100).arg(1).arg(10))},
    // Stored rows that do not read whole: one damaged digit, the last number lost (each released a
    // part left in the mould when read as far as it went), a system parameter that is not a number
    // before the NG-template switch of a set-up whose template is the NG image (the clean mould is
    // its NG), that switch stored as 2 for a normal template (it judged inverted).
    {"an area row with a damaged digit", [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 0 1 0 0 690 270 11x0 585")); },
     false, nullptr, notJudged(zh(kRowRoiNotNumber).arg(1).arg(10).arg(QStringLiteral("11x0")))},
    {"an area row without its last number", [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 0 1 0 0 690 270 1140")); },
     false, nullptr, notJudged(zh(kRowRoiFieldCount).arg(1).arg(10).arg(11))},
    {"a system parameter that is not a number, the template an NG image",
     [](mmtest::Appliance& app) {
         setSystemField(app, QStringLiteral("system11"), 18, QStringLiteral("1"));
         setSystemField(app, QStringLiteral("system11"), 3, QStringLiteral("x"));
     },
     false, nullptr, notJudged(zh(kRowSysNotNumber).arg(4).arg(QStringLiteral("system11"), QStringLiteral("x"))), kClean},
    {"the NG-template switch stored as 2",
     [](mmtest::Appliance& app) { setSystemField(app, QStringLiteral("system11"), 18, QStringLiteral("2")); }, false, nullptr,
     notJudged(zh(kRowSysOutOfRange).arg(zh(693)).arg(2).arg(0).arg(1))},
    // A group restore cut after the set-up was moved aside, its journal not saying how far it went:
    // nothing is laid in its place, nothing judged.
    {"a restore left half done",
     [](mmtest::Appliance& app) {
         cyclee2e::leaveRestoreHalfDone(app);
         ASSERT_FALSE(QFile::exists(app.path(QStringLiteral("PARAM.db"))));
     },
     true, nullptr, notJudged(zh(kRowChangeStuck).arg(QStringLiteral("line1")))},
    {"a template of 300 bytes of noise",
     [](mmtest::Appliance& app) { mmtest::writeFile(app.path(kMouldTemplate), noise(300)); }, false, nullptr,
     notJudged(zh(kRowTemplateUnreadable).arg(1).arg(QStringLiteral("./") + kMouldTemplate)), kWhitePart},
    {"a template of another size",
     [](mmtest::Appliance& app) {
         QImage small(320, 240, QImage::Format_Grayscale8);
         small.fill(255);
         ASSERT_TRUE(small.convertToFormat(QImage::Format_Indexed8).save(app.path(kMouldTemplate)));
     },
     false, nullptr, notJudged(zh(kRowTemplateUnreadable).arg(1).arg(QStringLiteral("./") + kMouldTemplate)), kWhitePart},
    {"a template of another depth",
     [](mmtest::Appliance& app) {
         QImage colour(cyclee2e::kW, cyclee2e::kH, QImage::Format_RGB888);
         colour.fill(Qt::white);
         ASSERT_TRUE(colour.save(app.path(kMouldTemplate)));
     },
     false, nullptr, notJudged(zh(kRowTemplateUnreadable).arg(1).arg(QStringLiteral("./") + kMouldTemplate)), kWhitePart},
    {"a detection count of 10,000",
     [](mmtest::Appliance& app) {
         sqlOn(app, QStringLiteral("update cammer0 set value='10000 0 0 0 0 0 0 0 0' where name='detect1'"));
     },
     true, nullptr, notJudged(zh(kRowCountReset))},
    {"a stream that hangs on the clean mould", nullptr, false,
     [](mmtest::Appliance& app) {
         ASSERT_TRUE(app.selectFrame(0, 0));
         ASSERT_TRUE(app.camera(QStringLiteral("freeze 0 on")).startsWith(QLatin1String("ok")));
         // The part is left in the mould; the hung camera never shows it.
         ASSERT_TRUE(app.camera(QStringLiteral("select 1 0")).startsWith(QLatin1String("ok")));
     },
     notJudged(zh(kRowNoNewPicture).arg(1))},
    {"RECORD.db of noise", [](mmtest::Appliance& app) { mmtest::writeFile(app.path(QStringLiteral("RECORD.db")), noise(20000)); },
     true, nullptr, head(kRowRecordSetAside)},
    // The set-up as a whole is what the appliance saved: rows the editor never writes (a second row
    // of a name, an area row beyond its detection's count), a template or a mask cut short (its
    // missing rows were a decoder's fill), a valid value changed in place (only the proof the save
    // wrote sees it; without one, a detection left with nothing to judge is not judged either).
    {"two rows of the area, a stray one first",
     [](mmtest::Appliance& app) {
         setRoi(app, QStringLiteral("3 25 100 0 1 0 0 20 20 300 200"));
         sqlOn(app, QStringLiteral("insert into cammer0 values('%1', '%2')").arg(kRoiRow, kTaughtRoi));
     },
     false, nullptr, notJudged(zh(kRowDoubleRow).arg(2).arg(kRoiRow))},
    {"the area count 0 while its area row stays",
     [](mmtest::Appliance& app) { sqlOn(app, QStringLiteral("update cammer0 set value='0 0 0 0 0 0 0 0 0' where name='detect1'")); },
     false, nullptr, notJudged(zh(kRowRowBeyondCount).arg(kRoiRow).arg(0))},
    {"two detection rows, the one of count 0 first",
     [](mmtest::Appliance& app) {
         sqlOn(app, QStringLiteral("update cammer0 set value='0 0 0 0 0 0 0 0 0' where name='detect1'"));
         sqlOn(app, QStringLiteral("insert into cammer0 values('detect1', '1 0 0 0 0 0 0 0 0')"));
     },
     false, nullptr, notJudged(zh(kRowDoubleRow).arg(2).arg(QStringLiteral("detect1")))},
    {"a template cut to 30 %", [](mmtest::Appliance& app) { cutTo(app.path(kMouldTemplate), 30); }, false, nullptr,
     notJudged(zh(kRowTemplateUnreadable).arg(1).arg(QStringLiteral("./") + kMouldTemplate))},
    {"an ignore mask cut to 30 %",
     [](mmtest::Appliance& app) {
         const cv::Mat none = cv::Mat::zeros(cyclee2e::kH, cyclee2e::kW, CV_8UC1);
         ASSERT_TRUE(cyclee2e::writeGreyBmp(app.path(kMouldMask), none));
         cutTo(app.path(kMouldMask), 30);
     },
     false, nullptr, notJudged(zh(kRowIgnoreUnreadable).arg(QStringLiteral("./") + kMouldMask))},
    {"the area's type turned to ignore in place",
     [](mmtest::Appliance& app) { setRoi(app, QStringLiteral("3 25 100 2 1 0 0 690 270 1140 585")); }, false, nullptr,
     notJudged(zh(kRowAreasNotSaved))},
    {"the area's type turned to ignore, no proof",
     [](mmtest::Appliance& app) {
         setRoi(app, QStringLiteral("3 25 100 2 1 0 0 690 270 1140 585"));
         sqlOn(app, QStringLiteral("drop table setupproof"));
     },
     false, nullptr, notJudged(zh(kRowNothingJudged))},
    // Areas drawn on a 1920 x 1080 screen, started on a 1024 x 768 one: converted, and judged.
    {"taught at 1920 x 1080, started at 1024 x 768",
     [](mmtest::Appliance& app) { app.options.screen = QStringLiteral("1024x768"); }, false, nullptr,
     zh(kRowAreasConverted).arg(1).arg(zh(kRowMould)).arg(1920).arg(1080).arg(1024).arg(768), kPartLeft, true},
    };
}

class JudgementE2e : public testing::TestWithParam<Case> {
protected:
    // Output words as active outputs after board time `since`: bit n set while output n withholds.
    QList<Word> outputs(double since)
    {
        QList<Word> out;
        for (Word w : outputWords(app)) {
            w.word ^= inverted;
            if (w.t >= since)
                out << w;
        }
        return out;
    }

    // One cycle on the frame shown: from the cut at the trigger on, whether mould closing or
    // ejection was released, and whether the alarm came (an NG), until either is seen and half a
    // second after the alarm, or 8 s passed. *held: the board still holds the cut and the alarm
    // then (its last word, which it keeps through its polls): an alarm that stood only for a
    // moment reaches a board that polls late not at all.
    void cycle(bool* released, bool* alarm, QString* words, bool* held = nullptr)
    {
        const double t0 = boardNow(app);
        ASSERT_TRUE(app.triggerInput(0, 300));
        QElapsedTimer since;
        since.start();
        double alarmAt = -1;
        while (since.elapsed() < 8000) {
            *released = *alarm = false;
            words->clear();
            bool cut = false;
            int last = -1;
            for (const Word& w : outputs(t0)) {
                *words += QStringLiteral(" [+%1 0x%2]").arg(w.t - t0, 0, 'f', 3).arg(w.word, 3, 16, QLatin1Char('0'));
                cut = cut || (w.word & 1);
                if (cut && (!(w.word & 1) || (last >= 0 && (last & 2) && !(w.word & 2))))
                    *released = true;
                if (cut && (w.word & 4) && alarmAt < 0)
                    alarmAt = w.t;
                *alarm = *alarm || (cut && (w.word & 4));
                last = w.word;
            }
            if (held)
                *held = last >= 0 && (last & 5) == 5;
            if (*released || (alarmAt >= 0 && boardNow(app) - alarmAt > 0.5))
                return;
            QThread::msleep(50);
        }
    }

    // Frame 2 of the camera: the clean mould with a white part filling the area.
    void addWhitePartFrame()
    {
        cv::Mat white = cyclee2e::scene(false);
        const QRect r = cyclee2e::roiInImage();
        cv::rectangle(white, cv::Rect(r.left(), r.top(), r.width(), r.height()), cv::Scalar(255), cv::FILLED);
        const QString file = app.path(QStringLiteral("white.png"));
        ASSERT_TRUE(cyclee2e::writeGreyPng(file, white));
        QFile f(app.path(QStringLiteral("scenario.json")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
        QJsonObject cam = cams.at(0).toObject();
        QJsonArray images = cam.value(QStringLiteral("images")).toArray();
        images.append(file);
        cam[QStringLiteral("images")] = images;
        cams[0] = cam;
        root[QStringLiteral("cameras")] = cams;
        mmtest::writeFile(app.path(QStringLiteral("scenario.json")), QJsonDocument(root).toJson());
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_P(JudgementE2e, APartLeftInTheMouldIsNeverReleased)
{
    const Case& c = GetParam();
    bool ok = false;
    inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould detection alone, 0.3 s after input 0
        p.isDetectEnabled[0] = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    addWhitePartFrame();
    if (c.damage)
        c.damage(app);
    if (c.boxAtStart) {
        app.options.waitReady = false;
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        // The box's button is in the middle of the screen: tapped, once the program is on the
        // screen (its first log line comes after its display connection; a touch before that
        // could be the X server's last client and end it), until the start-up goes on.
        ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("\\* application ")), 60000)) << app.output().toStdString();
        ASSERT_TRUE(mmtest::waitUntil([&] {
            app.tap(960, 640);
            return app.waitReady(1000);
        }, 60000)) << app.output().toStdString();
    } else {
        ASSERT_TRUE(app.start()) << app.output().toStdString();
    }
    const bool fair = c.judged || (!c.damage && !c.afterStart);
    bool released = false, alarm = false;
    QString words;
    if (fair) {
        ASSERT_TRUE(app.selectFrame(kClean, 0));
        cycle(&released, &alarm, &words);
        std::printf("%s: the clean mould, words after the trigger:%s\n", c.name, words.toStdString().c_str());
        EXPECT_TRUE(released && !alarm) << "the clean mould is OK:" << words.toStdString();
    }
    if (c.afterStart)
        c.afterStart(app);
    else
        ASSERT_TRUE(app.selectFrame(c.frame, 0));
    bool held = false;
    cycle(&released, &alarm, &words, &held);
    std::printf("%s: words after the trigger:%s\n", c.name, words.toStdString().c_str());
    EXPECT_FALSE(released) << "a release on a part left in the mould:" << words.toStdString();
    EXPECT_TRUE(alarm) << "no NG:" << words.toStdString();
    EXPECT_TRUE(held) << "the cut and the alarm stand at the board half a second after the alarm:" << words.toStdString();
    if (!c.row.isEmpty()) {
        EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(c.row)), 5000))
            << c.row.toStdString();
    }
    if (c.afterStart) {
        // The hung camera's view says how old its picture is, and why it was not judged: two
        // orange lines at the left, where they cover no result (the area's outline and value).
        const QString png = mmtest::galleryDir() + QStringLiteral("/appliance-frozen-picture.png");
        EXPECT_TRUE(app.waitForScreen(png, [](const QImage& s) {
            int lines = 0;
            bool inLine = false;
            for (int y = 100; y < 1000; ++y) {
                int orange = 0;
                for (int x = 0; x < 960; ++x)
                    orange += s.pixel(x, y) == qRgb(255, 153, 0) ? 1 : 0;
                lines += orange >= 5 && !inLine ? 1 : 0;
                inLine = orange >= 5;
            }
            return lines >= 2;
        })) << png.toStdString();
    }
    // What was damaged is set aside beside itself, never deleted.
    for (const char* file : {"PARAM.db", "RECORD.db"}) {
        const QStringList aside =
            QDir(app.dir()).entryList({QString::fromLatin1(file) + QStringLiteral(".damaged-*")}, QDir::Files);
        const bool damaged = QString::fromLatin1(c.name).contains(QLatin1String(file)) ||
                             (QString::fromLatin1(file) == QLatin1String("PARAM.db") && QString::fromLatin1(c.name).contains(QLatin1String("value column")));
        EXPECT_EQ(aside.size(), damaged ? 1 : 0) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Judgement, JudgementE2e, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& info) {
    QString name = QString::fromLatin1(info.param.name);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    return name.toStdString();
});

}  // namespace
