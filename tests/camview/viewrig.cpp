/*
 * Prepares the state a camera view test runs in and offers helpers for pictures, parameter rows
 * and log lines. The fixture fills the globals and both parameter sets before it makes the main
 * window, then opens the window's parameter database; rows are added later through the connection
 * named dbIn. A view is built by writing a scenario file, naming it in an environment variable and
 * having the camera manager search again. From then on the tests talk to the simulated plug-in in
 * text commands, whose replies start with "ok" on success.
 */
#include "viewrig.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "support/setuprig.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

QStringList gLines;
bool gCapturing = false;

// Does not pass messages on to the handler it replaces, so they are kept for the test instead of
// printed.
void capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (gCapturing)
        gLines << msg;
}

CameraInterface* simPlugin()
{
    return mmtest::simCameraPlugin();
}

// Calls the plug-in by method name through Qt's meta-object system. If the call cannot be made the
// reply stays empty, which the callers report as a failure because it lacks "ok".
QString control(const QString& command)
{
    QString reply;
    QMetaObject::invokeMethod(simPlugin(), "control", Q_RETURN_ARG(QString, reply), Q_ARG(QString, command));
    return reply;
}

} // namespace

void ViewTest::SetUp()
{
    fillLanguageTable();
    savedLan = gLan;
    savedDNum = gDNum;
    savedTempNum = gTempNum;
    savedSource = gSource;
    gLan = 1;
    gDNum = 2;
    gTempNum = 10;
    gSource = -1;
    // What a fresh parameter database gives the engine; positioning off.
    for (WizardPara* p : {&para, &editCopy}) {
        p->filterSize = 3;
        p->defectArea = 100;
        p->minSpot = 3;
        p->maxOffset = 100;
        p->motionCorrect = -1;
        p->tempNum = 10;
    }
    gpWPara = &para;
    gpWParaBak = &editCopy;
    win = std::make_unique<RiZuDovezo>();
    ASSERT_TRUE(win->openParamDatabase());
    ASSERT_NE(simPlugin(), nullptr) << "the simulated camera plug-in is built beside the test binary";
}

void ViewTest::TearDown()
{
    // The query is let go first: SQLite cannot close a connection cleanly while a statement on it
    // is alive. The false below keeps the lookup from opening the database again.
    win->paramQuery = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
    win.reset();  // its views with it
    qunsetenv("MM_SIM_CAMERAS");
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    gLan = savedLan;
    gDNum = savedDNum;
    gTempNum = savedTempNum;
    gSource = savedSource;
}

CammerWidget* ViewTest::build(const QJsonArray& cameras, int index)
{
    const QString path = mmtest::writeFile(QStringLiteral("scenario.json"),
                                           QJsonDocument(QJsonObject{{"cameras", cameras}}).toJson());
    qputenv("MM_SIM_CAMERAS", path.toUtf8());
    CameraManager* manager = CameraManager::getInstance();
    manager->findCameras();
    // Indexes count from 0, so with two cameras listed an index of 2 fails the test and gives a
    // null view.
    if (index >= manager->cameras.size()) {
        ADD_FAILURE() << "the scenario lists " << manager->cameras.size() << " cameras";
        return nullptr;
    }
    return new CammerWidget(win.get(), index, manager->cameras[index]);
}

QStringList ViewTest::calls(int index)
{
    const QString reply = control(QStringLiteral("calls %1").arg(index));
    if (!reply.startsWith(QStringLiteral("ok "))) {
        ADD_FAILURE() << reply.toStdString();
        return {};
    }
    // Drops the three characters of "ok " and reads the rest as a JSON array.
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(reply.mid(3).toUtf8()).array())
        out << v.toString();
    return out;
}

QString ViewTest::simControl(const QString& line)
{
    return control(line);
}

void ViewTest::clearCalls(int index)
{
    EXPECT_EQ(control(QStringLiteral("clear-calls %1").arg(index)), QStringLiteral("ok"));
}

void ViewTest::setRow(const QString& name, const QString& value, int camera)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    q.exec(QStringLiteral("create table if not exists cammer%1 (name TEXT, value TEXT)").arg(camera));
    // A table name cannot be bound as a value, so the camera number goes into the text; name and
    // value are bound and need no quoting.
    q.prepare(QStringLiteral("insert into cammer%1 values(?, ?)").arg(camera));
    q.addBindValue(name);
    q.addBindValue(value);
    EXPECT_TRUE(q.exec());
}

namespace viewrig {

cv::Mat noise(int width, int height, int type, unsigned seed)
{
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    // The upper bound is exclusive, giving bytes 0 to 255; the same seed repeats the same picture.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

QString writePng(const QString& name, const cv::Mat& image)
{
    const QString path = mmtest::programDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(cv::imwrite(path.toStdString(), image));
    return path;
}

QString writeBmp(const QString& path, const cv::Mat& image)
{
    QImage out;
    if (image.type() == CV_8UC1) {
        out = QImage(image.cols, image.rows, QImage::Format_Indexed8);
        out.setColorTable(RiZuDovezo::grayColors());
    } else if (image.type() == CV_8UC4) {
        out = QImage(image.cols, image.rows, QImage::Format_RGB32);
    } else {
        out = QImage(image.cols, image.rows, QImage::Format_RGB888);
    }
    // Goes row by row because QImage pads each line to 4 bytes: 5 pixels of 3 bytes take 15 bytes
    // in a line of 16.
    for (int y = 0; y < image.rows; ++y) {
        if (image.type() == CV_8UC3) {
            // A header over the image's own line: size and type already match, so cvtColor writes
            // there without allocating.
            cv::Mat rgbRow(1, image.cols, CV_8UC3, out.scanLine(y));
            cv::cvtColor(image.row(y), rgbRow, cv::COLOR_BGR2RGB);
        } else {
            std::memcpy(out.scanLine(y), image.ptr(y), image.cols * image.elemSize());
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(out.save(path)) << path.toStdString();
    return path;
}

cv::Mat bgra(const cv::Mat& bgr)
{
    cv::Mat out;
    cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    return out;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b)
{
    // memcmp reads one unbroken block, so a matrix with gaps between its rows compares as
    // different even when its pixels match.
    return a.type() == b.type() && a.size() == b.size() && a.isContinuous() && b.isContinuous() &&
           std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

LogLines::LogLines()
{
    gLines.clear();
    gCapturing = true;
    previous = qInstallMessageHandler(capture);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(previous);
    gCapturing = false;
}

QStringList LogLines::lines() const
{
    return gLines;
}

bool LogLines::contains(const QString& text) const
{
    for (const QString& l : gLines) {
        if (l.contains(text))
            return true;
    }
    return false;
}

} // namespace viewrig
