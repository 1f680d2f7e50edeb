#pragma once
// The subscribers of the HTTP API's pushes: entries "ip;port;topic" with the time of their last
// registration (ms since the epoch), kept in memory and in an INI file under the key
// "subscriber_groups". An entry lives one hour from its last registration.
//
// Used in the API server's thread only (the GUI thread); the file is written by a thread of the
// registry's own, so that a slow disk's flush never holds the caller.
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

    SubscriberRegistry();
    ~SubscriberRegistry();
    SubscriberRegistry(const SubscriberRegistry&) = delete;
    SubscriberRegistry& operator=(const SubscriberRegistry&) = delete;

    // Releases the previous file and loads the entries from this one (none when it has none).
    void open(const QString& file);
    // Registers the subscriber objects of a "subscriber" array: each holding "subscriber_ip"
    // and "subscriber_port" whose "subscriber_topic" names "detected_info" or
    // "detected_picture" is set to now; the others are skipped. A new key while kMaxKeys are
    // held is not taken: it goes to `refused` (when given), and one warning per call names how
    // many were. Expired entries go first; the file is written when anything changed.
    // Returns every key now held, in key order.
    QStringList subscribe(const QJsonArray& subscribers, QStringList* refused = nullptr);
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
    // Hands a copy of the entries to the file's writer.
    void save();

    struct Writer;
    std::unique_ptr<Writer> writer_;
    QString file_;
};
