#pragma once
// Builds the wire bytes of large JSON messages beside a reactor's worker thread, so that the
// worker only moves bytes: turning a reply of megabytes into text takes it milliseconds to
// seconds, during which none of its other sessions would be read or written.
//
// A few builder threads serve the peers fairly: the records of one peer (peerShareKey) are
// built one at a time and in their order, and the peers with records waiting take turns, so
// that many slow replies of one address never hold every builder. Once a session has a record
// here, what is sent to it later comes here too, behind it, so that its messages keep their order.
#include "netcore/sci_execobj_send.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

class BesidePool;

class ReplyBuilder {
public:
    // A JSON body of this many bytes or more is built here.
    static constexpr qint64 kLargeBytes = 16 * 1024;
    static constexpr int kBuilders = 2;

    // deliver: called in a builder thread with each record, in the order it came for its peer,
    // its bytes built (SCI_ExecObj_Send::built) when it is of a kind built whole.
    explicit ReplyBuilder(std::function<void(const SCI_ExecObj_Send&)> deliver);
    ~ReplyBuilder();

    // Whether the record's body is large enough to be built here. Looks at no more of the body
    // than that (a few hundred values at most), in the caller's thread.
    static bool isLarge(const CTask_FormData& form);

    // Takes the record for session `session` of peer `key` (peerHost: the peer as the HOST line
    // gives it) when it is large or the session has records here still; false: the caller
    // sends it as it is.
    bool take(const SCI_ExecObj_Send& send, bool large, int session, const QString& key, const QString& peerHost);
    // Drops what waits and waits for the builds under way (their records are delivered).
    void stop();

private:
    struct Item {
        SCI_ExecObj_Send send;
        int session = 0;
        QString peerHost;
    };
    void run();

    std::function<void(const SCI_ExecObj_Send&)> deliver_;
    std::unique_ptr<BesidePool> pool_;
    QMutex mutex_;
    struct Peer {
        QList<Item> items;  // in order
        bool building = false;
    };
    QHash<QString, Peer> peers_;           // by peerShareKey
    QList<QString> turns_;                 // peers with records waiting and none being built
    QHash<int, int> held_;                 // records of a session here (waiting or being built)
    int running_ = 0;                      // builder threads started
    bool stopped_ = false;
};
