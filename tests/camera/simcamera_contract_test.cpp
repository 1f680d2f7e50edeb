// The camera plug-in contract, checked against the simulated camera plug-in loaded through
// QPluginLoader as the program loads it: listing, opening, frame size and format, frames, settings,
// the loss signal from another thread, reconnection, and the simulator's own control channel.
#include "camtest.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QSize>
#include <QThread>
#include <QVector>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using camtest::control;
using camtest::frameBytes;
using camtest::simRoot;

namespace {

// Counts the loss signals and notes the thread in which the slot ran, which shows whether a
// connection was direct or queued. The test reads both fields without a lock, so it must first
// wait until the signal has arrived.
class LossReceiver : public QObject {
    Q_OBJECT
public:
    int count = 0;
    QThread* thread = nullptr;
public slots:
    void onLost()
    {
        ++count;
        thread = QThread::currentThread();
    }
};

// Gives each test the plug-in's root object and the default scenario, and owns the cameras made
// through make and open. Those are deleted after the test, also when an ASSERT ended it early.
class SimContract : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(simRoot(), nullptr) << "the simulated camera plug-in does not load";
        camtest::useDefaultScenario();
    }
    void TearDown() override
    {
        for (CameraInterface* c : m_made)
            delete c;
        camtest::useDefaultScenario();
    }

    // The scenario is named first and the cameras are listed after it, so the records describe the
    // new scenario and not the one before.
    QVector<_cameraInfo> list(const QJsonObject& scenario)
    {
        camtest::useScenario(scenario);
        return simRoot()->findCameras();
    }

    // The fixture owns the camera from here on, so a test must not delete it. A null result is
    // passed on and not recorded.
    CameraInterface* make(const _cameraInfo& info)
    {
        CameraInterface* c = simRoot()->createCamera(info);
        if (c)
            m_made.push_back(c);
        return c;
    }

    // One camera of the given description, asked for colour or not, opened.
    CameraInterface* open(const QJsonObject& camera, bool colour = false)
    {
        const QVector<_cameraInfo> found = list(QJsonObject{{"cameras", QJsonArray{camera}}});
        if (found.size() != 1)
            return nullptr;
        CameraInterface* c = make(found.at(0));
        if (!c)
            return nullptr;
        // The request goes in before opening, because the camera's answer is read afterwards:
        // isColor decides how many bytes frameBytes counts per pixel.
        c->setColorMode(colour);
        // A camera that does not open gives null here, but it is already recorded in m_made and is
        // deleted with the others.
        if (!c->openCamera())
            return nullptr;
        c->startGrab();
        return c;
    }

    // grabFrame into a buffer with a guard band after the frame; the band must stay untouched.
    struct Grab {
        bool fresh = false;
        QByteArray frame;
        bool guardIntact = false;
    };
    static Grab grab(CameraInterface* c, char fill = char(0xAB))
    {
        // The size is asked for at each call. A grey frame of 64 x 48 has 3072 bytes, so the
        // buffer has 3328, and the last 256 must still hold the fill byte after grabFrame has run.
        const int n = frameBytes(c);
        QByteArray buf(n + 256, fill);
        Grab g;
        g.fresh = c->grabFrame(reinterpret_cast<uchar*>(buf.data()));
        g.frame = buf.left(n);
        g.guardIntact = buf.mid(n) == QByteArray(256, fill);
        return g;
    }

    std::vector<CameraInterface*> m_made;
};

// Adds 64 x 48 only where the description gives no size, so a test can set its own width or height
// and leave the rest.
QJsonObject small(QJsonObject o = {})
{
    if (!o.contains("width"))
        o["width"] = 64;
    if (!o.contains("height"))
        o["height"] = 48;
    return o;
}

QString writeImage(const QString& name, const cv::Mat& img)
{
    const QString path = mmtest::programDir() + "/" + name;
    cv::imwrite(path.toStdString(), img);
    return path;
}

} // namespace

TEST_F(SimContract, RootObjectCastsToTheInterfaceAndListsTheDefaultGreyCamera)
{
    const QVector<_cameraInfo> found = simRoot()->findCameras();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].pluginName, simRoot()->pluginName());
    EXPECT_EQ(simRoot()->pluginName(), "SimCamera");
    EXPECT_EQ(cameraSerialNumber(found[0]), "SIMCAM00");
    EXPECT_EQ(simRoot()->typeFlags(), 0);

    CameraInterface* c = make(found[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pluginName(), found[0].pluginName);
    EXPECT_EQ(c->typeFlags(), 0);
    c->setColorMode(true);  // the default camera is grey whatever is asked
    ASSERT_TRUE(c->openCamera());
    EXPECT_FALSE(c->isColor());
    int w = 0, h = 0;
    c->imageSize(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
}

TEST_F(SimContract, ListsEveryCameraOfTheScenarioInOrderWithItsSerialNumber)
{
    QJsonArray cams;
    // The numbers run downwards, CAMERA-8 to CAMERA-0, so a list sorted by serial number would not
    // pass for the scenario's own order.
    for (int i = 0; i < 9; ++i)
        cams << QJsonObject{{"serial", QString("CAMERA-%1").arg(8 - i)}};
    cams << QJsonObject{};  // default serial from its index
    cams << QJsonObject{{"serial", QString(150, 'S')}};  // longer than the record holds
    const QVector<_cameraInfo> found = list(QJsonObject{{"pluginName", "Bench"}, {"cameras", cams}});
    ASSERT_EQ(found.size(), 11);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(cameraSerialNumber(found[i]), QString("CAMERA-%1").arg(8 - i));
        EXPECT_EQ(found[i].pluginName, "Bench");
    }
    EXPECT_EQ(cameraSerialNumber(found[9]), "SIMCAM09");
    // The field has 100 bytes: of the 150 letters 99 are kept, and the last byte is the
    // terminating NUL.
    EXPECT_EQ(cameraSerialNumber(found[10]), QString(99, 'S'));
    EXPECT_EQ(found[10].serialNumber[99], '\0');
    EXPECT_EQ(simRoot()->pluginName(), "Bench");
    // Each record makes the camera it describes.
    CameraInterface* c = make(found[3]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pluginName(), "Bench");
}

