#pragma once
// Helpers of the camera tests: the simulated camera plug-in loaded as the program loads it,
// scenarios written into the test's program folder, and captured log lines.
#include "support/qstringprint.h"
#include "engine/camerainterface.h"

#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>
#include <ostream>

namespace camtest {

// The simulated plug-in's root object, through QPluginLoader (loaded once per process: the
// loader hands out the same root object for the same file).
CameraInterface* simRoot();

// Writes the scenario into the program folder and names it in MM_SIM_CAMERAS; returns its path.
QString useScenario(const QJsonObject& scenario);
// Back to the built-in scenario.
void useDefaultScenario();

// A control command given in process; the reply line.
QString control(const QString& command);

// Bytes of one frame of a camera that opened.
int frameBytes(CameraInterface* camera);

// Log lines (all levels) written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;
private:
    QtMessageHandler m_previous;
};

}

