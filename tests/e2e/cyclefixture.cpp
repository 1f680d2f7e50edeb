/*
 * Builds the program folder an inspection test starts from and then reads the cycle's outcome out
 * of the simulated board's log. The prepare functions funnel into prepareDetections(), which
 * writes the camera scenario, the two frames, the templates and PARAM.db and returns the output
 * polarity as a bit mask. The log readers need that mask: a raw output word XOR the mask has a 1
 * for each active output. They keep no state and scan the whole log on each call, so a caller
 * takes boardNow() before it acts and passes that as `since`.
 */
#include "cyclefixture.h"

#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>

namespace cyclee2e {

// The two pictures differ in one block alone, x 260 to 349 and y 150 to 229, which lies inside
// roiInImage(); moving either one means checking the other.
cv::Mat scene(bool partLeft)
{
    cv::Mat m(kH, kW, CV_8UC1);
    // The background stays within 40 to 99, for example 40 + (30 + 10) % 60 = 80 at x 10, y 5, so
    // the shapes at 200, 10 and 255 stand out from it.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            m.at<uchar>(y, x) = uchar(40 + (x * 3 + y * 2) % 60);
    cv::rectangle(m, cv::Rect(60, 60, 120, 90), cv::Scalar(200), cv::FILLED);
    cv::circle(m, cv::Point(500, 360), 50, cv::Scalar(10), cv::FILLED);
    if (partLeft)
        cv::rectangle(m, cv::Rect(260, 150, 90, 80), cv::Scalar(255), cv::FILLED);
    return m;
}

// Expects an 8-bit one-channel picture, since m.cols bytes are taken from each row.
bool writeGreyBmp(const QString& path, const cv::Mat& m)
{
    QImage img(m.cols, m.rows, QImage::Format_Indexed8);
    img.setColorTable(RiZuDovezo::grayColors());
    // Copied row by row because QImage pads its scan lines to 4 bytes, while a cv::Mat has a row
    // step of its own.
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(img.scanLine(y), m.ptr(y), size_t(m.cols));
    // QImage::save() creates no folders, so the parent is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return img.save(path);
}

bool writeGreyPng(const QString& path, const cv::Mat& m)
{
    if (m.type() != CV_8UC1)
        return false;
    QImage img(m.cols, m.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(img.scanLine(y), m.ptr(y), size_t(m.cols));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return img.save(path, "PNG");
}

QRect roiInImage()
{
    // Built from two corner points, both included, so the size is 151 x 141 pixels.
    return QRect(QPoint(230, 120), QPoint(380, 260));
}

QList<Word> outputWords(const mmtest::Appliance& app)
{
    QList<Word> out;
    for (const mmtest::BoardSim::Entry& e : const_cast<mmtest::Appliance&>(app).board().log()) {
        // An output command has 6 bytes with the word low byte first: 0x05, 0x01 reads as 0x105.
        // The word is kept raw, with the polarity not yet applied.
        if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1)
            out << Word{e.t, uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8)};
    }
    return out;
}

double boardNow(const mmtest::Appliance& app)
{
    // The time of the newest entry in either direction, so it is on the same clock as the entries
    // it is later compared with.
    const QList<mmtest::BoardSim::Entry> log = const_cast<mmtest::Appliance&>(app).board().log();
    return log.isEmpty() ? 0 : log.last().t;
}

bool waitForWord(mmtest::Appliance& app, double since, const std::function<bool(int)>& pred, Word* found, int timeoutMs)
{
    // Each poll reads the log afresh from its start, so a word that came before the call also
    // counts if its time is at or after `since`. `found` may be null and is left untouched on a
    // timeout.
    return mmtest::waitUntil([&] {
        for (const Word& w : outputWords(app)) {
            if (w.t >= since && pred(w.word)) {
                if (found)
                    *found = w;
                return true;
            }
        }
        return false;
    }, timeoutMs);
}

QString wordTrace(const QList<Word>& words, double since, int inverted)
{
    QString s;
    for (const Word& w : words) {
        // With `since` 10, word 0x003 at 10.25 and polarity 0x001 this gives "[+0.250 0x002]".
        if (w.t >= since)
            s += QStringLiteral("[+%1 0x%2] ").arg(w.t - since, 0, 'f', 3).arg(w.word ^ inverted, 3, 16, QLatin1Char('0'));
    }
    return s.trimmed();
}

int prepare(mmtest::Appliance& app, const std::function<void(WizardPara&)>& adjust, bool* ok_)
{
    return prepareCameras(app, 1, adjust, ok_);
}

int prepareCameras(mmtest::Appliance& app, int cameras, const std::function<void(WizardPara&)>& adjust, bool* ok_)
{
    return prepareDetections(app, cameras, 2, adjust, ok_);
}

