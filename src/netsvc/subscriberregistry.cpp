#include "netsvc/subscriberregistry.h"

#include "platform/sys/clock.h"

#include <QDebug>
#include <QJsonObject>
#include <QSettings>

namespace {
const QString kKey = QStringLiteral("subscriber_groups");
}

SubscriberRegistry::~SubscriberRegistry()
{
    delete subscriber_settings;
}

void SubscriberRegistry::open(const QString& file)
{
    delete subscriber_settings;
    subscriber_settings = new QSettings(file, QSettings::IniFormat);
    subscriber_groups = subscriber_settings->value(kKey).toMap();
}

QStringList SubscriberRegistry::subscribe(const QJsonArray& subscribers)
{
    // Expired entries give their places up before new ones are counted against the bound.
    bool changed = purge();
    const qint64 now = Clock::epochMs();
    for (const QJsonValue& v : subscribers) {
        const QJsonObject o = v.toObject();
        if (!o.contains(QStringLiteral("subscriber_ip")) || !o.contains(QStringLiteral("subscriber_port")))
            continue;
        const QString ip = o.value(QStringLiteral("subscriber_ip")).toString();
        const int port = o.value(QStringLiteral("subscriber_port")).toInt(0);
        const QString topic = o.value(QStringLiteral("subscriber_topic")).toString();
        if (!topic.contains(QLatin1String("detected_info")) && !topic.contains(QLatin1String("detected_picture")))
            continue;
        const QString key = ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic;
        if (!subscriber_groups.contains(key) && subscriber_groups.size() >= kMaxKeys) {
            qWarning().noquote()
                << QStringLiteral("[Subscriber] registry full (%1 keys held): %2 skipped").arg(kMaxKeys).arg(key);
            continue;
        }
        subscriber_groups.insert(key, now);
        changed = true;
    }
    if (changed)
        save();
    return subscriber_groups.keys();
}

QList<Skt_Session> SubscriberRegistry::lookup(const QString& topic)
{
    if (purge())
        save();
    QList<Skt_Session> out;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(';'));
        if (parts.size() != 3 || parts.at(2) != topic || parts.at(0).isEmpty())
            continue;
        bool ok = false;
        int port = parts.at(1).toInt(&ok);
        if (!ok)
            port = 0;
        if (port == -1)
            continue;
        out.append({parts.at(0), port});
    }
    return out;
}

bool SubscriberRegistry::purge()
{
    const qint64 now = Clock::epochMs();
    bool changed = false;
    for (auto it = subscriber_groups.begin(); it != subscriber_groups.end();) {
        if (now - it.value().toLongLong() > kLifeMs) {
            it = subscriber_groups.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

void SubscriberRegistry::save()
{
    if (!subscriber_settings)
        return;
    subscriber_settings->setValue(kKey, subscriber_groups);
    subscriber_settings->sync();
}
