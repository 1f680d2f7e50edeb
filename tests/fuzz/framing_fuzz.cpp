// libFuzzer target for session framing: any bytes as the stream of one connection, cut into
// messages by a session whose owner is a (stopped) server reactor. The stream is fed whole and
// again in pieces cut where the input says; both must give the same messages. Every request
// is answered, some at once while it is handed on, the others later in reverse order, and in
// the end no request may still wait for its reply nor leave a pending record behind.
#include "feedpieces.h"
#include "netcore/session.h"
#include "netcore/tcpreactor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

DRQC::TcpServReactor* gOwner = nullptr;

QString describe(const char* kind, const CTask_FormData& f)
{
    static const QRegularExpression generated(QStringLiteral("^defalut#\\d{8}_\\d{6}_\\d{3}#"));
    QString id = f.uuid;
    id.replace(generated, QStringLiteral("defalut#T#"));
    QString d = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(QLatin1String(kind), f.url, id, f.user_id,
                                                       QString::fromUtf8(QJsonDocument(f.json).toJson()),
                                                       QString::fromLatin1(f.raw_body.toHex()));
    for (auto it = f.query.constBegin(); it != f.query.constEnd(); ++it)
        d += QLatin1Char('|') + it.key() + QLatin1Char('=') + it.value();
    d += QStringLiteral("|parts %1 images %2 files %3").arg(f.parts.size()).arg(f.images.size()).arg(f.files.size());
    return d;
}

// Feeds the stream (whole when cuts is empty) and answers every request; returns the
// messages handed on, in order.
QStringList frame(const QByteArray& stream, const QList<int>& cuts)
{
    Session s(gOwner, nullptr, 7);
    QStringList got;
    QList<CTask_FormData> later;
    QObject::connect(&s, &Session::sigRequest, [&](CTask_FormData f) {
        got << describe("REQ", f);
        CTask_FormData reply;
        reply.uuid = f.uuid;
        reply.session_index = f.session_index;
        if (got.size() % 2)
            s.SlotSendAction(SCI_ExecObj_Send(reply));  // while it is handed on
        else
            later << reply;
    });
    QObject::connect(&s, &Session::sigResponse, [&](CTask_FormData f) { got << describe("RSP", f); });
    feedInPieces(s, stream, cuts);
    // The late answers, newest first; each may let framing go on past the pipelining bound.
    while (!later.isEmpty()) {
        const QList<CTask_FormData> batch = later;
        later.clear();
        for (int i = batch.size() - 1; i >= 0; --i)
            s.SlotSendAction(SCI_ExecObj_Send(batch[i]));
    }
    if (s.pendingReplies() != 0)
        abort();  // a request whose reply can never leave
    return got;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    gOwner = new DRQC::TcpServReactor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: where to cut (a step and a phase); the rest is the stream.
    const int step = 1 + (data[0] & 0x3f);
    const int phase = data[0] >> 6;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QList<int> cuts;
    for (int c = 1 + phase; c < stream.size(); c += step + (c % 3))
        cuts << c;

    {
        QMutexLocker lock(&gOwner->task_mutex);
        gOwner->tasks.clear();
    }
    const QStringList whole = frame(stream, {});
    // Only the message left incomplete at the end of the stream may keep a pending record.
    if (gOwner->taskCount() > 1)
        abort();
    {
        QMutexLocker lock(&gOwner->task_mutex);
        gOwner->tasks.clear();
    }
    const QStringList pieces = frame(stream, cuts);
    if (whole != pieces)
        abort();
    return 0;
}
