/*
 * Implements how a network message record is copied, moved, classified and given its start line,
 * along with the timing record it carries. Plain fields are copied or moved directly, while the
 * timing record sits in a mutex-guarded holder and is copied under its lock on both paths. An
 * empty url marks a record as a response, and that alone decides which kind of start line is
 * built. Building that line can change the record's message and code, so it has to happen before
 * the body is written from them.
 */
#include "netcore/ctask_formdata.h"

#include "core/publictools.h"
#include "platform/sys/clock.h"

#include <QDateTime>
#include <QStringList>
#include <limits>

// Only the creation time is stamped here; the other times and counts keep -1 until something sets
// them.
TcpTsk_Info::TcpTsk_Info(QString uuid)
    : _tsk_create_timing(gettimeofday_ms())
    , _tsk_uuid(std::move(uuid))
{
}

void TcpTsk_Info::tskup_chg_recvpacklength(QList<QVariant> args)
{
    // Only an exact int is accepted: a 64-bit number or numeric text is ignored and the earlier
    // length stays.
    if (args.isEmpty() || args.first().userType() != QMetaType::Int)
        return;
    _tsk_recvpacklength = args.first().toInt();
}

QMap<QString, QVariant> TcpTsk_Info::getReportParam() const
{
    QMap<QString, QVariant> m;
    m.insert(QStringLiteral("_tsk_url"), _tsk_url);
    m.insert(QStringLiteral("_tsk_create_timing"), qlonglong(_tsk_create_timing));
    m.insert(QStringLiteral("_tsk_firstrecv_timing"), qlonglong(_tsk_firstrecv_timing));
    m.insert(QStringLiteral("_tsk_finishrecv_timing"), qlonglong(_tsk_finishrecv_timing));
    m.insert(QStringLiteral("_tsk_finishact_timing"), qlonglong(_tsk_finishact_timing));
    m.insert(QStringLiteral("_tsk_recv_times"), qlonglong(_tsk_recv_times));
    m.insert(QStringLiteral("_tsk_uuid"), _tsk_uuid);
    m.insert(QStringLiteral("_tsk_recvpacklength"), _tsk_recvpacklength);
    return m;
}

// ---------------------------------------------------------------- CTask_FormData

void CTask_FormData::copyValues(const CTask_FormData& o)
{
    // Leaves out task_info, which both callers copy themselves. A field added to the class must be
    // added here and in both move operations, or it is silently lost on the way.
    peer_ip = o.peer_ip;
    peer_port = o.peer_port;
    method = o.method;
    url = o.url;
    uuid = o.uuid;
    session_index = o.session_index;
    content_type = o.content_type;
    status = o.status;
    code = o.code;
    msg = o.msg;
    device_id = o.device_id;
    user_id = o.user_id;
    query = o.query;
    headers = o.headers;
    raw_body = o.raw_body;
    json = o.json;
    parts = o.parts;
    images = o.images;
    files = o.files;
    result_pieces = o.result_pieces;
}

CTask_FormData::CTask_FormData(const CTask_FormData& other)
    : task_info(other.task_info)
{
    copyValues(other);
}

CTask_FormData::CTask_FormData(CTask_FormData&& o) noexcept
    : peer_ip(std::move(o.peer_ip))
    , peer_port(o.peer_port)
    , method(std::move(o.method))
    , url(std::move(o.url))
    , uuid(std::move(o.uuid))
    , session_index(o.session_index)
    , content_type(std::move(o.content_type))
    , status(o.status)
    , code(o.code)
    , msg(std::move(o.msg))
    , device_id(std::move(o.device_id))
    , user_id(std::move(o.user_id))
    , query(std::move(o.query))
    , headers(std::move(o.headers))
    , raw_body(std::move(o.raw_body))
    , json(std::move(o.json))
    , parts(std::move(o.parts))
    , images(std::move(o.images))
    , files(std::move(o.files))
    , result_pieces(std::move(o.result_pieces))
    , task_info(o.task_info)  // copied under the source's lock; the source keeps its value
{
}

