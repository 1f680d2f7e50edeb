#pragma once
// The record every message of the network transport travels in, in either direction: a
// request a peer sent, the reply a handler builds, a request a service sends on its own
// account and the peer's answer to it. Passed by value everywhere (queued signals, handlers,
// the send path), together with the small value types that travel with it.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>
#include <opencv2/core/mat.hpp>

class JsonPieces;

// A holder of no value or exactly one, guarded by its own (non-recursive) mutex. Records cross
// threads as copies, but a holder may be shared by several threads (the network service
// manager's period record), so every access goes through the mutex.
template <typename T>
class CVariant {
public:
    QList<T> value_list;   // empty: no value; otherwise the value is the only element
    mutable QMutex mutex;  // guards value_list

    CVariant() = default;
    CVariant(const CVariant& other)
    {
        QMutexLocker lock(&other.mutex);
        value_list = other.value_list;
    }
    CVariant& operator=(const CVariant& other)
    {
        if (this == &other)
            return *this;
        QMutexLocker own(&mutex);
        QMutexLocker theirs(&other.mutex);
        value_list = other.value_list;
        return *this;
    }
    ~CVariant()
    {
        QMutexLocker lock(&mutex);
        value_list.clear();
    }

    void setValue(T value)
    {
        QMutexLocker lock(&mutex);
        value_list.clear();
        value_list.append(std::move(value));
    }
    // A copy of the held value, taken under the mutex (a default T when nothing is held).
    // A copy rather than a reference: another thread may replace the value the moment the
    // lock is released.
    T getValue() const
    {
        QMutexLocker lock(&mutex);
        return value_list.isEmpty() ? T() : value_list.first();
    }
    bool hasValue() const
    {
        QMutexLocker lock(&mutex);
        return !value_list.isEmpty();
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        value_list.clear();
    }
    // Read-modify-write of the held value under the mutex; false (f not called) when empty.
    template <typename F>
    bool update(F f)
    {
        QMutexLocker lock(&mutex);
        if (value_list.isEmpty())
            return false;
        f(value_list.first());
        return true;
    }
};

// Timing record of one pending request; every time is in ms since the epoch.
struct TcpTsk_Info {
    QString _tsk_url;
    qint64 _tsk_create_timing = -1;
    qint64 _tsk_firstrecv_timing = -1;
    qint64 _tsk_finishrecv_timing = -1;
    qint64 _tsk_finishact_timing = -1;
    qint64 _tsk_recv_times = -1;       // reads that delivered bytes of the message
    QString _tsk_uuid;
    int _tsk_recvpacklength = -1;      // Content-Length of the message

    TcpTsk_Info() = default;
    explicit TcpTsk_Info(QString uuid);

    // Takes the first element as the new Content-Length when it holds an int.
    void tskup_chg_recvpacklength(QList<QVariant> args);
    QMap<QString, QVariant> getReportParam() const;
};

// The reactor kind a service names when it is constructed.
enum DRQT_TYPE : int {
    DRQT_TCP_SERVER = 0,
    DRQT_TCP_CLIENT = 1,
};

class CTask_FormData {
public:
    QString peer_ip;                 // peer address, "::ffff:" removed
    int peer_port = 0;
    QString method = QStringLiteral("POST");
    QString url;                     // path without query; empty: the record is a response
    QString uuid;                    // correlation id, the "User-Agent" header
    int session_index = -1;          // -1 every session, -2 none, n session n
    QString content_type;
    int status = 200;
    int code = 0;
    QString msg = QStringLiteral("OK");
    QString device_id;               // "Device-ID" header when not empty
    QString user_id;                 // received "User-ID" header
    QMap<QString, QString> query;
    QMap<QString, QString> headers;  // extra header lines, written after Content-Length
    QByteArray raw_body;
    QJsonObject json;
    QMap<QString, QVariant> parts;
    QMap<QString, cv::Mat> images;
    QMap<QString, QByteArray> files; // to send: first key is the file path; received: key ""
    // A reply's "result" (a request's body) as compact JSON text in pieces, in place of json: an
    // answer of megabytes, made beside the threads that send it and written a piece at a time.
    std::shared_ptr<const JsonPieces> result_pieces;
    CVariant<TcpTsk_Info> task_info;

    CTask_FormData() = default;
    CTask_FormData(const CTask_FormData& other);
    CTask_FormData(CTask_FormData&& other) noexcept;
    CTask_FormData& operator=(const CTask_FormData& other);
    CTask_FormData& operator=(CTask_FormData&& other) noexcept;
    ~CTask_FormData();

    // Body kind: 2 images, 3 files, 1 json (or its pieces), 0 nothing (tested in that order).
    int getTaskPkgType() const;
    // The start line without CR LF: a request line when url is set, else a status line.
    // For 404 and 503 it also rewrites msg and code, which the writer then puts in the body.
    QString getResponseFirstLine();

    // The local time of the settable clock as the generated ids carry it,
    // "yyyyMMdd_hhmmss_zzz" (the date part is formatted once a second).
    static QString idTimeText();

private:
    void copyValues(const CTask_FormData& other);
};

Q_DECLARE_METATYPE(CTask_FormData)
Q_DECLARE_METATYPE(TcpTsk_Info)
