#pragma once
// The owner of the camera plug-ins: loads them, lists their cameras, orders the cameras by the
// serial numbers remembered in SN.db (which decide camera 0, 1, ...), creates the camera objects
// for the camera views and checks at start-up that the camera count still matches.
#include "engine/camerainterface.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

class QPluginLoader;

class CameraManager {
public:
    CameraManager();
    ~CameraManager();

    // The process-wide manager: every user creates it when it is still null.
    static CameraManager* _instance;
    static CameraManager* getInstance();

    // Start-up steps, in this order: loadPlugins, loadCameraSN, findCameras, sortCamera; the
    // main window then builds the views (with findSumulateCameras when none opened) and calls
    // checkCameraCount.
    void loadPlugins();                      // from Plugins/Cameras beside the program file
    void loadPlugins(const QString& folder); // from the *.so files of that folder
    void loadCameraSN();
    void findCameras();
    void findSumulateCameras();
    void sortCamera();
    // Asks whether to forget the remembered order when the cameras are simulated, or when their
    // number differs from the remembered one (then a yes restarts the machine).
    void checkCameraCount();

    // The camera object for a listed camera: asked of every plug-in of that name, the last
    // answer counts; null when no plug-in has the name.
    CameraInterface* createCamera(_cameraInfo info);

    void resetCameraSN();                    // remember the serial numbers of `cameras`, in order
    // Camera i is to be shown at position order[i]; saved at once. Refused (false, nothing
    // changed) unless the first n entries, n the smaller of the two sizes, are each of
    // 0..n-1 once; false too when SN.db did not take it (the order stays the stored one).
    bool resortCameraSN(QVector<int> order);
    // Writes serialNumbers into SN.db in one transaction, then logs them. False when SN.db keeps
    // what it held: serialNumbers are then the stored ones again (logged; tellOrderNotSaved
    // tells the operator).
    bool saveCameraSN();
    static void tellOrderNotSaved();

    QVector<QPluginLoader*> loaders;         // one per shared object tried, never unloaded
    QVector<CameraInterface*> plugins;       // root objects that implement the interface
    QVector<_cameraInfo> cameras;            // found, then ordered, then the cameras in use
    QSqlDatabase snDatabase;                 // SN.db on the connection "dbT"
    QSqlQuery snQuery;
    QVector<QString> serialNumbers;          // remembered serial numbers in camera order
    QVector<QString> storedSerialNumbers;    // what SN.db holds (loaded or last saved)
    bool simulated = false;                  // the cameras in use come from simulation plug-ins

private:
    bool openSnDatabase();
};
