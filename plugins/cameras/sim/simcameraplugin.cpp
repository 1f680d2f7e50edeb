/*
 * Reads the scenario, offers its cameras to the program and lets an outside client steer them over
 * a local socket. The scenario is loaded on first use and again at each findCameras, and each load
 * also sets up the control channel. createCamera builds a SimCamera from one entry and remembers
 * it in m_cameras; control turns a text line into calls on the remembered cameras and into one
 * reply line, starting with ok or error. Cameras already created keep the configuration they were
 * built with.
 */
#include "simcameraplugin.h"

#include "simcamera.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/stat.h>

namespace {

const int kMaxLine = 256;  // a control line longer than this ends the connection

// No value gives a bare ok; an array or object follows it as compact JSON, which keeps the reply
// on one line. Other kinds of value would come out as an empty object.
QString ok(const QJsonValue& v = QJsonValue())
{
    if (v.isUndefined() || v.isNull())
        return QStringLiteral("ok");
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return QStringLiteral("ok ") + QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QString fail(const QString& why)
{
    return QStringLiteral("error ") + why;
}

} // namespace

SimCameraPlugin::SimCameraPlugin(QObject* parent)
    : CameraInterface(parent)
{
}

SimCameraPlugin::~SimCameraPlugin() = default;

void SimCameraPlugin::loadScenario()
{
    m_scenario = SimScenario::load();
    m_loaded = true;
    if (!m_scenario.error.isEmpty())
        qWarning().noquote() << "simulated cameras:" << m_scenario.error;
    listen(m_scenario.control);
}

void SimCameraPlugin::listen(const QString& name)
{
    // Every search reloads the scenario, so an unchanged name keeps the running server and its
    // clients. Otherwise deleting the server also deletes the sockets it handed out.
    if (m_server && m_server->serverName() == name && m_server->isListening())
        return;
    delete m_server;
    m_server = nullptr;
    if (name.isEmpty())
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by an earlier run is taken over; anything else at that path is left alone.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path is refused as well. The server
    // object then stays without listening, and the next load tries again.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            qWarning().noquote() << "simulated cameras: no control channel," << path << "is not a socket";
            return;
        }
        QLocalServer::removeServer(name);
    }
    if (!m_server->listen(name)) {
        qWarning().noquote() << "simulated cameras: no control channel" << name << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SimCameraPlugin::onConnection);
}

void SimCameraPlugin::onConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        // Deletion is deferred, since abort() in the handler below can emit disconnected while
        // that handler still uses the socket.
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            while (s->canReadLine()) {
                // Takes at most 258 bytes, room for 256 and a CR LF end; without a newline among
                // them the line is too long.
                const QByteArray line = s->readLine(kMaxLine + 2);
                if (!line.endsWith('\n')) {
                    s->abort();
                    return;
                }
                s->write(control(QString::fromUtf8(line).trimmed()).toUtf8() + '\n');
                // Sent now: a client that closes its side after the line (a piped echo into
                // socat) makes the socket close at its next read, and a queued answer is lost.
                s->flush();
            }
            // What is left has no newline yet; past 256 bytes the client is cut off rather than
            // buffered further.
            if (s->bytesAvailable() > kMaxLine)
                s->abort();
        });
    }
}

QString SimCameraPlugin::pluginName()
{
    if (!m_loaded)
        loadScenario();
    return m_scenario.pluginName;
}

int SimCameraPlugin::typeFlags()
{
    if (!m_loaded)
        loadScenario();
    return m_scenario.typeFlags;
}

QVector<_cameraInfo> SimCameraPlugin::findCameras()
{
    loadScenario();  // each search reads the scenario anew
    QVector<_cameraInfo> out;
    for (const SimCameraConfig& c : m_scenario.cameras) {
        _cameraInfo info;
        // createCamera uses the id as a position in the scenario's list, so a configuration's
        // index has to equal its place there.
        info.id = c.index;
        info.pluginName = m_scenario.pluginName;
        setCameraSerialNumber(info, c.serial);
        info.properties = QJsonObject{{"simulated", true}, {"colour", c.colour}};
        out << info;
    }
    return out;
}

CameraInterface* SimCameraPlugin::createCamera(_cameraInfo info)
{
    if (!m_loaded)
        loadScenario();
    if (info.id < 0 || info.id >= m_scenario.cameras.size())
        return nullptr;
    // Made without a parent and not deleted by the plugin. The list holds guarded pointers, so
    // entries of destroyed cameras have become null and are dropped before the new one is added.
    auto* cam = new SimCamera(m_scenario.cameras.at(info.id), m_scenario.pluginName);
    m_cameras.removeAll(nullptr);
    m_cameras << cam;
    return cam;
}

