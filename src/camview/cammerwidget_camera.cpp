// The camera view's camera control: opening, acquisition, image settings and frame pulls.
#include "camview/cammerwidget.h"
#include "camview/cammerwidget_livepicture.h"
#include "camview/viewpaint.h"

#include "core/globals.h"
#include "engine/camerainterface.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QJsonObject>
#include <climits>
#include <cstring>

// Drives one camera through a CameraInterface for the view. CameraOpen settles the frame geometry
// and pushes the stored settings, CameraStart and CameraStop bracket acquisition, and UpdateImage
// pulls frames into the raw buffer and from there into the displayed one. The image setters read
// the parameter set being edited and reach the camera only while it is open. Painting goes through
// a picture made off the GUI thread where possible, which reports back by a posted event. This
// map, keyed by plug-in name, supplies the factories CreateCamera uses.
QMap<QString, CameraInterface*> cameraInterfaceMap;

namespace {

// The serial number field read up to its NUL or its end: a plug-in may fill all of it.
QString boundedText(const char* field, size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    return QString::fromUtf8(field, nul ? int(static_cast<const char*>(nul) - field) : int(size));
}

// The view's camera entry of a per-camera setting in the settings source; false when nothing
// is to reach the camera (not open, no parameter set).
bool sourceValue(const CammerWidget& view, int (WizardPara::*field)[8], int& value)
{
    // On false, value stays unwritten, so callers declare it uninitialised and read it only after
    // true. The member pointer lets one check serve every setting held as an array of eight, one
    // entry per camera.
    const WizardPara* p = CammerWidget::settingsSource();
    if (!view.opened || !p || view.cameraIndex < 0 || view.cameraIndex >= 8)
        return false;
    value = (p->*field)[view.cameraIndex];
    return true;
}

} // namespace

// While the parameter dialog is visible the setters follow its backup set, so edits show on the
// camera before they reach the live set. Without a backup set the live one is used; the result can
// still be null.
WizardPara* CammerWidget::settingsSource()
{
    const bool dialogShown = gpWin && gpWin->paraWidget && gpWin->paraWidget->isVisible();
    return dialogShown && gpWParaBak ? gpWParaBak : gpWPara;
}

void CammerWidget::CameraOpen()
{
    if (camera) {
        // The colour wish goes in before opening; afterwards isColor is read back, because the
        // camera's answer decides the bytes per pixel.
        camera->setColorMode(isColor);
        opened = camera->openCamera();
    }
    if (opened) {
        isColor = camera->isColor();
        int w = 0, h = 0;
        camera->imageSize(w, h);
        // A frame the buffers cannot hold is a camera that did not open.
        const long long bytes = (long long)w * h * (isColor ? 4 : 1);
        // The product is formed in 64 bits so that it cannot wrap before this test: 30000 x 20000
        // in colour is 2,400,000,000 bytes, above INT_MAX, and is refused.
        if (w <= 0 || h <= 0 || bytes > INT_MAX) {
            qWarning() << "camera" << cameraIndex << "reports a frame of" << w << "x" << h;
            // The camera did open, so it has to be closed again before the view counts it as not
            // open.
            camera->closeCamera();
            opened = false;
        } else {
            imageWidth = w;
            imageHeight = h;
            pixelCount = w * h;
            // Screen pixels per frame pixel: a frame 1280 wide shown 640 wide gives 0.5. The axes
            // scale separately, so the aspect ratio may change.
            viewScaleX = screenScaleX = float(gShowW) / float(w);
            viewScaleY = screenScaleY = float(gShowH) / float(h);
            bufferBytes = int(bytes);
            initSetting();
        }
    }
    if (!opened) {
        qInfo().noquote() << "camera open fail" << "camera NO " << cameraIndex << "camera SN"
                          << boundedText(serialNumber, sizeof serialNumber);
    }
}

void CammerWidget::CameraClose()
{
    if (!opened)
        return;
    camera->closeCamera();
    opened = false;
}

bool CammerWidget::CameraStart()
{
    if (!opened)
        return false;
    camera->startGrab();
    return true;
}

void CammerWidget::CameraStop()
{
    if (opened)
        camera->stopGrab();
}

// Sends the live set in one object, even while the dialog is shown. Its keys differ from those of
// RestoreDefaultSettings ("gain" here, "adjustPlus" there), so the two objects are not
// interchangeable.
void CammerWidget::initSetting()
{
    const WizardPara* p = gpWPara;
    const int c = cameraIndex;
    if (!camera || !p || c < 0 || c >= 8)
        return;
    QJsonObject s;
    s.insert(QStringLiteral("exposetime"), p->exposeTime[c]);
    s.insert(QStringLiteral("gain"), p->adjustPlus[c]);
    s.insert(QStringLiteral("contrast"), p->contrast[c]);
    s.insert(QStringLiteral("sharp"), p->sharp[c]);
    s.insert(QStringLiteral("gammma"), p->gamma[c]);
    s.insert(QStringLiteral("saturation"), p->saturation[c]);
    s.insert(QStringLiteral("ThreeDNoise"), p->noise3D[c]);
    s.insert(QStringLiteral("TwoDNoise"), p->noise2D[c]);
    s.insert(QStringLiteral("WDR"), p->autoWDR != 0);
    s.insert(QStringLiteral("VMirror"), p->vMirror[c] != 0);
    s.insert(QStringLiteral("HMirror"), p->hMirror[c] != 0);
    s.insert(QStringLiteral("sysUsage"), p->externalTrig != 0);
    s.insert(QStringLiteral("speed"), p->cameraSpeed);
    camera->applySettings(s);
}