TEST_F(SimContract, AnUnreadableScenarioListsNoCameraAndSaysWhy)
{
    qputenv("MM_SIM_CAMERAS", (mmtest::programDir() + "/missing.json").toUtf8());
    camtest::LogCapture log;
    EXPECT_TRUE(simRoot()->findCameras().isEmpty());
    EXPECT_TRUE(log.contains("missing.json"));

    // The file exists this time but its JSON breaks off, so reading succeeds and parsing fails;
    // the outcome must be the same empty list.
    mmtest::writeFile("broken.json", "{\"cameras\": [");
    qputenv("MM_SIM_CAMERAS", (mmtest::programDir() + "/broken.json").toUtf8());
    EXPECT_TRUE(simRoot()->findCameras().isEmpty());
}

TEST_F(SimContract, FrameFormatFollowsTheCameraAndTheRequest)
{
    struct Case { const char* what; bool colourCamera; bool request; bool colour; };
    const Case cases[] = {
        {"grey camera, grey asked", false, false, false},
        {"grey camera, colour asked: the answer wins", false, true, false},
        {"colour camera, colour asked", true, true, true},
        {"colour camera, grey asked", true, false, false},
    };
    for (const Case& c : cases) {
        CameraInterface* cam = open(small({{"colour", c.colourCamera}, {"width", 40}, {"height", 30}}), c.request);
        ASSERT_NE(cam, nullptr) << c.what;
        EXPECT_EQ(cam->isColor(), c.colour) << c.what;
        int w = 0, h = 0;
        cam->imageSize(w, h);
        EXPECT_EQ(w, 40) << c.what;
        EXPECT_EQ(h, 30) << c.what;
        const Grab g = grab(cam);
        EXPECT_TRUE(g.fresh) << c.what;
        EXPECT_TRUE(g.guardIntact) << c.what << ": wrote past width x height x bytes per pixel";
        // The buffer was filled with 0xAB beforehand, so a frame made up of nothing but that byte
        // would mean that grabFrame wrote nothing.
        EXPECT_EQ(g.frame.count(char(0xAB)) < g.frame.size(), true) << c.what << ": frame not written";
    }
}

TEST_F(SimContract, ColourFramesAreBlueGreenRedBytesFromImageFiles)
{
    cv::Mat red(10, 12, CV_8UC3, cv::Scalar(10, 20, 230));  // blue, green, red
    const QString path = writeImage("red.png", red);
    CameraInterface* cam = open({{"colour", true}, {"images", QJsonArray{path}}}, true);
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(cam->isColor());
    int w = 0, h = 0;
    cam->imageSize(w, h);
    EXPECT_EQ(w, 12);  // the image's own size
    EXPECT_EQ(h, 10);
    const QByteArray f = grab(cam).frame;
    // Four bytes per pixel although the file has three channels. The checks below read the first
    // three bytes of the first pixel, 10, 20 and 230, which would come out as 230, 20, 10 if red
    // and blue were swapped.
    ASSERT_EQ(f.size(), 12 * 10 * 4);
    EXPECT_EQ(uchar(f[0]), 10);
    EXPECT_EQ(uchar(f[1]), 20);
    EXPECT_EQ(uchar(f[2]), 230);
}

TEST_F(SimContract, GrabFrameIsTrueOnlyForAFrameNotDeliveredBeforeAndAlwaysWritesIt)
{
    CameraInterface* cam = open(small({{"synthetic", QJsonObject{{"frames", 3}, {"shift", 6}, {"seed", 4}}}}));
    ASSERT_NE(cam, nullptr);
    const Grab first = grab(cam, 0);
    EXPECT_TRUE(first.fresh);
    const Grab again = grab(cam, 0);
    EXPECT_FALSE(again.fresh);
    EXPECT_EQ(again.frame, first.frame) << "the buffer is written with the newest frame even when it is not new";

    // Asks for the next picture of the sequence. Until then the camera has nothing new, which is
    // why the second grab above was not fresh.
    cam->manualUpdate();
    const Grab next = grab(cam);
    EXPECT_TRUE(next.fresh);
    EXPECT_NE(next.frame, first.frame);
    EXPECT_FALSE(grab(cam).fresh);

    // The sequence wraps around.
    cam->manualUpdate();
    // The sequence has three frames: the first update led from frame 0 to 1, these two lead to 2
    // and back to 0.
    cam->manualUpdate();
    EXPECT_EQ(grab(cam).frame, first.frame);

    // Stopped acquisition makes no new frame, asked for or not; the last one is still written.
    const QByteArray last = grab(cam).frame;
    cam->stopGrab();
    cam->manualUpdate();
    const Grab stopped = grab(cam);
    EXPECT_FALSE(stopped.fresh) << "a frame made after stopGrab";
    EXPECT_EQ(stopped.frame, last);
    EXPECT_TRUE(stopped.guardIntact);
    cam->startGrab();
    cam->manualUpdate();
    EXPECT_TRUE(grab(cam).fresh) << "acquisition runs again";
}

