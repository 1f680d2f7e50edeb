#pragma once
// The subscribers of the HTTP API's pushes: entries "ip;port;topic" with the time of their last
// registration (ms since the epoch), kept in memory and in an INI file under the key
// "subscriber_groups". An entry lives one hour from its last registration.
//
// Anyone on the plant network may register, so the registry is shared out: only the two topics
// that are pushed are taken, one registering address holds at most kMaxKeysPerPeer of the
// kMaxKeys entries, a full registry admits a newcomer at the cost of the address that holds the
// most (when it holds more than one more than the newcomer), and the entries of a subscriber
// that has refused every push for kLapseMs (at least kLapseFailures pushes) lapse before their hour.
//
// Used in the API server's thread only (the GUI thread); the file is written by a thread of the
// registry's own, so that a slow disk's flush never holds the caller.
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QSettings;

// One subscriber address.
struct Skt_Session {
    QString ip;
    int port = 0;
};

class SubscriberRegistry {
public:
    static constexpr qint64 kLifeMs = 3600000;
    // Anyone on the plant network may register: the registry holds at most this many keys.
    // A held key is always renewed; a new one beyond the bound is not taken.
    static constexpr int kMaxKeys = 64;
    // Keys one registering address may hold.
    static constexpr int kMaxKeysPerPeer = 16;
    // A subscriber whose pushes all failed to connect over this long, at least this many times,
    // loses its entries.
    static constexpr qint64 kLapseMs = 60000;
    static constexpr int kLapseFailures = 3;

    SubscriberRegistry();
    ~SubscriberRegistry();
    SubscriberRegistry(const SubscriberRegistry&) = delete;
    SubscriberRegistry& operator=(const SubscriberRegistry&) = delete;

    // Releases the previous file and loads the entries from this one (none when it has none).
    void open(const QString& file);
    // Registers the subscriber objects of a "subscriber" array sent by `registrant` (the
    // requesting peer's address; empty: each entry's own ip): each holding "subscriber_ip" and
    // "subscriber_port" whose "subscriber_topic" is "detected_info" or "detected_picture" is set
    // to now; the others are skipped. A new key beyond the registrant's share, or beyond
    // kMaxKeys when no address holds more than one more than the registrant, is not taken: it
    // goes to `refused` (when given), and one warning per call names how many were. Expired
    // entries go first; the file is written when anything changed. Returns every key now held,
    // in key order.
    QStringList subscribe(const QJsonArray& subscribers, const QString& registrant = QString(), QStringList* refused = nullptr);
    // A push to ip:port connected (ok) or not, found at atMs (Clock::epochMs); a subscriber that
    // refuses pushes long enough loses its entries (logged, the file written).
    void pushOutcome(const QString& ip, int port, bool ok, qint64 atMs);
    // The live subscribers of a topic (exact match), in key order; expired entries are removed
    // and the file written when that changed it.
    QList<Skt_Session> lookup(const QString& topic);
    // Waits until the file holds the entries as they were last changed.
    void flush();

    QSettings* subscriber_settings = nullptr;  // the file as read by open; null until open
    QVariantMap subscriber_groups;             // key -> registration time (ms)

private:
    // Drops expired entries; true when one went.
    bool purge();
    // Who registered a key (its ip when nobody is known) and how many keys an address holds.
    QString registrantOf(const QString& key) const;
    int keysOf(const QString& registrant) const;
    // Removes a key and what is known of it.
    void drop(const QString& key);
    // Whether a new key of `registrant` may be taken, an entry of the address holding the
    // most given up for it when the registry is full.
    bool makeRoomFor(const QString& registrant);

    // Failed pushes of a subscriber ("ip;port") since its last successful one.
    struct Failures {
        int count = 0;
        qint64 firstMs = 0;
    };
    QHash<QString, QString> registrants_;  // key -> registering address
    QHash<QString, Failures> failures_;
    // Hands a copy of the entries to the file's writer.
    void save();

    struct Writer;
    std::unique_ptr<Writer> writer_;
    QString file_;
};
