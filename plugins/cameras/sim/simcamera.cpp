/*
 * Plays a camera from prepared pictures: opening loads them, and grabFrame copies the current one
 * out and tells whether it is new. Frames are not queued; m_sequence counts those made and
 * m_delivered holds the count at the last grab, so comparing the two gives freshness. The stream
 * thread, startGrab, step and select make frames through produceLocked, under m_mutex.
 * m_streamMutex guards the stop flag and, where both are held, is taken before m_mutex. record
 * locks m_mutex itself, so it must be called before the caller locks it.
 */
#include "simcamera.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <opencv2/core.hpp>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

SimCamera::SimCamera(const SimCameraConfig& config, const QString& pluginName, QObject* parent)
    : CameraInterface(parent)
    , m_config(config)
    , m_pluginName(pluginName)
    , m_failOpen(config.failOpen)
    , m_reconnectFailures(config.reconnectFailures)
    , m_temperature(config.temperature)
{
}

// Both threads capture this, so they have to end before the members go; destroying a joinable
// std::thread would also terminate the program.
SimCamera::~SimCamera()
{
    stopStream();
    if (m_loser.joinable())
        m_loser.join();
}

void SimCamera::record(const QString& call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_calls.size() >= 10000)
        m_calls.removeFirst();
    m_calls << call;
}

bool SimCamera::openCamera()
{
    record(QStringLiteral("openCamera"));
    std::unique_lock<std::mutex> lock(m_mutex);
    // Tested before the check for an open camera, so with the switch set an open camera also
    // answers false, yet stays open with its frames and counters.
    if (m_failOpen)
        return false;
    if (m_opened)
        return true;
    const bool colour = m_requestColour && m_config.colour;
    QString error;
    // The pictures are prepared without m_mutex, so status and the setters need not wait. m_config
    // is const and colour was read beforehand.
    lock.unlock();
    std::vector<cv::Mat> frames = prepareFrames(m_config, colour, &error);
    lock.lock();
    if (frames.empty()) {
        qWarning().noquote() << "simulated camera" << m_config.serial << "does not open:" << error;
        return false;
    }
    // Reached only with at least one picture, which step relies on for its modulo. A failed
    // opening leaves the earlier pictures in place.
    m_frames = std::move(frames);
    m_colour = colour;
    m_width = m_frames.front().cols;
    m_height = m_frames.front().rows;
    m_opened = m_everOpened = true;
    m_connected = true;
    m_current = 0;
    m_sequence = m_delivered = 0;
    m_madeAt.clear();
    // Released first to keep the lock order of streamLoop, which takes m_streamMutex and then
    // m_mutex.
    lock.unlock();

    if (m_config.stream) {
        std::lock_guard<std::mutex> g(m_streamMutex);
        m_streamStop = false;
        m_stream = std::thread([this] { streamLoop(); });
    }
    return true;
}

void SimCamera::closeCamera()
{
    record(QStringLiteral("closeCamera"));
    // Has to come before m_mutex is taken: the thread locks it in its loop, so joining with it
    // held could wait forever. The pictures stay, so grabFrame can still copy after closing.
    stopStream();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_opened = false;
    m_grabbing = false;
}

// Does no harm without a running thread, as joinable() is then false. The flag is set under
// m_streamMutex so that the thread cannot miss it between testing it and going to sleep.
void SimCamera::stopStream()
{
    {
        std::lock_guard<std::mutex> g(m_streamMutex);
        m_streamStop = true;
    }
    m_streamWake.notify_all();
    if (m_stream.joinable())
        m_stream.join();
}

void SimCamera::streamLoop()
{
    const auto period = std::chrono::microseconds(1000000 / m_config.fps);
    std::unique_lock<std::mutex> g(m_streamMutex);
    // wait_for returns the flag: false when the period ran out, which runs the body, and true on
    // stop, which ends the loop without waiting out the period.
    while (!m_streamWake.wait_for(g, period, [this] { return m_streamStop; })) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_grabbing && m_connected && !m_external)
            produceLocked();
    }
}

