/*
 * Turns a JSON camera scenario into camera configurations, and one configuration into its frames.
 * SimScenario::load picks the source and hands the parsed object to SimScenario::fromJson, which
 * builds one configuration per array entry; prepareFrames later decodes the listed pictures or
 * draws the synthetic scene, and toFormat brings both to one pixel layout. No state is kept
 * between calls. A setting that is missing or of the wrong type mostly falls back to a default,
 * while an unreadable scenario or picture is reported through an error text.
 */
#include "simscenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <opencv2/imgproc.hpp>

namespace {

// The defaults serve synthetic frames only. kMaxSide bounds the sizes given in the scenario, not a
// size taken over from a picture file.
const int kDefaultWidth = 1280;
const int kDefaultHeight = 1024;
const int kMaxSide = 8192;

QString resolve(const QString& path, const QString& baseDir)
{
    return QFileInfo(path).isAbsolute() ? path : QDir(baseDir).absoluteFilePath(path);
}

// An entry that is not an object arrives here as an empty one and becomes a default camera, so a
// camera's index stays its position in the array.
SimCameraConfig cameraFromJson(const QJsonObject& o, int index, int pluginFlags, const QString& baseDir)
{
    SimCameraConfig c;
    c.index = index;
    // Index 3 gives "SIMCAM03"; the padding is a minimum, so index 100 gives "SIMCAM100".
    c.serial = o.contains(QStringLiteral("serial"))
        ? o.value(QStringLiteral("serial")).toString().toUtf8()
        : QStringLiteral("SIMCAM%1").arg(index, 2, 10, QLatin1Char('0')).toUtf8();
    c.colour = o.value(QStringLiteral("colour")).toBool();
    // 0 means that the source decides, and negative values end there too: -5 becomes 0, 10000
    // becomes 8192.
    c.width = std::clamp(o.value(QStringLiteral("width")).toInt(0), 0, kMaxSide);
    c.height = std::clamp(o.value(QStringLiteral("height")).toInt(0), 0, kMaxSide);
    for (const QJsonValue& v : o.value(QStringLiteral("images")).toArray())
        c.images << resolve(v.toString(), baseDir);
    // Folder pictures follow those listed under "images". They sort as text, so "f10.png" comes
    // before "f2.png"; number the files with leading zeros.
    if (o.contains(QStringLiteral("folder"))) {
        QDir dir(resolve(o.value(QStringLiteral("folder")).toString(), baseDir));
        const QStringList names = dir.entryList({"*.bmp", "*.png", "*.jpg", "*.jpeg", "*.BMP", "*.PNG", "*.JPG"},
                                                QDir::Files, QDir::Name);
        for (const QString& n : names)
            c.images << dir.absoluteFilePath(n);
        if (names.isEmpty())
            c.images << dir.absolutePath();  // opening fails and says why
    }
    c.synthetic = SimSceneSetup::fromJson(o.value(QStringLiteral("synthetic")).toObject());
    c.typeFlags = o.value(QStringLiteral("typeFlags")).toInt(pluginFlags);
    const QString advance = o.value(QStringLiteral("advance")).toString();
    // Without "advance", any non-zero flags stream, a thermal camera (2) included. When it is
    // given, only the exact word "stream" streams; any other text means manual.
    c.stream = advance.isEmpty() ? c.typeFlags != 0 : advance == QLatin1String("stream");
    // The lower bound keeps 1/fps defined; the frame period stays between 5 ms and 1 s.
    c.fps = std::clamp(o.value(QStringLiteral("fps")).toInt(10), 1, 200);
    c.failOpen = o.value(QStringLiteral("failOpen")).toBool();
    c.reconnectFailures = o.value(QStringLiteral("reconnectFailures")).toInt(0);
    c.temperature = o.value(QStringLiteral("temperature")).toInt(25);
    // Kept apart from the object itself because an empty "defaults" object is a valid answer
    // without keys, which differs from having no "defaults" at all.
    c.hasDefaults = o.value(QStringLiteral("defaults")).isObject();
    c.defaults = o.value(QStringLiteral("defaults")).toObject();
    const QJsonObject ranges = o.value(QStringLiteral("ranges")).toObject();
    // The order must match SimCameraConfig::Range, whose values index the same rows.
    const char* rangeKeys[5] = {"exposure", "gain", "sharpness", "contrast", "gamma"};
    for (int k = 0; k < 5; ++k) {
        const QJsonArray r = ranges.value(QLatin1String(rangeKeys[k])).toArray();
        // Anything but a pair of numbers leaves the built-in range of that setting in place.
        if (r.size() == 2 && r.at(0).isDouble() && r.at(1).isDouble()) {
            c.ranges[k][0] = r.at(0).toInt();
            c.ranges[k][1] = r.at(1).toInt();
        }
    }
    return c;
}

// A picture file as 8-bit BGR, as OpenCV's own reading in colour gives it: a grey picture in three
// equal channels, alpha dropped (not blended), a JPEG turned as its EXIF orientation says. Qt's
// decoders read it: the camera loads no further image library into the program. Empty when the
// file does not decode.
cv::Mat readBgr(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        return {};
    // Non-premultiplied 32-bit: the colour channels as stored, the alpha byte beside them.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // This header borrows the QImage's pixels, so img must stay alive and unchanged until the
    // conversion below has copied them. On a little-endian machine ARGB32 lies in memory as blue,
    // green, red, alpha, which is OpenCV's BGRA; the line length is passed because Qt may pad
    // rows.
    const cv::Mat bgra(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// Gives BGRA for colour, else one grey channel. Each branch fills a newly allocated matrix, so the
// result is continuous and shares no pixels with the input.
cv::Mat toFormat(const cv::Mat& bgrOrGrey, bool colour, cv::Size size)
{
    cv::Mat src = bgrOrGrey;
    // The picture is stretched to the size without keeping its proportions: 1000 x 500 asked for
    // as 640 x 480 comes out squeezed sideways.
    if (src.size() != size) {
        cv::Mat resized;
        cv::resize(src, resized, size, 0, 0, cv::INTER_AREA);
        src = resized;
    }
    cv::Mat out;
    if (colour)
        cv::cvtColor(src, out, src.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
    else if (src.channels() == 3)
        cv::cvtColor(src, out, cv::COLOR_BGR2GRAY);
    else
        out = src.clone();
    return out;
}

} // namespace

SimScenario SimScenario::fromJson(const QJsonObject& root, const QString& baseDir)
{
    SimScenario s;
    if (root.contains(QStringLiteral("pluginName")))
        s.pluginName = root.value(QStringLiteral("pluginName")).toString();
    // Read before the cameras, which take it as their own default.
    s.typeFlags = root.value(QStringLiteral("typeFlags")).toInt(0);
    s.control = root.value(QStringLiteral("control")).toString();
    // A slash marks a path, resolved against baseDir: "run/sim.sock" becomes a file below it,
    // while "simcam" stays a plain name.
    if (!s.control.isEmpty() && s.control.contains(QLatin1Char('/')))
        s.control = resolve(s.control, baseDir);
    const QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
    for (int i = 0; i < cams.size(); ++i)
        s.cameras << cameraFromJson(cams.at(i).toObject(), i, s.typeFlags, baseDir);
    return s;
}

SimScenario SimScenario::load()
{
    const QString path = qEnvironmentVariable("MM_SIM_CAMERAS");
    // Unset and empty count alike: a single empty camera object yields one camera with every
    // default.
    if (path.isEmpty())
        return fromJson(QJsonObject{{"cameras", QJsonArray{QJsonObject{}}}}, QDir::currentPath());

    SimScenario failed;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        failed.error = QStringLiteral("cannot read the camera scenario %1").arg(path);
        return failed;
    }
    QJsonParseError err;
    // At most 4 MiB are read; JSON cut off at that point does not parse and ends in the error
    // below.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(4 << 20), &err);
    if (!doc.isObject()) {
        failed.error = QStringLiteral("camera scenario %1: %2").arg(path, err.errorString());
        return failed;
    }
    // Relative paths count from the scenario file's folder, not from the working directory.
    return fromJson(doc.object(), QFileInfo(path).absolutePath());
}

// All or nothing: one unreadable picture discards the frames already made. *error is written only
// then and not cleared on success, and it must be a valid pointer when pictures are listed.
std::vector<cv::Mat> prepareFrames(const SimCameraConfig& config, bool colour, QString* error)
{
    std::vector<cv::Mat> frames;
    if (config.images.isEmpty()) {
        // Each side falls back on its own: a width of 640 without a height gives 640 x 1024.
        const cv::Size size(config.width > 0 ? config.width : kDefaultWidth,
                            config.height > 0 ? config.height : kDefaultHeight);
        for (int k = 0; k < int(config.synthetic.frames.size()); ++k)
            frames.push_back(toFormat(renderSimFrame(config.synthetic, k, size, colour), colour, size));
        return frames;
    }

    cv::Size size(config.width, config.height);
    for (const QString& path : config.images) {
        const cv::Mat img = readBgr(path);
        if (img.empty()) {
            *error = QStringLiteral("cannot read image %1").arg(path);
            return {};
        }
        // Unlike the synthetic case, one missing side gives up both: width 640 without a height,
        // and a first picture of 1920 x 1080, make every frame 1920 x 1080.
        if (size.width <= 0 || size.height <= 0)
            size = img.size();  // the first image sets the size of the whole sequence
        frames.push_back(toFormat(img, colour, size));
    }
    return frames;
}