// The camera reads picture files with the program's own decoders: its frames hold the pixels
// OpenCV's reader takes from the same files, for every kind of file a scenario names: grey,
// colour, with an alpha channel (dropped, not blended), with a palette, BMP and JPEG, in a grey
// and in a colour camera.
TEST_F(SimContract, FramesOfPictureFilesHoldThePixelsOpenCvReadsFromThem)
{
    // The seed is fixed, so each run writes the same noise and a failure can be repeated.
    cv::RNG rng(96);
    auto noise = [&](int type) {
        // 37 columns is deliberately no multiple of four: a BMP row of 37 grey bytes is padded to
        // 40 and a colour row of 111 to 112, so a reader that took the padding for pixels would
        // shift every following row.
        cv::Mat m(23, 37, type);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        return m;
    };
    auto viaQt = [](const QString& name, const QImage& img) {
        const QString path = mmtest::programDir() + "/" + name;
        EXPECT_TRUE(img.save(path)) << name.toStdString();
        return path;
    };
    QImage palette(37, 23, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(250, 3, 7), qRgb(1, 128, 254), qRgb(77, 77, 77), qRgb(0, 255, 0)});
    for (int y = 0; y < palette.height(); ++y)
        for (int x = 0; x < palette.width(); ++x)
            palette.setPixel(x, y, uint((x * 7 + y * 3) % 4));
    QImage greyTable(37, 23, QImage::Format_Indexed8);
    QVector<QRgb> greys;
    // Each index maps to the grey of the same value, so the picture is grey although it is stored
    // with a colour table.
    for (int i = 0; i < 256; ++i)
        greys << qRgb(i, i, i);
    greyTable.setColorTable(greys);
    for (int y = 0; y < greyTable.height(); ++y)
        for (int x = 0; x < greyTable.width(); ++x)
            greyTable.setPixel(x, y, uint((x * 11 + y * 5) % 256));
    const cv::Mat smooth = [&] {
        cv::Mat m = noise(CV_8UC3);
        cv::GaussianBlur(m, m, cv::Size(7, 7), 2);
        return m;
    }();
    const struct {
        const char* what;
        QString path;
    } files[] = {
        {"grey png", writeImage("grey.png", noise(CV_8UC1))},
        {"colour png", writeImage("colour.png", noise(CV_8UC3))},
        {"alpha png", writeImage("alpha.png", noise(CV_8UC4))},
        {"palette png", viaQt("palette.png", palette)},
        {"colour bmp", writeImage("colour.bmp", noise(CV_8UC3))},
        {"grey-table bmp", viaQt("greytable.bmp", greyTable)},
        {"colour jpeg", writeImage("colour.jpg", smooth)},
        {"grey jpeg", writeImage("grey.jpg", [&] {
             cv::Mat g;
             cv::cvtColor(smooth, g, cv::COLOR_BGR2GRAY);
             return g;
         }())},
    };
    for (const auto& f : files) {
        // The expected pixels come from the file and not from the matrix that was written, because
        // JPEG does not give back exactly what was saved. IMREAD_COLOR yields three channels for
        // every kind of file and drops the alpha channel.
        const cv::Mat read = cv::imread(f.path.toStdString(), cv::IMREAD_COLOR);
        ASSERT_FALSE(read.empty()) << f.what;
        for (bool colour : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (colour ? " in a colour camera" : " in a grey camera"));
            cv::Mat want;
            // The grey expectation is also computed from the colour reading, so grey and colour
            // cameras are held to the same decoded pixels.
            cv::cvtColor(read, want, colour ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2GRAY);
            CameraInterface* cam = open({{"colour", colour}, {"images", QJsonArray{f.path}}}, colour);
            ASSERT_NE(cam, nullptr);
            int w = 0, h = 0;
            cam->imageSize(w, h);
            EXPECT_EQ(QSize(w, h), QSize(37, 23));
            const Grab g = grab(cam);
            // The matrix that cvtColor allocates has no gaps between its rows, so its data can be
            // compared as one block: 37 x 23 = 851 bytes in grey, 3404 in colour.
            EXPECT_EQ(g.frame, QByteArray(reinterpret_cast<const char*>(want.data), int(want.total() * want.elemSize())));
        }
    }
}

TEST_F(SimContract, FrameSizeStaysFixedWhenTheSequenceHoldsImagesOfOtherSizes)
{
    const QString a = writeImage("a.png", cv::Mat(20, 30, CV_8UC1, cv::Scalar(10)));
    const QString b = writeImage("b.png", cv::Mat(60, 50, CV_8UC1, cv::Scalar(200)));
    CameraInterface* cam = open({{"images", QJsonArray{a, b}}});
    ASSERT_NE(cam, nullptr);
    int w = 0, h = 0;
    cam->imageSize(w, h);
    // The first image sets the size, 30 x 20, for the whole sequence. The second is larger, and
    // written at its own size it would need 3000 bytes where the caller has provided 600.
    EXPECT_EQ(QSize(w, h), QSize(30, 20));
    EXPECT_EQ(grab(cam).frame, QByteArray(600, char(10)));
    cam->manualUpdate();
    const Grab g = grab(cam);
    EXPECT_TRUE(g.guardIntact);
    // All pixels of the second image are 200, so the check holds whether the image is scaled or
    // cut to fit.
    EXPECT_EQ(g.frame, QByteArray(600, char(200)));
    cam->closeCamera();
    // A closed camera may still be asked for a frame: it must report nothing new and stay within
    // the buffer.
    const Grab closed = grab(cam);
    EXPECT_FALSE(closed.fresh);
    EXPECT_TRUE(closed.guardIntact);
}

