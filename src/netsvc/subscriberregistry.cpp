#include "netsvc/subscriberregistry.h"
#include "platform/sys/workthreads.h"

#include "core/durablefile.h"
#include "netcore/peerquota.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QWaitCondition>

namespace {

const QString kKey = QStringLiteral("subscriber_groups");

// The file holding entries under kKey, in the INI form QSettings gives it, every other key it
// holds kept; rewritten whole by the durable writer, so that a cut leaves the old file or the new
// one. QSettings composes the bytes in a scratch copy outside the program folder.
bool writeEntries(const QString& file, const QVariantMap& entries, QString* why)
{
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *why = QStringLiteral("no scratch folder: ") + scratch.errorString();
        return false;
    }
    const QString copy = scratch.filePath(QStringLiteral("subscriber.ini"));
    if (QFileInfo::exists(file) && !QFile::copy(file, copy)) {
        *why = file + QStringLiteral(" cannot be read");
        return false;
    }
    {
        QSettings settings(copy, QSettings::IniFormat);
        settings.setValue(kKey, entries);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            *why = QStringLiteral("the settings cannot be composed");
            return false;
        }
    }
    QFile composed(copy);
    if (!composed.open(QIODevice::ReadOnly)) {
        *why = composed.errorString();
        return false;
    }
    return writeFileDurably(file, composed.readAll(), why);
}

}  // namespace

// Writes the newest copy of the entries handed to it, one write at a time; copies that come
// while it writes are folded into the next.
struct SubscriberRegistry::Writer {
    BesidePool pool;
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
            QString why;
            if (!writeEntries(f, entries, &why))
                qWarning().noquote() << "[Subscriber] writing" << f << "failed:" << why;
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
    // The file keeps no registrant: an entry read from it counts as its own subscriber's.
    registrants_.clear();
    failures_.clear();
}

QString SubscriberRegistry::registrantOf(const QString& key) const
{
    const auto it = registrants_.constFind(key);
    return it != registrants_.constEnd() ? it.value() : key.section(QLatin1Char(';'), 0, 0);
}

int SubscriberRegistry::keysOf(const QString& registrant) const
{
    int n = 0;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd(); ++it)
        n += registrantOf(it.key()) == registrant;
    return n;
}

void SubscriberRegistry::drop(const QString& key)
{
    subscriber_groups.remove(key);
    registrants_.remove(key);
}

QStringList SubscriberRegistry::subscribe(const QJsonArray& subscribers, const QString& registrant, QStringList* refused)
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
        // Only what is pushed: any other text would hold a place and never receive anything.
        if (topic != QLatin1String("detected_info") && topic != QLatin1String("detected_picture"))
            continue;
        const QString key = ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic;
        const QString by = registrant.isEmpty() ? ip : registrant;
        if (!subscriber_groups.contains(key) && !makeRoomFor(by)) {
            if (skipped++ == 0)
                firstSkipped = key;
            if (refused)
                refused->append(key);
            continue;
        }
        subscriber_groups.insert(key, now);
        registrants_.insert(key, by);
        changed = true;
    }
    // One line for the whole request, however many it named.
    if (skipped > 0 && peerLogAdmits(registrant))
        qWarning().noquote() << QStringLiteral("[Subscriber] registry full for %1 (%2 keys held, at most %3 of one address): "
                                               "%4 new key(s) skipped, the first %5")
                                    .arg(registrant.isEmpty() ? QStringLiteral("the subscribers named") : registrant)
                                    .arg(subscriber_groups.size())
                                    .arg(kMaxKeysPerPeer)
                                    .arg(skipped)
                                    .arg(firstSkipped.left(200));
    if (changed)
        save();
    return subscriber_groups.keys();
}

bool SubscriberRegistry::makeRoomFor(const QString& registrant)
{
    const int mine = keysOf(registrant);
    if (mine >= kMaxKeysPerPeer)
        return false;
    if (subscriber_groups.size() < kMaxKeys)
        return true;
    // Full: the address holding the most gives its oldest entry up, while it holds more than
    // one more than the newcomer.
    QHash<QString, int> held;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd(); ++it)
        ++held[registrantOf(it.key())];
    QString top;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        if (top.isEmpty() || it.value() > held.value(top))
            top = it.key();
    if (held.value(top) <= mine + 1)
        return false;
    QString oldest;
    qint64 oldestMs = 0;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd(); ++it) {
        if (registrantOf(it.key()) != top)
            continue;
        const qint64 t = it.value().toLongLong();
        if (oldest.isEmpty() || t < oldestMs) {
            oldest = it.key();
            oldestMs = t;
        }
    }
    if (peerLogAdmits(top))
        qWarning().noquote() << QStringLiteral("[Subscriber] %1 gives up %2: the registry is full and it holds the most")
                                    .arg(top, oldest.left(200));
    drop(oldest);
    return true;
}

void SubscriberRegistry::pushOutcome(const QString& ip, int port, bool ok, qint64 atMs)
{
    const QString subscriber = ip + QLatin1Char(';') + QString::number(port);
    if (ok) {
        failures_.remove(subscriber);
        return;
    }
    bool held = false;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd() && !held; ++it)
        held = it.key().startsWith(subscriber + QLatin1Char(';'));
    if (!held) {
        failures_.remove(subscriber);
        return;
    }
    // The time the refusal was found, not the later one at which it is told here.
    const qint64 now = atMs;
    Failures& f = failures_[subscriber];
    if (f.count++ == 0)
        f.firstMs = now;
    if (f.count < kLapseFailures || now - f.firstMs < kLapseMs)
        return;
    QStringList gone;
    for (auto it = subscriber_groups.constBegin(); it != subscriber_groups.constEnd(); ++it)
        if (it.key().startsWith(subscriber + QLatin1Char(';')))
            gone << it.key();
    for (const QString& k : qAsConst(gone))
        drop(k);
    failures_.remove(subscriber);
    if (gone.isEmpty())
        return;
    qWarning().noquote() << QStringLiteral("[Subscriber] %1 refused %2 pushes over %3 s: its entries lapse (%4)")
                                .arg(subscriber)
                                .arg(f.count)
                                .arg((now - f.firstMs) / 1000)
                                .arg(gone.join(QLatin1Char(' ')).left(200));
    save();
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
            registrants_.remove(it.key());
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
