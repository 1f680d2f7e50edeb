#pragma once
// The local HTTP API on port 10100 (every address), through which plant systems read what the
// appliance does. Its handlers run in the GUI thread, one path at a time.
//
// So far it holds what the network service manager calls: it listens, takes each finished
// period record for publication and hands messages to the subscribers' pushes. It serves no
// route yet, so every request is answered 404.
#include "netcore/httpmanager.h"

#include <QTimer>

class DRQ_NETMN;

class HttpApiServer : public HttpManager {
    Q_OBJECT
public:
    explicit HttpApiServer(DRQ_NETMN* owner);
    ~HttpApiServer() override;

    // (Re)starts listening on port 10100 of every address; a port that cannot be bound leaves
    // the routes unreachable and nothing else.
    void init();
    // The manager has stored a finished period record: it is published at once.
    void finish_PeriodRecord();

    DRQ_NETMN* owner;
    QTimer delay_timer;  // 1000 ms, single shot; a hook that nothing starts

public slots:
    // Publishes the period record to the subscribers of "detected_info".
    void slot_delay_publish_detectinfo();
    // Sends a message to the live subscribers of a topic. From another thread (the result-image
    // writer) it re-queues itself into this server's thread and returns 0; 1 once sent here.
    int publish_message(QString topic, CTask_FormData params);
};