void SimCamera::produceLocked()
{
    if (m_frozen)
        return;  // a hung stream makes nothing
    ++m_sequence;
    const qint64 t = nowMs();
    m_madeAt.push_back(t);
    // A frame exactly 1000 ms old is dropped: at t = 5000 the one from 4000 goes and the one from
    // 4001 stays. The size of the deque is therefore the frame rate.
    while (!m_madeAt.empty() && m_madeAt.front() <= t - 1000)
        m_madeAt.pop_front();
}

void SimCamera::startGrab()
{
    record(QStringLiteral("startGrab"));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_opened)
        return;
    // m_sequence is zero only until the first frame after opening, so stopping and starting again
    // later makes no extra picture.
    m_grabbing = true;
    // A free-running camera starts with the picture it sees; a triggered one takes none until
    // the machine triggers it.
    if (m_sequence == 0 && m_connected && !m_external)
        produceLocked();
}

void SimCamera::stopGrab()
{
    record(QStringLiteral("stopGrab"));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_grabbing = false;
}

void SimCamera::handleLost()
{
    record(QStringLiteral("handleLost"));
}

bool SimCamera::reconnect()
{
    record(QStringLiteral("reconnect"));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_connected)
        return true;
    // A negative count is left as it is, so the failures go on until it is changed. With 2 set,
    // two calls fail and the third connects.
    if (m_reconnectFailures < 0)
        return false;
    if (m_reconnectFailures > 0) {
        --m_reconnectFailures;
        return false;
    }
    m_connected = true;
    return true;
}