// An empty argument selects every live camera, a number those with that scenario index, which can
// be several if createCamera was called twice for it; other text matches none.
QList<SimCamera*> SimCameraPlugin::camerasFor(const QString& arg, bool* found)
{
    QList<SimCamera*> out;
    bool isNumber = true;
    const int index = arg.toInt(&isNumber);
    for (const QPointer<SimCamera>& c : m_cameras) {
        if (c && (arg.isEmpty() || (isNumber && c->scenarioIndex() == index)))
            out << c.data();
    }
    *found = !out.isEmpty();
    return out;
}

QString SimCameraPlugin::control(const QString& line)
{
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return fail(QStringLiteral("empty command"));
    const QString cmd = w.at(0);
    bool found = false;

    if (cmd == QLatin1String("cameras") && w.size() == 1) {
        QJsonArray all;
        for (SimCamera* c : camerasFor(QString(), &found))
            all << c->status();
        return ok(all);
    }
    if (cmd == QLatin1String("next") && w.size() <= 2) {
        const QList<SimCamera*> cams = camerasFor(w.value(1), &found);
        if (!found)
            return fail(QStringLiteral("no such camera"));
        // step() stands left of && so that each camera advances even after one has failed; the
        // reply is ok only if all did.
        bool stepped = true;
        for (SimCamera* c : cams)
            stepped = c->step() && stepped;
        return stepped ? ok() : fail(QStringLiteral("camera not open, not connected or not grabbing"));
    }
    if (cmd == QLatin1String("select") && (w.size() == 2 || w.size() == 3)) {
        bool isNumber = false;
        const int frame = w.at(1).toInt(&isNumber);
        const QList<SimCamera*> cams = camerasFor(w.value(2), &found);
        if (!isNumber || !found)
            return fail(QStringLiteral("usage: select FRAME [CAM]"));
        bool selected = true;
        for (SimCamera* c : cams)
            selected = c->select(frame) && selected;
        return selected ? ok() : fail(QStringLiteral("no such frame, or camera not open"));
    }
    if (w.size() < 2)
        return fail(QStringLiteral("unknown command"));

    const QList<SimCamera*> cams = camerasFor(w.at(1), &found);
    if (!found)
        return fail(QStringLiteral("no such camera"));
    // The word on switches the failure on, and any other word switches it off.
    if (cmd == QLatin1String("fail-open") && w.size() == 3) {
        for (SimCamera* c : cams)
            c->setFailOpen(w.at(2) == QLatin1String("on"));
        return ok();
    }
    if (cmd == QLatin1String("freeze") && w.size() == 3) {
        for (SimCamera* c : cams)
            c->setFrozen(w.at(2) == QLatin1String("on"));
        return ok();
    }
    if (cmd == QLatin1String("lose") && w.size() == 2) {
        for (SimCamera* c : cams)
            c->loseFromWorker();
        return ok();
    }
    if (cmd == QLatin1String("fail-reconnect") && w.size() == 3) {
        bool isNumber = false;
        // The word forever is not a number, so it is tested first and becomes -1; a negative
        // number typed in is refused.
        int n = w.at(2).toInt(&isNumber);
        if (w.at(2) == QLatin1String("forever"))
            n = -1;
        else if (!isNumber || n < 0)
            return fail(QStringLiteral("usage: fail-reconnect CAM N|forever"));
        for (SimCamera* c : cams)
            c->setReconnectFailures(n);
        return ok();
    }
    if (cmd == QLatin1String("temperature") && w.size() == 3) {
        for (SimCamera* c : cams)
            c->setTemperature(w.at(2).toInt());
        return ok();
    }
    if (cmd == QLatin1String("calls") && w.size() == 2) {
        QJsonArray all;
        for (SimCamera* c : cams)
            all << QJsonArray::fromStringList(c->calls());
        // One camera gives a flat list such as ok ["openCamera","startGrab"]; several with the
        // same index give one list each, nested in an outer array.
        return ok(cams.size() == 1 ? all.at(0) : QJsonValue(all));
    }
    if (cmd == QLatin1String("clear-calls") && w.size() == 2) {
        for (SimCamera* c : cams)
            c->clearCalls();
        return ok();
    }
    return fail(QStringLiteral("unknown command"));
}