TEST_F(SimContract, FolderSequenceIsTakenInNameOrder)
{
    QDir().mkpath(mmtest::programDir() + "/seq");
    // The files are written in the order 2, 0, 1, so neither the order of writing nor that of the
    // folder's entries can pass for the order of the names. Each frame's brightness, 0, 50 or 100,
    // tells which file it came from.
    for (int i : {2, 0, 1})
        writeImage(QString("seq/f%1.bmp").arg(i), cv::Mat(4, 4, CV_8UC1, cv::Scalar(i * 50)));
    mmtest::writeFile("seq/notes.txt", "not a frame");
    CameraInterface* cam = open({{"folder", "seq"}});  // relative to the scenario
    ASSERT_NE(cam, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grab(cam).frame, QByteArray(16, char(i * 50))) << "frame " << i;
        cam->manualUpdate();
    }
}

TEST_F(SimContract, MissingImagesKeepTheCameraShut)
{
    camtest::LogCapture log;
    EXPECT_EQ(open({{"images", QJsonArray{"nowhere.png"}}}), nullptr);
    EXPECT_TRUE(log.contains("nowhere.png"));
    QDir().mkpath(mmtest::programDir() + "/empty");
    // An existing folder without any image must keep the camera shut just like a missing file.
    EXPECT_EQ(open({{"folder", "empty"}}), nullptr);
}

TEST_F(SimContract, SyntheticSceneIsSeededAndShowsPartsLeftAndShifts)
{
    // The four frames differ from the plain first one in a single respect each: a part in cavity
    // 1, a shift of 20 and a rotation of 10. Comparing each with frame 0 therefore tests that one
    // setting.
    const QJsonObject scene{{"seed", 7},
                            {"cavities", QJsonArray{2, 1}},
                            {"frames", QJsonArray{QJsonObject{},
                                                  QJsonObject{{"parts", QJsonArray{1}}},
                                                  QJsonObject{{"dx", 20}},
                                                  QJsonObject{{"angle", 10}}}}};
    const QJsonObject cam{{"width", 200}, {"height", 100}, {"synthetic", scene}};
    const QVector<_cameraInfo> found = list(QJsonObject{{"cameras", QJsonArray{cam, cam}}});
    ASSERT_EQ(found.size(), 2);
    CameraInterface* a = make(found[0]);
    CameraInterface* b = make(found[1]);
    ASSERT_TRUE(a->openCamera());
    ASSERT_TRUE(b->openCamera());
    a->startGrab();
    b->startGrab();
    std::vector<cv::Mat> frames;
    for (int k = 0; k < 4; ++k) {
        const QByteArray fa = grab(a).frame;
        EXPECT_EQ(fa, grab(b).frame) << "the same seed gives the same frame " << k;
        // The matrix only points into fa, which is gone at the end of this pass, so the pixels
        // have to be copied with clone.
        frames.push_back(cv::Mat(100, 200, CV_8UC1, const_cast<char*>(fa.constData())).clone());
        a->manualUpdate();
        b->manualUpdate();
    }
    // Cavities of a 2 x 1 grid on 200 x 100: the second one's middle lies near (133, 50).
    const cv::Rect cavity1(120, 40, 26, 20), cavity0(53, 40, 26, 20);
    // The part must brighten its own cavity by more than 60 grey levels, while the other cavity
    // may move by 3 at most. A change of the whole picture would therefore fail the second check.
    EXPECT_GT(cv::mean(frames[1](cavity1))[0], cv::mean(frames[0](cavity1))[0] + 60) << "a part left in cavity 1";
    EXPECT_NEAR(cv::mean(frames[1](cavity0))[0], cv::mean(frames[0](cavity0))[0], 3) << "cavity 0 stays empty";
    // The sum of the absolute differences divided by the 20000 pixels is the mean change per
    // pixel, which must be above 5 grey levels.
    EXPECT_GT(cv::norm(frames[2], frames[0], cv::NORM_L1) / frames[0].total(), 5) << "shifted";
    EXPECT_GT(cv::norm(frames[3], frames[0], cv::NORM_L1) / frames[0].total(), 5) << "rotated";

    // Another seed, another plate.
    const QJsonObject other{{"width", 200}, {"height", 100}, {"synthetic", QJsonObject{{"seed", 8}, {"cavities", QJsonArray{2, 1}}}}};
    CameraInterface* c = open(other);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(grab(c).frame, QByteArray(reinterpret_cast<const char*>(frames[0].data), 20000));
}