void SimCamera::applySettings(QJsonObject settings)
{
    record(QStringLiteral("applySettings ")
           + QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settings = settings;
    // Each value falls back to the current one, so a key that is missing or of another JSON type
    // changes nothing.
    m_exposure = settings.value(QStringLiteral("exposetime")).toInt(m_exposure);
    m_gain = settings.value(QStringLiteral("gain")).toInt(m_gain);
    m_contrast = settings.value(QStringLiteral("contrast")).toInt(m_contrast);
    m_sharpness = settings.value(QStringLiteral("sharp")).toInt(m_sharpness);
    m_gamma = settings.value(QStringLiteral("gammma")).toInt(m_gamma);
    m_speed = settings.value(QStringLiteral("speed")).toInt(m_speed);
    m_wdr = settings.value(QStringLiteral("WDR")).toBool(m_wdr);
    m_hMirror = settings.value(QStringLiteral("HMirror")).toBool(m_hMirror);
    m_vMirror = settings.value(QStringLiteral("VMirror")).toBool(m_vMirror);
    m_external = settings.value(QStringLiteral("sysUsage")).toBool(m_external);
}

#define MM_SIM_SETTER(name, member, type)                                  \
    void SimCamera::name(type value)                                       \
    {                                                                      \
        record(QStringLiteral(#name " %1").arg(value));                    \
        std::unique_lock<std::mutex> lock(m_mutex);                                       \
        member = value;                                                    \
    }
MM_SIM_SETTER(setExposure, m_exposure, int)
MM_SIM_SETTER(setGain, m_gain, int)
MM_SIM_SETTER(setSharpness, m_sharpness, int)
MM_SIM_SETTER(setContrast, m_contrast, int)
MM_SIM_SETTER(setGamma, m_gamma, int)
MM_SIM_SETTER(setSpeed, m_speed, int)
MM_SIM_SETTER(setWdr, m_wdr, bool)
MM_SIM_SETTER(setHorizontalMirror, m_hMirror, bool)
MM_SIM_SETTER(setVerticalMirror, m_vMirror, bool)
MM_SIM_SETTER(setTriggerMode, m_external, bool)
#undef MM_SIM_SETTER

#define SIM_RANGE(name, which)                               \
    void SimCamera::name(int& min, int& max)                 \
    {                                                        \
        min = m_config.ranges[SimCameraConfig::which][0];    \
        max = m_config.ranges[SimCameraConfig::which][1];    \
    }
SIM_RANGE(exposureRange, Exposure)
SIM_RANGE(gainRange, Gain)
SIM_RANGE(sharpnessRange, Sharpness)
SIM_RANGE(contrastRange, Contrast)
SIM_RANGE(gammaRange, Gamma)
#undef SIM_RANGE

void SimCamera::whiteBalanceOnce()
{
    record(QStringLiteral("whiteBalanceOnce"));
}

// Takes effect at the next real opening, and only if the configuration allows colour too; until
// then isColor reports the mode of the present pictures.
void SimCamera::setColorMode(bool colour)
{
    record(QStringLiteral("setColorMode %1").arg(colour));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requestColour = colour;
}

bool SimCamera::isColor()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_colour;
}

void SimCamera::setValue(QVariant value, int key)
{
    if (key == CameraValueRoiSet) {
        CammerSingleton* set = value.value<CammerSingleton*>();
        // The pointer is logged in hexadecimal, as status shows it, and just kept: this class
        // neither reads through it nor deletes it.
        record(QStringLiteral("setValue %1 %2").arg(key).arg(quintptr(set), 0, 16));
        std::unique_lock<std::mutex> lock(m_mutex);
        m_roiSet = set;
        return;
    }
    record(QStringLiteral("setValue %1 %2").arg(key).arg(value.toDouble()));
}

void SimCamera::getValue(QVariant query, QVariant* result, int key)
{
    record(QStringLiteral("getValue %1 ").arg(key)
           + QString::fromUtf8(QJsonDocument(query.toJsonObject()).toJson(QJsonDocument::Compact)));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (result && key == CameraValueRoiSet && (m_config.typeFlags & CameraTypeThermal))
        *result = m_temperature;
}

void SimCamera::frameRate(int* fps)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const qint64 t = nowMs();
    // Pruned here too: once frames stop coming, produceLocked no longer does it, and the rate
    // would stay at its last value instead of falling to 0.
    while (!m_madeAt.empty() && m_madeAt.front() <= t - 1000)
        m_madeAt.pop_front();
    if (fps)
        *fps = int(m_madeAt.size());
}

void SimCamera::manualUpdate()
{
    record(QStringLiteral("manualUpdate"));
    step();
}

bool SimCamera::step()
{
    // A camera whose acquisition is stopped takes no picture.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_opened || !m_connected || !m_grabbing)
        return false;
    // An open camera has at least one picture, so the modulo is never by zero; with 3 pictures the
    // order is 0, 1, 2, 0. While frozen, the position still moves and step returns true, but no
    // frame is made.
    m_current = (m_current + 1) % int(m_frames.size());
    produceLocked();
    return true;
}

bool SimCamera::select(int frame)
{
    // What the camera sees changes; a picture of it comes only while acquisition runs.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_opened || !m_connected || frame < 0 || frame >= int(m_frames.size()))
        return false;
    m_current = frame;
    if (m_grabbing)
        produceLocked();
    return true;
}

void SimCamera::imageSize(int& width, int& height)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    width = m_width;
    height = m_height;
}

QString SimCamera::pluginName()
{
    return m_pluginName;
}

bool SimCamera::grabFrame(uchar* buffer)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_everOpened || !buffer || m_frames.empty())
        return false;  // never opened: no frame size was ever given out
    // The same size whatever happens later: the caller sized its buffer from imageSize.
    const cv::Mat& frame = m_frames[size_t(m_frozen ? m_frozenFrame : m_current)];
    // Wraps the caller's memory with rows packed without padding, so it must hold width * height *
    // bytes per pixel. Size and type already match, so flip and copyTo write into it rather than
    // allocate.
    cv::Mat out(frame.rows, frame.cols, frame.type(), buffer);
    if (m_hMirror || m_vMirror)
        cv::flip(frame, out, m_hMirror && m_vMirror ? -1 : (m_hMirror ? 1 : 0));
    else
        frame.copyTo(out);
    // Frames made since the last grab count once: with 5 made and 3 delivered this call returns
    // true, and the next one false unless another frame came. The buffer is filled even when the
    // result is false, and a grab on a lost camera uses up the pending frames.
    const bool fresh = m_opened && m_connected && m_sequence > m_delivered;
    m_delivered = m_sequence;
    return fresh;
}

