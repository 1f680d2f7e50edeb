/*
 * Reads and replaces the JSON settings of the network services as whole objects, and turns such an
 * object into typed values with defaults. Everything goes through readObject and writeObject:
 * readServices passes what was read to servicesFrom, and writeVersionToJson reads, sets its two
 * keys and writes back. No state is kept between calls, so each read sees the file as it is then.
 * Both paths follow the process's working directory.
 */
#include "settings/netserviceconfig.h"

#include "core/durablefile.h"

#include "core/globals.h"
#include "core/version.h"
#include "platform/sys/syspath.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

const QString NetServiceConfig::kDefaultWorkspace = QStringLiteral("./cnt_net/workspace/");
const QString NetServiceConfig::kVersion = QString::fromLatin1(kVersionText);

QString NetServiceConfig::relativePath()
{
    return QStringLiteral("./") + QStringLiteral("cnt_net/config.json");
}

QString NetServiceConfig::absolutePath()
{
    return QDir::currentPath() + QStringLiteral("/") + QStringLiteral("cnt_net/config.json");
}

// *out is emptied first, so both failures leave an empty object that a caller can fill and write.
NetServiceConfig::ReadResult NetServiceConfig::readObject(QJsonObject* out, const QString& file)
{
    *out = QJsonObject();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return NotOpened;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Valid JSON is not enough: an array at the top level counts as unparsable, as does an empty
    // file.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Unparsable;
    *out = doc.object();
    return Parsed;
}

bool NetServiceConfig::writeObject(const QJsonObject& obj, const QString& file)
{
    return writeFileDurably(file, QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

NetServiceConfig::Services NetServiceConfig::servicesFrom(const QJsonObject& obj)
{
    Services s;
    const QJsonValue name = obj.value(QStringLiteral("devicename"));
    s.devicename = name.isString() ? name.toString() : QString();
    s.netfunc = obj.value(QStringLiteral("device_worknetfunc")).toBool(false);
    s.video = obj.value(QStringLiteral("device_workvideo")).toBool(false);
    s.apifunc = obj.value(QStringLiteral("device_workapifunc")).toBool(false);
    const QJsonValue ws = obj.value(QStringLiteral("workspace"));
    // The default stands in for a missing key or a value that is no string; an empty string is
    // kept and passed on.
    s.workspace = ws.isString() ? ws.toString() : kDefaultWorkspace;
    // The shipped value is the absolute "/root/bin-ZAV/cnt_net/workspace/".
    s.workspace = sysPath(s.workspace);
    return s;
}

bool NetServiceConfig::readServices(Services* out, const QString& file)
{
    QJsonObject obj;
    // Reading into a local object leaves the caller's settings alone on failure. Unparsable is let
    // through on purpose of the contract: the empty object then yields every default.
    if (readObject(&obj, file) == NotOpened)
        return false;
    *out = servicesFrom(obj);
    return true;
}

void writeVersionToJson()
{
    QJsonObject obj;
    // The result is not needed: after a failed read obj is empty and gets just the two keys.
    // numCamera must hold its final value by now.
    NetServiceConfig::readObject(&obj);
    obj.insert(QStringLiteral("version"), NetServiceConfig::kVersion);
    obj.insert(QStringLiteral("camcount"), numCamera);
    NetServiceConfig::writeObject(obj);
}