int prepareDetections(mmtest::Appliance& app, int cameras, int detections, const std::function<void(WizardPara&)>& adjust,
                      bool* ok_)
{
    int inverted = 0;
    const QRect roi = roiInImage();
    const QString ok = app.path(QStringLiteral("ok.png")), ng = app.path(QStringLiteral("ng.png"));
    // Only ever raised, so a larger number the caller has already set stays.
    app.options.cameras = std::max(app.options.cameras, cameras);
    // Captured by value, because the function is stored in the options and outlives these locals.
    app.options.scenario = [ok, ng, cameras](QJsonObject& root) {
        QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
        for (int k = 0; k < cameras && k < cams.size(); ++k) {
            QJsonObject c = cams.at(k).toObject();
            c[QStringLiteral("images")] = QJsonArray{ok, ng};
            c[QStringLiteral("width")] = kW;
            c[QStringLiteral("height")] = kH;
            // A camera streams: the appliance judges a frame only when it came in after the
            // detection became due. "select" changes what it shows from its next frame on.
            c[QStringLiteral("advance")] = QStringLiteral("stream");
            c[QStringLiteral("fps")] = 25;
            cams[k] = c;
        }
        root[QStringLiteral("cameras")] = cams;
    };
    app.prepare();
    *ok_ = writeGreyPng(ok, scene(false));
    *ok_ = *ok_ && writeGreyPng(ng, scene(true));
    // Folder names count camera and detection from 1: cammer12 is camera 1, detection 2. The
    // template is the frame without the part, so only the second frame departs from it.
    for (int k = 0; k < cameras; ++k)
        for (int d = 1; d <= detections; ++d)
            *ok_ = *ok_ && writeGreyBmp(app.path(QStringLiteral("cammer%1%2/template0.bmp").arg(k + 1).arg(d)), scene(false));

    // The ROI factors below hold for a 1920 x 1080 view: 1920 / 640 = 3 and 1080 / 480 = 2.25.
    // These globals are shared by the whole process, hence put back at the end.
    const int savedW = gShowW, savedH = gShowH;
    gShowW = 1920;
    gShowH = 1080;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2eParam"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        *ok_ = *ok_ && db.open();
        QSqlQuery q(db);
        auto* para = new WizardPara;
        // Loaded first, so that fields not set here or by `adjust` are saved as they were read.
        para->loadFrom(q);
        para->isDetectProd = 1;
        // Delays count tenths of a second: 3 is 0.3 s.
        para->trigInDelay[0] = 3;
        para->trigInDelay[1] = 3;
        para->picNumOK = 50;
        para->picNumNG = 50;
        // Runs after the defaults so it can override them, and before the polarity is taken and
        // the row saved so that both see its changes. It must hold a callable, as an empty
        // std::function throws.
        adjust(*para);
        // Outputs 0 and 3 set, for example, give 1 | 8 = 9.
        for (int o = 0; o < 9; ++o)
            inverted |= (para->outInitState[o] ? 1 : 0) << o;
        para->saveTo(q);

        for (int k = 0; k < cameras; ++k) {
            CammerWidget view(k);
            view.setFrameGeometry(kW, kH, false);
            // Declared after the view whose pointer it was given, so it is destroyed before it.
            std::unique_ptr<CammerSingleton, ParameterSetDeleter> owned(newParameterSet(k, &view));
            CammerSingleton& set = *owned;
            // The image corners (230, 120) and (380, 260) become (690, 270) and (1140, 585) on the
            // screen.
            for (int d = 0; d < detections; ++d) {
                set.roiCount[d] = 1;
                set.param3[d][0] = 3;
                set.param1[d][0] = 25;
                set.param2[d][0] = 100;
                set.roiType[d][0] = 0;
                set.shapeType[d][0] = CammerSingleton::ShapeRect;
                set.roiOutput[0] = 0;
                // Screen coordinates (3 screen pixels per image pixel across, 2.25 down).
                set.rect[d][0].rect = QRect(QPoint(3 * roi.left(), int(2.25 * roi.top())),
                                            QPoint(3 * roi.right(), int(2.25 * roi.bottom())));
            }
            set.saveTo(q);
        }
        delete para;
        // The query lets go of the connection before it closes; removeDatabase() then has to wait
        // until `db` and `q` have left the block, or Qt reports the connection as still in use.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2eParam"));
    gShowW = savedW;
    gShowH = savedH;
    return inverted;
}

void leaveRestoreHalfDone(mmtest::Appliance& app)
{
    QDir().mkpath(app.path(QStringLiteral("paraGroup/line1")));
    // The copy has to come before the rename below, which takes PARAM.db out of the folder.
    QFile::copy(app.path(QStringLiteral("PARAM.db")), app.path(QStringLiteral("paraGroup/line1/PARAM.db")));
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0");
    QDir().mkpath(app.path(QStringLiteral(".paraGroup-previous")));
    QFile::rename(app.path(QStringLiteral("PARAM.db")), app.path(QStringLiteral(".paraGroup-previous/PARAM.db")));
    QDir().mkpath(app.path(QStringLiteral(".changes")));
    mmtest::writeFile(app.path(QStringLiteral(".changes/restore.journal")),
                      R"({"subject":"line1","phase":"undo","staging":[],"remove":[],)"
                      R"("renames":[["PARAM.db",".paraGroup-previous/PARAM.db"]]})");
}