TEST_F(SimContract, SettingsReachTheCameraAndMirrorsFlipTheFrame)
{
    const QString path = writeImage("ramp.png", [] {
        cv::Mat m(2, 3, CV_8UC1);
        // Six different values in two rows of three, so each mirror gives its own byte order and
        // the two cannot be confused.
        const uchar v[] = {1, 2, 3, 4, 5, 6};
        std::memcpy(m.data, v, 6);
        return m;
    }());
    CameraInterface* cam = open({{"images", QJsonArray{path}}});
    ASSERT_NE(cam, nullptr);
    // open has already called the camera, startGrab among others; clearing the record lets the
    // list of calls below begin with applySettings.
    control("clear-calls 0");

    const QJsonObject settings{{"exposetime", 120}, {"gain", 7}, {"contrast", 44}, {"sharp", 3}, {"gammma", 61},
                               {"saturation", 50}, {"ThreeDNoise", 2}, {"TwoDNoise", 1}, {"WDR", true},
                               {"VMirror", false}, {"HMirror", true}, {"sysUsage", false}, {"speed", 9}};
    cam->applySettings(settings);
    // The reply is "ok ", three characters, followed by JSON, which is why mid(3) comes before the
    // parsing.
    const QJsonObject status = QJsonDocument::fromJson(control("cameras").mid(3).toUtf8()).array().last().toObject();
    EXPECT_EQ(status["settings"].toObject(), settings);
    EXPECT_EQ(status["exposure"].toInt(), 120);
    // The setting is spelled "gammma", and it is under this key that the camera takes it; its
    // status reports the value as "gamma".
    EXPECT_EQ(status["gamma"].toInt(), 61);
    EXPECT_EQ(status["wdr"].toBool(), true);
    // Each row is reversed on its own: 1 2 3 becomes 3 2 1 and 4 5 6 becomes 6 5 4. The vertical
    // mirror below swaps the rows and leaves each row as it is.
    EXPECT_EQ(grab(cam).frame, QByteArray("\x03\x02\x01\x06\x05\x04", 6)) << "horizontal mirror";

    cam->stopGrab();
    cam->setVerticalMirror(true);
    cam->setHorizontalMirror(false);
    cam->startGrab();
    EXPECT_EQ(grab(cam).frame, QByteArray("\x04\x05\x06\x01\x02\x03", 6)) << "vertical mirror";

    cam->setExposure(300);
    cam->setGain(11);
    cam->setSpeed(4);
    cam->setTriggerMode(true);
    // An invented address that is not dereferenced here. It has to come back as c0ffee in the call
    // record, which shows that the pointer passed through the QVariant unchanged.
    auto* set = reinterpret_cast<CammerSingleton*>(quintptr(0xC0FFEE));
    cam->setValue(QVariant::fromValue(set), CameraValueRoiSet);
    cam->setValue(3.0, CameraValueSaturation);
    const QJsonArray calls = QJsonDocument::fromJson(control("calls 0").mid(3).toUtf8()).array();
    QStringList seen;
    for (const QJsonValue& v : calls)
        seen << v.toString();
    // The first entry is applySettings with its JSON text and is checked separately below. The
    // rest must match in number and order, so an extra recorded call would fail as well.
    EXPECT_EQ(seen.mid(1), (QStringList{"stopGrab", "setVerticalMirror 1", "setHorizontalMirror 0", "startGrab",
                                        "setExposure 300", "setGain 11", "setSpeed 4", "setTriggerMode 1",
                                        "setValue 0 c0ffee", "setValue 10 3"}));
    EXPECT_TRUE(seen.value(0).startsWith("applySettings {")) << seen.value(0).toStdString();
}

TEST_F(SimContract, RangesAndDefaultsArePlausible)
{
    CameraInterface* cam = open(small());
    ASSERT_NE(cam, nullptr);
    // Each key starts with a value different from its default, so a key that defaultSettings left
    // out would keep that value and fail the comparison.
    QJsonObject s{{"exposeTime", 999}, {"adjustPlus", 99}, {"sharp", 9}, {"contrast", 9}, {"gamma", 9},
                  {"isHMirror", 1}, {"isVMirror", 1}, {"speed", 99}, {"sysUsage", 1}, {"isWDR", 1}};
    cam->defaultSettings(&s, 0);
    EXPECT_EQ(s, (QJsonObject{{"exposeTime", 30}, {"adjustPlus", 32}, {"sharp", 0}, {"contrast", 50}, {"gamma", 70},
                              {"isHMirror", 0}, {"isVMirror", 0}, {"speed", 12}, {"sysUsage", 0}, {"isWDR", 0}}));
    using Range = void (CameraInterface::*)(int&, int&);
    // Pairs each settings key with the method that reports its limits, so one loop can check that
    // the lower limit is below the upper one and that the default lies between them.
    const struct { const char* key; Range range; } ranges[] = {
        {"exposeTime", &CameraInterface::exposureRange}, {"adjustPlus", &CameraInterface::gainRange},
        {"sharp", &CameraInterface::sharpnessRange}, {"contrast", &CameraInterface::contrastRange},
        {"gamma", &CameraInterface::gammaRange},
    };
    for (const auto& r : ranges) {
        int lo = -1, hi = -1;
        (cam->*r.range)(lo, hi);
        EXPECT_LT(lo, hi) << r.key;
        EXPECT_LE(lo, s[r.key].toInt()) << r.key;
        EXPECT_GE(hi, s[r.key].toInt()) << r.key;
    }
}