void SimCamera::defaultSettings(QJsonObject* settings, int cameraIndex)
{
    // The call log keeps what the program sent.
    record(QStringLiteral("defaultSettings %1 ").arg(cameraIndex)
           + QString::fromUtf8(QJsonDocument(settings ? *settings : QJsonObject()).toJson(QJsonDocument::Compact)));
    if (!settings)
        return;
    // Configured defaults replace the whole object; the built-in ones below are inserted, so other
    // keys the caller passed stay.
    if (m_config.hasDefaults) {
        *settings = m_config.defaults;
        return;
    }
    settings->insert(QStringLiteral("exposeTime"), 30);
    settings->insert(QStringLiteral("adjustPlus"), 32);
    settings->insert(QStringLiteral("sharp"), 0);
    settings->insert(QStringLiteral("contrast"), 50);
    settings->insert(QStringLiteral("gamma"), 70);
    settings->insert(QStringLiteral("isHMirror"), 0);
    settings->insert(QStringLiteral("isVMirror"), 0);
    settings->insert(QStringLiteral("speed"), 12);
    settings->insert(QStringLiteral("sysUsage"), 0);
    settings->insert(QStringLiteral("isWDR"), 0);
}

int SimCamera::typeFlags()
{
    return m_config.typeFlags;
}

void SimCamera::setFailOpen(bool fail)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_failOpen = fail;
}

void SimCamera::setFrozen(bool frozen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only the change to frozen notes the picture, so freezing again after a select keeps the
    // first one.
    if (frozen && !m_frozen)
        m_frozenFrame = m_current;
    m_frozen = frozen;
}

void SimCamera::setReconnectFailures(int n)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reconnectFailures = n;
}

void SimCamera::setTemperature(int t)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_temperature = t;
}

void SimCamera::loseFromWorker()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_connected = false;
    }
    // Assigning to a joinable std::thread terminates the program, so an earlier one is joined
    // first. m_mutex is already released, so a slot run directly by that thread can still use the
    // camera and finish.
    if (m_loser.joinable())
        m_loser.join();
    m_loser = std::thread([this] { emit sigCameraLost(); });
}

QJsonObject SimCamera::status() const
{
    // One lock for the whole object, so the values belong to the same moment.
    std::unique_lock<std::mutex> lock(m_mutex);
    return QJsonObject{
        {"camera", m_config.index},
        {"serial", QString::fromUtf8(m_config.serial)},
        {"opened", m_opened},
        {"grabbing", m_grabbing},
        {"connected", m_connected},
        {"colour", m_colour},
        {"width", m_width},
        {"height", m_height},
        {"frame", m_current},
        {"frames", int(m_frames.size())},
        {"made", double(m_sequence)},
        {"delivered", double(m_delivered)},
        {"external", m_external},
        {"frozen", m_frozen},
        {"hMirror", m_hMirror},
        {"vMirror", m_vMirror},
        {"exposure", m_exposure},
        {"gain", m_gain},
        {"sharpness", m_sharpness},
        {"contrast", m_contrast},
        {"gamma", m_gamma},
        {"speed", m_speed},
        {"wdr", m_wdr},
        {"roiSet", QString::number(quintptr(m_roiSet), 16)},
        {"settings", m_settings},
    };
}

QStringList SimCamera::calls() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_calls;
}

void SimCamera::clearCalls()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.clear();
}
