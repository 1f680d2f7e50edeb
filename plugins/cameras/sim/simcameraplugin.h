#pragma once
// The simulated camera plug-in: the only camera on a machine without camera hardware. Its
// cameras come from a scenario (simscenario.h). A local control channel, named in the scenario,
// steps or selects frames and injects faults; the same commands can be given in process through
// the invokable control().
//
// Commands, one per line, answered with one line "ok[ <json>]" or "error <why>"; CAM is the
// camera's index in the scenario, and the commands that take it optionally apply to every
// camera when it is left out:
//   cameras                         the cameras made so far, with their state
//   next [CAM]                      the next frame of the sequence, as a new frame
//   select FRAME [CAM]              frame FRAME of the sequence, as a new frame
//   fail-open CAM on|off            openCamera fails from now on, or no longer
//   freeze CAM on|off               a hung stream: connected, but no new frame (the picture it
//                                   showed stays, whatever is selected meanwhile), or streams again
//   lose CAM                        the camera drops off; sigCameraLost comes from a worker thread
//   fail-reconnect CAM N|forever    the next N reconnect attempts fail (forever: until told)
//   temperature CAM VALUE           what a thermal camera reports from now on
//   calls CAM                       what the program called on the camera, oldest first
//   clear-calls CAM
#include "simscenario.h"

#include "engine/camerainterface.h"

#include <QList>
#include <QPointer>

class QLocalServer;
class SimCamera;

class SimCameraPlugin : public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CameraInterface_iid FILE "simcamera.json")
    Q_INTERFACES(CameraInterface)
public:
    explicit SimCameraPlugin(QObject* parent = nullptr);
    ~SimCameraPlugin() override;

    QString pluginName() override;
    QVector<_cameraInfo> findCameras() override;
    CameraInterface* createCamera(_cameraInfo info) override;
    int typeFlags() override;

    Q_INVOKABLE QString control(const QString& line);

private:
    void loadScenario();
    void listen(const QString& name);
    void onConnection();
    QList<SimCamera*> camerasFor(const QString& arg, bool* ok);

    SimScenario m_scenario;
    bool m_loaded = false;
    QLocalServer* m_server = nullptr;
    QList<QPointer<SimCamera>> m_cameras;
};