TEST_F(SimContract, LossSignalledFromAWorkerThreadArrivesQueuedInTheGuiThread)
{
    CameraInterface* cam = open(small());
    ASSERT_NE(cam, nullptr);
    // The emitting thread, seen through a direct connection (made first, so that it has run
    // before the queued call is posted).
    LossReceiver direct;
    ASSERT_TRUE(QObject::connect(cam, SIGNAL(sigCameraLost()), &direct, SLOT(onLost()), Qt::DirectConnection));
    LossReceiver view;
    // As the view connects: by the signal's text signature, automatic connection.
    ASSERT_TRUE(QObject::connect(cam, SIGNAL(sigCameraLost()), &view, SLOT(onLost())));

    grab(cam);
    EXPECT_EQ(control("lose 0"), "ok");
    // A queued slot runs only when its own thread handles events, so the count cannot rise by
    // itself; it has to be waited for.
    EXPECT_TRUE(mmtest::waitUntil([&] { return view.count == 1; }, 3000));
    EXPECT_EQ(view.thread, QThread::currentThread());
    EXPECT_EQ(view.count, 1);
    EXPECT_EQ(direct.count, 1);
    // Both receivers live in the test's thread. The direct one ran where the signal was emitted,
    // the other where it lives, and only the two together show that the call crossed threads.
    EXPECT_NE(direct.thread, QThread::currentThread()) << "the loss is signalled from a worker thread";

    // While lost: no new frame, the last one is still written.
    cam->handleLost();
    cam->manualUpdate();
    const Grab g = grab(cam);
    EXPECT_FALSE(g.fresh);
    EXPECT_TRUE(g.guardIntact);
}

TEST_F(SimContract, ReconnectFailsAsOftenAsToldThenBringsTheCameraBack)
{
    CameraInterface* cam = open(small({{"reconnectFailures", 2}}));
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(cam->reconnect()) << "a connected camera is connected";
    control("lose 0");
    // The scenario allows two failures: the first two attempts after the loss fail and the third
    // succeeds. The call before the loss used up none of them, since the camera was still
    // connected.
    EXPECT_FALSE(cam->reconnect());
    EXPECT_FALSE(cam->reconnect());
    EXPECT_TRUE(cam->reconnect());
    cam->manualUpdate();
    EXPECT_TRUE(grab(cam).fresh) << "frames flow again";

    EXPECT_EQ(control("fail-reconnect 0 forever"), "ok");
    control("lose 0");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(cam->reconnect()) << "attempt " << i;
    // Setting the number of failures to 0 ends the endless refusal, and the very next attempt
    // succeeds.
    EXPECT_EQ(control("fail-reconnect 0 0"), "ok");
    EXPECT_TRUE(cam->reconnect());
    QCoreApplication::processEvents();
}

TEST_F(SimContract, OpenFailureFromTheScenarioOrTheControlChannel)
{
    const QVector<_cameraInfo> found =
        list(QJsonObject{{"cameras", QJsonArray{small({{"failOpen", true}}), small()}}});
    // The number in the control commands is the camera's place: 0 is the one whose scenario
    // forbids opening, 1 the one that would open. The commands override the scenario in both
    // directions.
    ASSERT_EQ(found.size(), 2);
    CameraInterface* bad = make(found[0]);
    CameraInterface* good = make(found[1]);
    EXPECT_FALSE(bad->openCamera());
    EXPECT_EQ(control("fail-open 0 off"), "ok");
    EXPECT_TRUE(bad->openCamera());
    EXPECT_EQ(control("fail-open 1 on"), "ok");
    EXPECT_FALSE(good->openCamera());
}

TEST_F(SimContract, ARealCameraStreamsAndATriggeredOneWaitsForItsTrigger)
{
    const QVector<_cameraInfo> found =
        list(QJsonObject{{"typeFlags", 1}, {"cameras", QJsonArray{small({{"fps", 50}})}}});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(simRoot()->typeFlags(), 1);
    CameraInterface* cam = make(found[0]);
    EXPECT_EQ(cam->typeFlags(), 1);
    ASSERT_TRUE(cam->openCamera());
    cam->startGrab();
    // Takes the picture made at the start, so the wait that follows can end only with a frame that
    // came later.
    grab(cam);
    EXPECT_TRUE(mmtest::waitUntil([&] { return grab(cam).fresh; }, 2000)) << "a new frame without being asked";
    QThread::msleep(300);
    int fps = 0;
    cam->frameRate(&fps);
    // At 50 frames per second about 15 are made in 300 ms. The limits are wide, 3 to 60, because a
    // loaded machine may deliver fewer.
    EXPECT_GE(fps, 3) << "frames of the last second are counted";
    EXPECT_LE(fps, 60);

    cam->setTriggerMode(true);
    // A frame may have been under way when the mode changed. Three frame periods let it arrive and
    // the grab takes it, so anything fresh after the next 100 ms would have come without a
    // trigger. The stop further down is tested in the same way.
    QThread::msleep(60);
    grab(cam);
    QThread::msleep(100);
    EXPECT_FALSE(grab(cam).fresh) << "an externally triggered camera waits";
    EXPECT_EQ(control("next 0"), "ok");
    EXPECT_TRUE(grab(cam).fresh);

    cam->setTriggerMode(false);
    cam->stopGrab();
    QThread::msleep(60);
    grab(cam);
    QThread::msleep(100);
    EXPECT_FALSE(grab(cam).fresh) << "stopped";
    cam->closeCamera();
}