void latencyRunParameters(WizardPara& p)
{
    // Passed as `adjust`, these replace the defaults of prepareDetections(); trigInDelay[0] is not
    // touched and stays at 3.
    p.isDetectProd = 0;
    p.isDetectEnabled[0] = 0;
    p.trigInDelay[1] = 0;
    p.okNgPulse = 1;
    p.clampPulse = 1;
}

int prepareLatencyRun(mmtest::Appliance& app, bool* ok)
{
    return prepare(app, latencyRunParameters, ok);
}

bool startLatencyRun(mmtest::Appliance& app, int* inverted, QString* why)
{
    // `inverted` is written even when the set-up fails; `why` only on failure.
    bool ok = false;
    *inverted = prepareLatencyRun(app, &ok);
    if (!ok) {
        *why = QStringLiteral("the program folder could not be laid");
        return false;
    }
    if (!app.start()) {
        *why = app.output();
        return false;
    }
    if (!app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok"))) {
        *why = QStringLiteral("the camera did not take its OK frame");
        return false;
    }
    return true;
}

bool stageAndWaitForItsCycle(mmtest::Appliance& app, int inverted, int pulseMs, int waitMs)
{
    // Read before the pulse, so the edge it causes cannot fall before `since`.
    const double since = boardNow(app);
    if (!app.pulseInput(0, pulseMs))
        return false;
    std::vector<Trigger> answered;
    if (!mmtest::waitUntil([&] { return !(answered = triggers(app, inverted, since)).empty(); }, waitMs))
        return false;
    // The answering word itself has output 1 active and is refused by the predicate, so this waits
    // for a later one. Both waits get the full waitMs, so the call can last about twice that.
    return waitForWord(app, answered.front().tOut, [&](int w) { return !((w ^ inverted) & 2); }, nullptr, waitMs);
}

std::vector<Trigger> triggers(mmtest::Appliance& app, int inverted, double since)
{
    std::vector<Trigger> out;
    // An input already active at `since` is thus no edge; it has to be seen inactive first.
    bool inputWasActive = true;  // wait for the first reply without the input
    double tIn = -1;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.t < since)
            continue;
        if (e.dir == QLatin1String("board>") && e.bytes.size() == 8 && uchar(e.bytes[1]) == 2) {
            const bool active = uchar(e.bytes[2]) & 1;
            // tIn doubles as the state: negative means no edge is pending, and while one is,
            // further edges are ignored.
            if (active && !inputWasActive && tIn < 0)
                tIn = e.t;
            inputWasActive = active;
        } else if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1 && tIn >= 0) {
            const int word = (uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8)) ^ inverted;
            // Words without output 1 leave the edge pending. Input 0 rising at 1.02, a word
            // without output 1 at 1.03 and one with it at 1.05 give {1.02, 1.05}, a latency of 30
            // ms. An edge never answered yields no entry.
            if (word & 2) {
                out.push_back({tIn, e.t});
                tIn = -1;
            }
        }
    }
    return out;
}

std::vector<double> latencies(mmtest::Appliance& app, int inverted, double since)
{
    std::vector<double> out;
    for (const Trigger& t : triggers(app, inverted, since))
        out.push_back((t.tOut - t.tIn) * 1000.0);
    return out;
}

std::vector<Result> results(mmtest::Appliance& app, int inverted, double since)
{
    std::vector<Result> out;
    for (const Trigger& t : triggers(app, inverted, since))
        out.push_back({t.tIn, (t.tOut - t.tIn) * 1000.0});
    return out;
}

std::vector<double> risingEdges(mmtest::Appliance& app, double since)
{
    std::vector<double> out;
    bool inputWasActive = true;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        // The same edge rule as in triggers() but with no pending state, so edges that triggers()
        // passes over while awaiting a result are listed here.
        if (e.t < since || e.dir != QLatin1String("board>") || e.bytes.size() != 8 || uchar(e.bytes[1]) != 2)
            continue;
        const bool active = uchar(e.bytes[2]) & 1;
        if (active && !inputWasActive)
            out.push_back(e.t);
        inputWasActive = active;
    }
    return out;
}

double percentile(std::vector<double> v, double p)
{
    // Without this, size() - 1 would wrap around for an empty vector.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The index is n * p rounded down and capped at the last: of 10 values, 0.5 picks the sixth
    // smallest and 1 the largest. Nothing is interpolated.
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

} // namespace cyclee2e
