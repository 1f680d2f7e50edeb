#include "netsvc/subscriberregistry.h"

#include "platform/sys/clock.h"

#include <QDebug>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QThreadPool>
#include <QWaitCondition>

namespace {
const QString kKey = QStringLiteral("subscriber_groups");
}

// Writes the newest copy of the entries handed to it, one write at a time; copies that come
// while it writes are folded into the next.
struct SubscriberRegistry::Writer {
    QThreadPool pool;
    QMutex mutex;
    QWaitCondition idle;
    QString file;
    QVariantMap pending;
    bool hasPending = false;
    bool running = false;

    Writer() { pool.setMaxThreadCount(1); }
    ~Writer() { pool.waitForDone(); }

    // Until nothing is left to write (the pool's thread stays for its next write).
    void wait()
    {
        QMutexLocker lock(&mutex);
        while (running)
            idle.wait(&mutex);
    }

    void hand(const QString& f, const QVariantMap& entries)
    {
        QMutexLocker lock(&mutex);
        file = f;
        pending = entries;
        hasPending = true;
        if (running)
            return;
        running = true;
        pool.start([this] { drain(); });
    }

    void drain()
    {
        for (;;) {
            QString f;
            QVariantMap entries;
            {
                QMutexLocker lock(&mutex);
                if (!hasPending) {
                    running = false;
                    idle.wakeAll();
                    return;
                }
                f = file;
                entries = pending;
                hasPending = false;
            }
            QSettings settings(f, QSettings::IniFormat);
            settings.setValue(kKey, entries);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                qWarning().noquote() << "[Subscriber] writing" << f << "failed";
        }
    }
};

SubscriberRegistry::SubscriberRegistry()
    : writer_(new Writer)
{
}

SubscriberRegistry::~SubscriberRegistry()
{
    flush();
    delete subscriber_settings;
}

void SubscriberRegistry::open(const QString& file)
{
    // What was handed for the previous file reaches it first.
    flush();
    delete subscriber_settings;
    file_ = file;
    subscriber_settings = new QSettings(file, QSettings::IniFormat);
    subscriber_groups = subscriber_settings->value(kKey).toMap();
}

QStringList SubscriberRegistry::subscribe(const QJsonArray& subscribers, QStringList* refused)
{
    // Expired entries give their places up before new ones are counted against the bound.
    bool changed = purge();
    const qint64 now = Clock::epochMs();
    int skipped = 0;
    QString firstSkipped;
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
            if (skipped++ == 0)
                firstSkipped = key;
            if (refused)
                refused->append(key);
            continue;
        }
        subscriber_groups.insert(key, now);
        changed = true;
    }
    // One line for the whole request, however many it named.
    if (skipped > 0)
        qWarning().noquote() << QStringLiteral("[Subscriber] registry full (%1 keys held): %2 new key(s) skipped, the first %3")
                                    .arg(kMaxKeys)
                                    .arg(skipped)
                                    .arg(firstSkipped.left(200));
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

void SubscriberRegistry::flush()
{
    writer_->wait();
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
    writer_->hand(file_, subscriber_groups);
}