CTask_FormData& CTask_FormData::operator=(const CTask_FormData& other)
{
    if (this != &other) {
        copyValues(other);
        task_info = other.task_info;
    }
    return *this;
}

CTask_FormData& CTask_FormData::operator=(CTask_FormData&& o) noexcept
{
    if (this != &o) {
        peer_ip = std::move(o.peer_ip);
        peer_port = o.peer_port;
        method = std::move(o.method);
        url = std::move(o.url);
        uuid = std::move(o.uuid);
        session_index = o.session_index;
        content_type = std::move(o.content_type);
        status = o.status;
        code = o.code;
        msg = std::move(o.msg);
        device_id = std::move(o.device_id);
        user_id = std::move(o.user_id);
        query = std::move(o.query);
        headers = std::move(o.headers);
        raw_body = std::move(o.raw_body);
        json = std::move(o.json);
        parts = std::move(o.parts);
        images = std::move(o.images);
        files = std::move(o.files);
        result_pieces = std::move(o.result_pieces);
        // The holder declares only copy operations because its mutex cannot move, so this copies
        // and the source keeps its timing.
        task_info = o.task_info;
    }
    return *this;
}

CTask_FormData::~CTask_FormData()
{
    task_info.clear();
}

int CTask_FormData::getTaskPkgType() const
{
    // Images win over json: a record with both gives 2. raw_body and parts play no role in the
    // choice.
    if (!images.isEmpty())
        return 2;
    if (!files.isEmpty())
        return 3;
    if (!json.isEmpty() || result_pieces)
        return 1;
    return 0;
}

QString CTask_FormData::getResponseFirstLine()
{
    if (!url.isEmpty()) {
        QStringList pairs;
        // The map yields its keys in sorted order: POST, /a and {y:2, x:1} give "POST /a?x=1&y=2
        // HTTP/1.1".
        for (auto it = query.constBegin(); it != query.constEnd(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        const QString target = pairs.isEmpty() ? url : url + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
        return QStringLiteral("%1 %2 HTTP/1.1").arg(method, target);
    }
    // Replaces whatever msg the handler set; a 404 from callback_immediately without a text would
    // otherwise still say "OK".
    if (status == 404) {
        msg = QStringLiteral("no found url");
        code = -1;
        return QStringLiteral("HTTP/1.1 %1 Not Found").arg(status);
    }
    if (status == 503) {
        msg = QStringLiteral("服务器忙碌中");
        code = -1;
        return QStringLiteral("HTTP/1.1 %1 Service Unavailable").arg(status);
    }
    // The transport's own refusals of a request it cannot read carry their reason.
    if (status == 414)
        return QStringLiteral("HTTP/1.1 414 URI Too Long");
    if (status == 431)
        return QStringLiteral("HTTP/1.1 431 Request Header Fields Too Large");
    return QStringLiteral("HTTP/1.1 %1 OK").arg(status);
}

QString CTask_FormData::idTimeText()
{
    const qint64 ms = Clock::epochMs();
    // Rounds down for times before 1970 too: -1 ms gives second -1 and a remainder of 999, where
    // plain division would give second 0 and a remainder of -1.
    const qint64 sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // Each thread has its own cache, so no lock is needed. The start value matches no real second,
    // so the first call always formats.
    thread_local qint64 cachedSec = std::numeric_limits<qint64>::min();
    thread_local QString cachedPrefix;
    // Tested for difference, not for growth, so a clock set back also renews the prefix.
    if (sec != cachedSec) {
        cachedSec = sec;
        cachedPrefix = QDateTime::fromMSecsSinceEpoch(sec * 1000).toString(QStringLiteral("yyyyMMdd_hhmmss_"));
    }
    // Padded to three digits so that the text keeps its width: 7 ms into the second ends in "007".
    return cachedPrefix + QStringLiteral("%1").arg(int(ms - sec * 1000), 3, 10, QLatin1Char('0'));
}