// A camera set to trigger mode before its acquisition starts, as the program sets it when it opens
// the camera, delivers its first frame at the first trigger: a frame at the start would be a
// picture the machine never asked for, the set of a cycle that never was. Free-running, the
// acquisition starts with the picture the camera sees.
TEST_F(SimContract, ATriggeredCameraDeliversNoFrameUntilItsFirstTrigger)
{
    struct Case {
        const char* name;
        const char* advance;      // "stream" or "manual"
        int trigger;              // 0 free-running, 1 sysUsage in the settings, 2 setTriggerMode
    };
    const Case cases[] = {
        {"streaming, trigger mode from the settings", "stream", 1},
        {"streaming, trigger mode set alone", "stream", 2},
        {"manual, trigger mode from the settings", "manual", 1},
        {"streaming, free-running", "stream", 0},
        {"manual, free-running", "manual", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<_cameraInfo> found =
            list(QJsonObject{{"typeFlags", 1}, {"cameras", QJsonArray{small({{"fps", 50}, {"advance", c.advance}})}}});
        ASSERT_EQ(found.size(), 1);
        // Each case's camera alone answers the control channel's camera 0.
        const std::unique_ptr<CameraInterface> owned(simRoot()->createCamera(found[0]));
        CameraInterface* cam = owned.get();
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(cam->openCamera());
        if (c.trigger == 1)
            cam->applySettings(QJsonObject{{"sysUsage", true}});
        else if (c.trigger == 2)
            cam->setTriggerMode(true);
        // The trigger mode has to be set before this call, because starting a free-running camera
        // delivers a picture at once, as the two cases with trigger 0 check.
        cam->startGrab();
        if (!c.trigger) {
            EXPECT_TRUE(grab(cam).fresh) << "a free-running camera starts with a picture";
            continue;
        }
        EXPECT_FALSE(grab(cam).fresh) << "a frame before any trigger";
        QThread::msleep(100);  // five stream periods: nothing comes by itself
        EXPECT_FALSE(grab(cam).fresh) << "a frame before any trigger";
        EXPECT_EQ(control("next 0"), "ok");
        EXPECT_TRUE(grab(cam).fresh) << "the trigger's frame";
        // One trigger gives one frame; a second grab finds nothing new.
        EXPECT_FALSE(grab(cam).fresh);
    }
}

// A hung stream (a camera that stays connected but delivers nothing new) as the control channel
// makes it: no new frame, and the picture it last made, whatever is selected meanwhile.
TEST_F(SimContract, AFrozenStreamDeliversNoNewFrameAndKeepsItsPicture)
{
    const QString dark = writeImage("dark.png", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(20)));
    const QString bright = writeImage("bright.png", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(220)));
    const QVector<_cameraInfo> found = list(QJsonObject{
        {"typeFlags", 1}, {"cameras", QJsonArray{QJsonObject{{"images", QJsonArray{dark, bright}}, {"fps", 50}}}}});
    ASSERT_EQ(found.size(), 1);
    CameraInterface* cam = make(found[0]);
    ASSERT_TRUE(cam->openCamera());
    cam->startGrab();
    ASSERT_TRUE(mmtest::waitUntil([&] { return grab(cam).fresh; }, 2000));
    EXPECT_EQ(control("freeze 0 on"), "ok");
    // The frame comes first and the camera second: picture 1, the bright one, of camera 0. The
    // command is accepted while the stream is frozen but must not show in the frames until it runs
    // again.
    EXPECT_EQ(control("select 1 0"), "ok");
    // Takes a frame that may have been made before the freeze, so the one read after the pause
    // shows the frozen state alone.
    grab(cam);
    QThread::msleep(100);  // five frames' time
    const Grab frozen = grab(cam);
    EXPECT_FALSE(frozen.fresh);
    EXPECT_EQ(uchar(frozen.frame.at(0)), 20) << "the hung camera still shows what it showed";
    EXPECT_EQ(control("freeze 0 off"), "ok");
    ASSERT_TRUE(mmtest::waitUntil([&] { return grab(cam).fresh; }, 2000));
    EXPECT_EQ(uchar(grab(cam).frame.at(0)), 220) << "and shows what is there once it streams again";
    cam->closeCamera();
}

TEST_F(SimContract, AThermalCameraReportsItsTemperature)
{
    CameraInterface* cam = open(small({{"typeFlags", 2}, {"temperature", 61}}));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->typeFlags() & CameraTypeThermal, CameraTypeThermal);
    QVariant result(0);
    // The two requests differ in detect and funcNO, yet both are answered with the camera's one
    // temperature: 61 from the scenario, then 75 from the control command.
    cam->getValue(QJsonObject{{"detect", 1}, {"funcNO", 3}}, &result, CameraValueRoiSet);
    EXPECT_EQ(result.toInt(), 61);
    control("temperature 0 75");
    cam->getValue(QJsonObject{{"detect", 0}, {"funcNO", 0}}, &result, CameraValueRoiSet);
    EXPECT_EQ(result.toInt(), 75);

    CameraInterface* plain = open(small());
    // Starts at 0, so a camera that is not thermal passes only if it leaves the caller's value at
    // zero.
    QVariant none(0);
    plain->getValue(QJsonObject{{"detect", 0}, {"funcNO", 0}}, &none, CameraValueRoiSet);
    EXPECT_EQ(none.toInt(), 0);
}

