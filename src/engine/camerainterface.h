#pragma once
// The camera plug-in interface. Camera drivers are shared objects in Plugins/Cameras beside the
// program; each one's root object implements this interface, lists the cameras it can open and
// creates one camera object per camera, which implements the same interface.
//
// The order of the virtual operations is part of the binary contract with plug-ins built
// separately: never insert, remove or reorder one (the spare ones hold their places).
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtPlugin>
#include <cstring>

class CammerSingleton;

// One camera as a plug-in lists it; copied by value wherever it goes.
struct _cameraInfo {
    int id = 0;                   // the plug-in's own number, only copied by the program
    QString pluginName;           // name of the plug-in that listed the camera
    char serialNumber[100] = {};  // NUL-terminated, but never trusted to be
    char deviceData[188] = {};    // plug-in data, not interpreted
    QJsonObject properties;       // plug-in data, not interpreted
};

// The serial number of a camera record, read up to its NUL or the end of the field, whichever
// comes first: a plug-in that fills all 100 bytes does not make us read past the record.
inline QString cameraSerialNumber(const _cameraInfo& info)
{
    const void* nul = std::memchr(info.serialNumber, 0, sizeof info.serialNumber);
    const int len = nul ? int(static_cast<const char*>(nul) - info.serialNumber) : int(sizeof info.serialNumber);
    return QString::fromUtf8(info.serialNumber, len);
}

// Stores a serial number into a record, cut to fit, always NUL-terminated.
inline void setCameraSerialNumber(_cameraInfo& info, const QByteArray& serial)
{
    const int len = qMin(serial.size(), int(sizeof info.serialNumber) - 1);
    std::memset(info.serialNumber, 0, sizeof info.serialNumber);
    std::memcpy(info.serialNumber, serial.constData(), size_t(len));
}

// Keys of setValue / getValue.
enum CameraValueKey {
    CameraValueRoiSet = 0,     // the camera's running ROI set (CammerSingleton*); getValue: temperature
    CameraValueNoise3D = 8,    // double
    CameraValueNoise2D = 9,    // double
    CameraValueSaturation = 10 // double
};

// Type flags of a plug-in or camera object.
enum CameraTypeFlag {
    CameraTypeSimulation = 0,  // produces frames on manualUpdate; used when no real camera is found
    CameraTypeThermal = 2      // receives the camera's ROI set through setValue key 0
};

class CameraInterface : public QObject {
public:
    explicit CameraInterface(QObject* parent = nullptr) : QObject(parent) {}
    ~CameraInterface() override = default;

    virtual bool openCamera() { return false; }                         // 1
    virtual void closeCamera() {}                                       // 2
    virtual void startGrab() {}                                         // 3
    virtual void stopGrab() {}                                          // 4
    virtual void handleLost() {}                                        // 5: the view noticed the loss
    virtual bool reconnect() { return false; }                          // 6
    virtual void spareOp7() {}                                          // 7
    virtual void applySettings(QJsonObject settings) { Q_UNUSED(settings); }  // 8
    virtual void setExposure(int value) { Q_UNUSED(value); }            // 9
    virtual void setGain(int value) { Q_UNUSED(value); }                // 10
    virtual void setSharpness(int value) { Q_UNUSED(value); }           // 11
    virtual void setContrast(int value) { Q_UNUSED(value); }            // 12
    virtual void setGamma(int value) { Q_UNUSED(value); }               // 13
    virtual void spareOp14() {}                                         // 14
    virtual void setWdr(bool on) { Q_UNUSED(on); }                      // 15: wide dynamic range
    virtual void exposureRange(int& min, int& max) { min = max = 0; }   // 16
    virtual void gainRange(int& min, int& max) { min = max = 0; }       // 17
    virtual void sharpnessRange(int& min, int& max) { min = max = 0; }  // 18
    virtual void contrastRange(int& min, int& max) { min = max = 0; }   // 19
    virtual void gammaRange(int& min, int& max) { min = max = 0; }      // 20
    virtual void setHorizontalMirror(bool on) { Q_UNUSED(on); }         // 21
    virtual void setVerticalMirror(bool on) { Q_UNUSED(on); }           // 22
    virtual void whiteBalanceOnce() {}                                  // 23
    virtual void spareOp24() {}                                         // 24
    virtual void setColorMode(bool colour) { Q_UNUSED(colour); }        // 25: asked before openCamera
    virtual bool isColor() { return false; }                            // 26: true = 4 bytes per pixel
    virtual void setSpeed(int value) { Q_UNUSED(value); }               // 27
    virtual void setValue(QVariant value, int key) { Q_UNUSED(value); Q_UNUSED(key); }  // 28
    virtual void getValue(QVariant query, QVariant* result, int key)    // 29
    {
        Q_UNUSED(query);
        Q_UNUSED(result);
        Q_UNUSED(key);
    }
    virtual void frameRate(int* fps) { Q_UNUSED(fps); }                 // 30
    virtual void setTriggerMode(bool external) { Q_UNUSED(external); }  // 31
    virtual void manualUpdate() {}                                      // 32: simulation: next frame now
    virtual void imageSize(int& width, int& height) { width = height = 0; }  // 33
    virtual QString pluginName() { return QString(); }                  // 34
    virtual void spareOp35() {}                                         // 35
    // 36: copies the newest frame (width x height bytes, 4 x that for colour) into buffer; true
    // only when that frame was not delivered before.
    virtual bool grabFrame(uchar* buffer) { Q_UNUSED(buffer); return false; }
    virtual void defaultSettings(QJsonObject* settings, int cameraIndex)  // 37
    {
        Q_UNUSED(settings);
        Q_UNUSED(cameraIndex);
    }
    virtual QVector<_cameraInfo> findCameras() { return {}; }           // 38: root object
    virtual void spareOp39() {}                                         // 39
    virtual CameraInterface* createCamera(_cameraInfo info)             // 40: root object
    {
        Q_UNUSED(info);
        return nullptr;
    }
    virtual int typeFlags() { return CameraTypeSimulation; }            // 41
    // Camera objects declare the signal sigCameraLost() in their own meta-object; the view
    // connects to it by its text signature, so it may be emitted from any thread.
};

#define CameraInterface_iid "com.kvo.dravenlo.camerainterface"
Q_DECLARE_INTERFACE(CameraInterface, CameraInterface_iid)

// setValue key 0 carries the running ROI set as the registered type "CammerSingleton *".
Q_DECLARE_OPAQUE_POINTER(CammerSingleton*)
Q_DECLARE_METATYPE(CammerSingleton*)

// Registers the types that travel through the interface; the camera manager calls it.
inline void registerCameraMetaTypes()
{
    qRegisterMetaType<CammerSingleton*>("CammerSingleton *");
}