// Results land in the backup set only; the live set is untouched. The camera needs to exist but is
// not required to be open.
void CammerWidget::RestoreDefaultSettings()
{
    WizardPara* p = gpWParaBak;
    const int c = cameraIndex;
    if (!camera || !p || c < 0 || c >= 8)
        return;
    QJsonObject s;
    s.insert(QStringLiteral("exposeTime"), p->exposeTime[c]);
    s.insert(QStringLiteral("adjustPlus"), p->adjustPlus[c]);
    s.insert(QStringLiteral("sharp"), p->sharp[c]);
    s.insert(QStringLiteral("contrast"), p->contrast[c]);
    s.insert(QStringLiteral("gamma"), p->gamma[c]);
    s.insert(QStringLiteral("isHMirror"), p->hMirror[c]);
    s.insert(QStringLiteral("isVMirror"), p->vMirror[c]);
    s.insert(QStringLiteral("speed"), p->cameraSpeed);
    s.insert(QStringLiteral("sysUsage"), p->externalTrig);
    s.insert(QStringLiteral("isWDR"), p->autoWDR);
    // The same object carries the current values in and the defaults out, hence the pointer.
    camera->defaultSettings(&s, c);
    // A key the camera left out, or answered with something else than a number, stores 0.
    auto number = [&s](const char* key) {
        const QJsonValue v = s.value(QLatin1String(key));
        // Fractions are cut off, not rounded: 12.9 stores 12.
        return v.isDouble() ? int(v.toDouble()) : 0;
    };
    p->exposeTime[c] = number("exposeTime");
    p->adjustPlus[c] = number("adjustPlus");
    p->sharp[c] = number("sharp");
    p->contrast[c] = number("contrast");
    p->gamma[c] = number("gamma");
    // Speed is a single value shared by the cameras, unlike the entries above. Mirrors, trigger
    // and WDR are sent but not read back, so they keep their values.
    p->cameraSpeed = number("speed");
}

void CammerWidget::HotCameraUpdateROI()
{
    if (camera)
        camera->setValue(QVariant::fromValue(runParams), CameraValueRoiSet);
}

// Returns whether this pass brought a new frame, not whether anything was painted. The raw buffer
// must already be allocated, as the camera writes straight into its memory.
bool CammerWidget::UpdateImage()
{
    if (!camera || rawBuffer.empty())
        return false;
    const bool fresh = camera->grabFrame(rawBuffer.data);
    if (fresh) {
        ++frameCount;
        if (cameraConnected) {
            // Remembers the loss count as of this frame, so later losses can be told from earlier
            // ones.
            frameLossMark = lossCount;
            lastFrameMs = Clock::monotonicMs();
        }
    }
    const WizardPara* p = gpWPara;
    const bool editorShowsLive = gSource == -1 || gSource == 1;
    const bool external = p && p->externalTrig != 0;
    const bool frozenOnNg = p && p->freezeAfterAlarm != 0 && gpWin && gpWin->resultState == 2;
    // With an external trigger, or while a result state of 2 is being held, the displayed buffer
    // keeps its last picture although frames are still pulled and counted.
    if (editorShowsLive && !external && !frozenOnNg) {
        rawBuffer.copyTo(displayBuffer);
        // The view is painted for each new frame, once its picture is made beside the GUI thread
        // (which asks for the paint) or at once where it cannot be; a pass that brought none (a
        // trigger's pass between two frames) asks for a paint only once the last one is
        // kLiveRefreshMs old, for what it shows without a frame (a countdown, a picture's age) and
        // for a picture not made by then.
        const qint64 now = Clock::monotonicMs();
        // Empty on purpose: the frame was handed over and customEvent will ask for the paint. The
        // order of the test matters, as a pass without a new frame must not hand the old one over
        // again.
        if (fresh && handLivePicture()) {
        } else if (fresh || livePaintAskedMs < 0 || now - livePaintAskedMs >= kLiveRefreshMs) {
            livePaintAskedMs = now;
            update();
        }
    }
    return fresh;
}

namespace {
const QEvent::Type kLivePictureReady = QEvent::Type(QEvent::registerEventType());
} // namespace