TEST_F(SimContract, LocalControlChannelStepsAndSelectsFrames)
{
    const QString sock = mmtest::programDir() + "/sim.sock";
    const QJsonObject cam = small({{"synthetic", QJsonObject{{"frames", 4}, {"shift", 8}}}});
    camtest::useScenario(QJsonObject{{"control", sock}, {"cameras", QJsonArray{cam}}});
    const QVector<_cameraInfo> found = simRoot()->findCameras();
    CameraInterface* c = make(found.at(0));
    ASSERT_TRUE(c->openCamera());
    c->startGrab();
    std::vector<QByteArray> frames;
    // Records all four frames as references. The fourth update wraps around, so the camera is back
    // at frame 0 when the control channel takes over.
    for (int k = 0; k < 4; ++k) {
        frames.push_back(grab(c).frame);
        c->manualUpdate();
    }

    QLocalSocket client;
    client.connectToServer(sock);
    ASSERT_TRUE(mmtest::waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }, 3000));
    // Sends one line and waits for one reply line. A missing answer becomes "(no reply)", which
    // matches none of the expected texts, so the check fails instead of hanging.
    auto ask = [&](const QByteArray& line) {
        client.write(line);
        client.flush();
        if (!mmtest::waitUntil([&] { return client.canReadLine(); }, 3000))
            return QByteArray("(no reply)");
        return client.readLine().trimmed();
    };
    // Takes the frame left by the last update, so the fresh one below can only come from the
    // select command.
    grab(c);
    EXPECT_EQ(ask("select 2 0\n"), "ok");
    Grab g = grab(c);
    EXPECT_TRUE(g.fresh);
    EXPECT_EQ(g.frame, frames[2]);
    EXPECT_EQ(ask("next\n"), "ok");
    EXPECT_EQ(grab(c).frame, frames[3]);
    // A stopped camera takes no picture when told to: "next" is refused, "select" changes only
    // what it sees.
    c->stopGrab();
    EXPECT_EQ(ask("next\n").left(5), "error");
    EXPECT_EQ(ask("select 1 0\n"), "ok");
    EXPECT_FALSE(grab(c).fresh);
    c->startGrab();
    EXPECT_EQ(ask("next\n"), "ok");
    g = grab(c);
    EXPECT_TRUE(g.fresh);
    EXPECT_EQ(g.frame, frames[2]) << "the frame after the one selected while stopped";
    // The scene has four frames, 0 to 3, so 9 is refused; likewise there is no camera 5 for "next"
    // and no command "explode".
    EXPECT_EQ(ask("select 9 0\n").left(5), "error");
    EXPECT_EQ(ask("next 5\n").left(5), "error");
    EXPECT_EQ(ask("explode\n").left(5), "error");
    EXPECT_TRUE(ask("cameras\n").startsWith("ok [{"));

    // A client that closes its side right after its line, as `echo "select 1 0" | socat - ...`
    // does, still gets its answer.
    {
        // A plain socket is used because it can be closed for writing alone, after which the reply
        // can still be read.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The structure was zeroed and one byte less than the field is copied, so the path ends
        // with a NUL even if it is cut.
        std::strncpy(addr.sun_path, QFile::encodeName(sock).constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::write(fd, "select 1 0\n", 11), 11);
        ::shutdown(fd, SHUT_WR);
        QByteArray reply;
        bool ended = false;
        mmtest::waitUntil([&] {
            char buf[256];
            // MSG_DONTWAIT returns at once when nothing has arrived, so the wait can go on polling
            // up to its time limit. A result of 0 means that the other side has closed, and -1
            // only that there is nothing to read yet.
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                reply.append(buf, int(n));
            ended = n == 0;
            return ended;
        }, 3000);
        ::close(fd);
        EXPECT_EQ(reply.trimmed(), "ok");
        EXPECT_TRUE(ended) << "the channel kept the connection after the client's end";
    }

    // A line without end longer than the channel takes closes the connection.
    client.write(QByteArray(1000, 'x'));
    // 1000 bytes without a newline never form a command, so the channel must not go on collecting
    // them; the client sees this as a disconnect.
    client.flush();
    EXPECT_TRUE(mmtest::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, 3000));
}

TEST_F(SimContract, ControlChannelTakesOverAStaleSocketButNoOtherFile)
{
    // A socket file left behind by a run that died.
    const QString stale = mmtest::programDir() + "/stale.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, QFile::encodeName(stale).constData(), sizeof addr.sun_path - 1);
        // bind creates the socket file, and closing the descriptor does not remove it. What
        // remains is a file that nobody listens on, and the channel has to replace it before it
        // can listen there.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    camtest::useScenario(QJsonObject{{"control", stale}, {"cameras", QJsonArray{small()}}});
    simRoot()->findCameras();
    QLocalSocket client;
    client.connectToServer(stale);
    EXPECT_TRUE(mmtest::waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }, 3000));
    client.abort();

    // A scenario naming an ordinary file as its channel does not get to delete it.
    const QString precious = mmtest::writeFile("precious.txt", "keep me");
    camtest::LogCapture log;
    camtest::useScenario(QJsonObject{{"control", precious}, {"cameras", QJsonArray{small()}}});
    // The camera is still listed: a channel that cannot be opened costs the remote control, not
    // the cameras.
    EXPECT_EQ(simRoot()->findCameras().size(), 1);
    EXPECT_EQ(mmtest::readFile(precious), "keep me");
    EXPECT_TRUE(log.contains("is not a socket"));
}

#include "simcamera_contract_test.moc"
