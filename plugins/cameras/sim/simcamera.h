#pragma once
// One simulated camera. Frames are prepared when the camera opens and copied out on grabFrame;
// a frame is new until it has been delivered once. A streaming camera makes a new frame of the
// scene it sees every 1/fps s on its own thread; a manual one when told (manualUpdate, control).
// Acquisition starts with a first frame, except in trigger mode: a triggered camera delivers a
// frame only when triggered (step, select, manualUpdate), as a real one does.
#include "simscenario.h"

#include "engine/camerainterface.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class SimCamera : public CameraInterface {
    Q_OBJECT
    Q_INTERFACES(CameraInterface)
public:
    SimCamera(const SimCameraConfig& config, const QString& pluginName, QObject* parent = nullptr);
    ~SimCamera() override;

    bool openCamera() override;
    void closeCamera() override;
    void startGrab() override;
    void stopGrab() override;
    void handleLost() override;
    bool reconnect() override;
    void applySettings(QJsonObject settings) override;
    void setExposure(int value) override;
    void setGain(int value) override;
    void setSharpness(int value) override;
    void setContrast(int value) override;
    void setGamma(int value) override;
    void setWdr(bool on) override;
    void exposureRange(int& min, int& max) override;
    void gainRange(int& min, int& max) override;
    void sharpnessRange(int& min, int& max) override;
    void contrastRange(int& min, int& max) override;
    void gammaRange(int& min, int& max) override;
    void setHorizontalMirror(bool on) override;
    void setVerticalMirror(bool on) override;
    void whiteBalanceOnce() override;
    void setColorMode(bool colour) override;
    bool isColor() override;
    void setSpeed(int value) override;
    void setValue(QVariant value, int key) override;
    void getValue(QVariant query, QVariant* result, int key) override;
    void frameRate(int* fps) override;
    void setTriggerMode(bool external) override;
    void manualUpdate() override;
    void imageSize(int& width, int& height) override;
    QString pluginName() override;
    bool grabFrame(uchar* buffer) override;
    void defaultSettings(QJsonObject* settings, int cameraIndex) override;
    int typeFlags() override;

    // ---- control channel (any thread) ----
    int scenarioIndex() const { return m_config.index; }
    bool step();                        // the next frame of the sequence, as a new frame
    bool select(int frame);             // frame k of the sequence, as a new frame
    void setFailOpen(bool fail);
    // A hung stream: the camera stays connected but delivers nothing new (the picture it last
    // made, whatever is selected meanwhile) until it is let go again.
    void setFrozen(bool frozen);
    void setReconnectFailures(int n);   // -1: fail until told otherwise
    void loseFromWorker();              // the camera drops off; the signal comes from another thread
    void setTemperature(int t);
    QJsonObject status() const;
    QStringList calls() const;          // what the program called, oldest first
    void clearCalls();

signals:
    void sigCameraLost();

private:
    void record(const QString& call);
    void produceLocked();               // a new frame of the current picture (m_mutex held)
    void streamLoop();
    void stopStream();

    const SimCameraConfig m_config;
    const QString m_pluginName;

    mutable std::mutex m_mutex;        // everything below
    std::vector<cv::Mat> m_frames;
    bool m_requestColour = false;
    bool m_colour = false;
    bool m_opened = false;
    bool m_everOpened = false;
    bool m_grabbing = false;
    bool m_connected = true;
    bool m_external = false;
    bool m_hMirror = false, m_vMirror = false;
    bool m_failOpen = false;
    bool m_frozen = false;
    int m_frozenFrame = 0;             // the frame it shows while frozen
    int m_reconnectFailures = 0;
    int m_width = 0, m_height = 0;
    int m_current = 0;                 // frame of the sequence the camera sees
    quint64 m_sequence = 0;            // frames made since opening
    quint64 m_delivered = 0;           // newest frame grabFrame has handed out
    std::deque<qint64> m_madeAt;       // times of the frames of the last second
    int m_temperature = 25;
    CammerSingleton* m_roiSet = nullptr;
    QJsonObject m_settings;
    int m_exposure = 30, m_gain = 32, m_sharpness = 0, m_contrast = 50, m_gamma = 70, m_speed = 12;
    bool m_wdr = false;
    QStringList m_calls;

    std::thread m_stream;
    std::mutex m_streamMutex;
    std::condition_variable m_streamWake;
    bool m_streamStop = false;
    std::thread m_loser;
};
