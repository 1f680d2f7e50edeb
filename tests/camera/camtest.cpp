/*
 * Loads the simulated plug-in, steers it through an environment variable and its control method,
 * and collects log lines. LogCapture empties the shared list and installs a handler that adds each
 * message to it; its destructor puts the earlier handler back. The list and the flag exist once
 * per process, guarded by a mutex because messages may come from other threads, so captures must
 * follow one another and not overlap.
 */
#include "camtest.h"

#include "support/testsupport.h"

#include <QJsonDocument>
#include <QMutex>
#include <QPluginLoader>

namespace {

QMutex gLogMutex;
QStringList gLog;
bool gCapturing = false;

void capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gLogMutex);
    if (gCapturing)
        gLog << msg;
}

} // namespace

namespace camtest {

CameraInterface* simRoot()
{
    // Kept until the process ends, so the root object stays valid for every caller.
    static QPluginLoader* loader = new QPluginLoader(QStringLiteral(MM_SIM_PLUGIN));
    return qobject_cast<CameraInterface*>(loader->instance());
}

QString useScenario(const QJsonObject& scenario)
{
    const QString path = mmtest::writeFile(QStringLiteral("scenario.json"), QJsonDocument(scenario).toJson());
    qputenv("MM_SIM_CAMERAS", path.toUtf8());
    return path;
}

void useDefaultScenario()
{
    qunsetenv("MM_SIM_CAMERAS");
}

QString control(const QString& command)
{
    QString reply;
    QMetaObject::invokeMethod(simRoot(), "control", Q_RETURN_ARG(QString, reply), Q_ARG(QString, command));
    return reply;
}

int frameBytes(CameraInterface* camera)
{
    int w = 0, h = 0;
    camera->imageSize(w, h);
    return w * h * (camera->isColor() ? 4 : 1);
}

LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&gLogMutex);
        gLog.clear();
        gCapturing = true;
    }
    m_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&gLogMutex);
    gCapturing = false;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&gLogMutex);
    return gLog;
}

bool LogCapture::contains(const QString& text) const
{
    for (const QString& l : lines())
        if (l.contains(text))
            return true;
    return false;
}

}