// False tells UpdateImage to request the paint itself: the view is hidden, the frame is not one to
// paint this way, or the hand-over was declined.
bool CammerWidget::handLivePicture()
{
    if (!isVisible() || !framePainted(displayBuffer) || !preparePicture())
        return false;
    // Made on first use. The callback may run outside the GUI thread, where update() is not
    // allowed; postEvent is thread-safe and the event queue takes ownership of the event.
    if (!livePicture)
        livePicture = std::make_unique<LivePicture>(
            [this] { QCoreApplication::postEvent(this, new QEvent(kLivePictureReady)); });
    return livePicture->hand(displayBuffer, size(), !viewpaint::screenSized(displayImage));
}

void CammerWidget::customEvent(QEvent* event)
{
    if (event->type() != kLivePictureReady)
        return QWidget::customEvent(event);
    // Restarts the kLiveRefreshMs wait from this paint, so passes without a frame do not ask again
    // too soon.
    livePaintAskedMs = Clock::monotonicMs();
    update();
}

// True at once when no picture maker was ever created, since nothing can be pending.
bool CammerWidget::waitLivePicture(int timeoutMs)
{
    return !livePicture || livePicture->waitMade(timeoutMs);
}

void CammerWidget::ManualUpdateImage()
{
    if (opened && isSimulated)
        camera->manualUpdate();
}

// ---- image settings ----

void CammerWidget::SetExposeTime()
{
    int v;
    if (sourceValue(*this, &WizardPara::exposeTime, v))
        camera->setExposure(v);
}

void CammerWidget::SetAdjustPlus()
{
    int v;
    if (sourceValue(*this, &WizardPara::adjustPlus, v))
        camera->setGain(v);
}

void CammerWidget::SetSharp()
{
    int v;
    if (sourceValue(*this, &WizardPara::sharp, v))
        camera->setSharpness(v);
}

void CammerWidget::SetContrast()
{
    int v;
    if (sourceValue(*this, &WizardPara::contrast, v))
        camera->setContrast(v);
}

void CammerWidget::SetGamma()
{
    int v;
    if (sourceValue(*this, &WizardPara::gamma, v))
        camera->setGamma(v);
}

void CammerWidget::SetSaturation()
{
    int v;
    // Settings without a setter of their own go through setValue, as a double inside the variant.
    if (sourceValue(*this, &WizardPara::saturation, v))
        camera->setValue(QVariant(double(v)), CameraValueSaturation);
}

void CammerWidget::Set3DNoise()
{
    int v;
    if (sourceValue(*this, &WizardPara::noise3D, v))
        camera->setValue(QVariant(double(v)), CameraValueNoise3D);
}

void CammerWidget::Set2DNoise()
{
    int v;
    if (sourceValue(*this, &WizardPara::noise2D, v))
        camera->setValue(QVariant(double(v)), CameraValueNoise2D);
}

void CammerWidget::SetHMirror()
{
    int v;
    if (!sourceValue(*this, &WizardPara::hMirror, v))
        return;
    // Acquisition is halted around the mirror change. It is started afterwards even if it was not
    // running before.
    CameraStop();
    camera->setHorizontalMirror(v != 0);
    CameraStart();
}

void CammerWidget::SetVMirror()
{
    int v;
    if (!sourceValue(*this, &WizardPara::vMirror, v))
        return;
    CameraStop();
    camera->setVerticalMirror(v != 0);
    CameraStart();
}

void CammerWidget::SetWDR()
{
    // WDR is one flag for all cameras, so sourceValue, which picks a per-camera entry, does not
    // fit and its checks are repeated here.
    const WizardPara* p = settingsSource();
    if (!opened || !p)
        return;
    camera->stopGrab();
    camera->setWdr(p->autoWDR != 0);
    camera->startGrab();
}

void CammerWidget::SetSpeed()
{
    if (!opened || !gpWPara)
        return;
    CameraStop();
    camera->setSpeed(gpWPara->cameraSpeed);  // always the live set
    CameraStart();
}

void CammerWidget::SetWB()
{
    if (opened && isColor)
        camera->whiteBalanceOnce();
}

void CammerWidget::CameraChangeTrig(bool external)
{
    if (opened)
        camera->setTriggerMode(external);
}

int CammerWidget::HotCameraGetTemperature(int detection, int function)
{
    if (!opened)
        return 0;
    const QJsonObject query{{QStringLiteral("detect"), detection}, {QStringLiteral("funcNO"), function}};
    // Starts at 0, so a query the camera leaves unanswered reads the same as a closed camera.
    QVariant result(0);
    camera->getValue(QVariant(query), &result, CameraValueRoiSet);
    return result.toInt();
}

CameraInterface* CammerWidget::CreateCamera(_cameraInfo info)
{
    // An unknown plug-in name yields a null pointer without adding an entry to the map; callers
    // must expect null.
    CameraInterface* plugin = cameraInterfaceMap.value(info.pluginName);
    return plugin ? plugin->createCamera(info) : nullptr;
}
