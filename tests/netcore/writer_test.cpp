/*
 * Checks, byte for byte, what is put on a socket for a filled-in form, and that JSON text built in
 * pieces equals the text of the whole value. Most tests fill a CTask_FormData, send it through
 * nettest::writeOut and take the message apart again with nettest::takeMessage, comparing the head
 * lines and the body separately. The tests that need the socket itself open a SocketPair and call
 * SerializeWrite on its served end. Some of what they touch belongs to the whole process: the
 * clock, the running number in generated ids, the file transfer limit, the count of image messages
 * and Qt's message handler. Such a test therefore compares differences between values or puts the
 * old setting back.
 */
#include "netcore/jsonpieces.h"
#include "netcore/sci_execobj_send.h"
#include "netpeer.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

using nettest::Wire;

namespace {

// Serves unchanged as the boundary value in the Content-Type header and as each delimiter line in
// the body, the last one included, so an expected body is built from this one constant plus line
// ends.
const QByteArray B = "------------------------tcpservreactor";

// Ends with the blank line that closes a part's head, so the payload can be appended directly. The
// name goes in unescaped, which is enough for the plain names used here.
QByteArray disposition(const QByteArray& name, const QByteArray& type)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: " + type + "\r\n\r\n";
}

// The head line block the writer must produce, "|"-joined, with the HOST line filled in.
QByteArray expectHead(const QByteArray& pattern, const QByteArray& hostLine)
{
    // The HOST line is known only once writeOut has run, so the tables carry a placeholder and it
    // is filled in per case.
    QByteArray h = pattern;
    h.replace("{HOST}", hostLine);
    return h;
}

} // namespace

TEST(Writer, RepliesAndRequestsHaveTheirExactBytes)
{
    struct Case {
        const char* what;
        // Runs on a form that has only its id set, so a row states just what differs from the
        // defaults.
        std::function<void(CTask_FormData&)> setup;
        QByteArray head;  // "|"-joined head lines
        // Content-Length in the head counts the UTF-8 bytes of this text. The six Chinese
        // characters of the 503 reply take 18 bytes, which with the 32 ASCII bytes around them
        // gives 50, not 38.
        QByteArray body;
    };
    // A form without a url goes out as a reply, one with a url as a request. A request that sets
    // no method is expected as POST.
    const Case cases[] = {
        {"default reply: empty writer, no Content-Type", [](CTask_FormData&) {},
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Length: 33", R"({"code":0,"msg":"OK","result":{}})"},
        {"404 envelope", [](CTask_FormData& f) { f.status = 404; },
         "HTTP/1.1 404 Not Found|{HOST}|User-Agent: r1|Content-Length: 44",
         R"({"code":-1,"msg":"no found url","result":{}})"},
        {"503 envelope, UTF-8 length", [](CTask_FormData& f) { f.status = 503; },
         "HTTP/1.1 503 Service Unavailable|{HOST}|User-Agent: r1|Content-Length: 50",
         R"({"code":-1,"msg":"服务器忙碌中","result":{}})"},
        {"403 keeps reason OK and its own text",
         [](CTask_FormData& f) {
             // Unlike 404 and 503, this status brings no reason or text of its own: the head says
             // OK and the code stays 0, so the caller supplies the message.
             f.status = 403;
             f.msg = QStringLiteral("未启用API服务");
         },
         "HTTP/1.1 403 OK|{HOST}|User-Agent: r1|Content-Length: 49", R"({"code":0,"msg":"未启用API服务","result":{}})"},
        {"reply with result, Device-ID and extra headers in key order",
         [](CTask_FormData& f) {
             // Inserted as b, then a, yet expected as a, then b: QJsonObject keeps its keys
             // sorted, so the order of insertion must not show in the bytes.
             f.json.insert("b", 2);
             f.json.insert("a", QJsonArray{1, "x"});
             f.device_id = "DEV-9";
             // Extra headers are expected after Content-Length and sorted by name, although X-B is
             // inserted first.
             f.headers.insert("X-B", "2");
             f.headers.insert("Access-Control-Allow-Origin", "*");
         },
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Type: application/json|Device-ID: DEV-9|Content-Length: 50|"
         "Access-Control-Allow-Origin: *|X-B: 2",
         R"({"code":0,"msg":"OK","result":{"a":[1,"x"],"b":2}})"},
        {"request without body: Content-Length 0, no Content-Type",
         [](CTask_FormData& f) {
             f.url = "/a";
             f.method = "GET";
             // Inserted in reverse to show that the query string is sorted by key: ?a=1&b=2.
             f.query.insert("b", "2");
             f.query.insert("a", "1");
         },
         "GET /a?a=1&b=2 HTTP/1.1|{HOST}|User-Agent: r1|Content-Length: 0", ""},
        {"request with JSON: the object itself",
         [](CTask_FormData& f) {
             // With a url the JSON is the whole body, without the code, msg and result envelope a
             // reply gets.
             f.url = "/inline/bymain/heartbeat";
             f.json.insert("cameracount", 2);
         },
         "POST /inline/bymain/heartbeat HTTP/1.1|{HOST}|User-Agent: r1|Content-Type: application/json|"
         "Content-Length: 17",
         R"({"cameracount":2})"},
        {"reply naming a missing file: code 1 envelope",
         [](CTask_FormData& f) { f.files.insert("./no/such.jpg", QByteArray()); },
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Type: application/json|Content-Length: 70",
         R"({"code":1,"msg":"未查询到需要获取的图片文件","result":{}})"},
        {"request naming a missing file: its own JSON",
         [](CTask_FormData& f) {
             // The url makes this a request, so a missing file is not reported with the code 1
             // envelope; the form's own JSON is sent in its place.
             f.url = "/p";
             f.files.insert("./no/such.jpg", QByteArray());
             f.json.insert("q", 1);
         },
         "POST /p HTTP/1.1|{HOST}|User-Agent: r1|Content-Type: application/json|Content-Length: 7", R"({"q":1})"},
        {"request naming a missing file, no JSON: {}",
         [](CTask_FormData& f) {
             // Naming a file changes what an empty request looks like: "{}" with a Content-Type,
             // where the GET row above has no body and no type.
             f.url = "/p";
             f.files.insert("./no/such.jpg", QByteArray());
         },
         "POST /p HTTP/1.1|{HOST}|User-Agent: r1|Content-Type: application/json|Content-Length: 2", "{}"},
        {"a folder is no file to send",
         [](CTask_FormData& f) { f.files.insert(mmtest::programDir(), QByteArray()); },
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Type: application/json|Content-Length: 70",
         R"({"code":1,"msg":"未查询到需要获取的图片文件","result":{}})"},
        {"bytes without a path go out raw",
         [](CTask_FormData& f) { f.files.insert(QString(), QByteArray("ab\0c", 4)); },
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Type: application/octet-stream|Content-Length: 4",
         QByteArray("ab\0c", 4)},
        {"neither path nor bytes: code 1 envelope",
         [](CTask_FormData& f) { f.files.insert(QString(), QByteArray()); },
         "HTTP/1.1 200 OK|{HOST}|User-Agent: r1|Content-Type: application/json|Content-Length: 70",
         R"({"code":1,"msg":"未查询到需要获取的图片文件","result":{}})"},
    };
    for (const Case& c : cases) {
        CTask_FormData f;
        // A fixed id keeps the User-Agent line predictable; without one the writer generates an id
        // from the time and a running number.
        f.uuid = "r1";
        c.setup(f);
        QByteArray host;
        QByteArray got = nettest::writeOut(f, &host);
        Wire w;
        ASSERT_TRUE(nettest::takeMessage(got, &w)) << c.what;
        EXPECT_EQ(w.headerLines(), expectHead(c.head, host)) << c.what;
        EXPECT_EQ(w.body, c.body) << c.what;
        // takeMessage has removed one complete message from the buffer, so bytes left here were
        // sent beyond the announced Content-Length.
        EXPECT_TRUE(got.isEmpty()) << c.what << ": trailing bytes " << got.toStdString();
    }
}

TEST(Writer, MessagesWithoutIdAreNumberedInOrder)
{
    // 3:04:05 and 6 ms on 2 January 2024 must appear in the id as 20240102_030405_006, with each
    // field padded to its full width.
    Clock::setFixed(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
    CTask_FormData f;
    // The id is given at construction and stored in the sender's own form. The caller's form stays
    // without one, which is why the second sender gets a new number.
    const SCI_ExecObj_Send a(f);
    const SCI_ExecObj_Send b(f);
    const QStringList pa = a.form.uuid.split('#'), pb = b.form.uuid.split('#');
    ASSERT_EQ(pa.size(), 3);
    EXPECT_EQ(pa[0], "virorave");
    EXPECT_EQ(pa[1], "20240102_030405_006");
    // Only the step between the two is checked, because the number continues from whatever
    // messages this process has created before.
    EXPECT_EQ(pb[2].toInt(), pa[2].toInt() + 1);
    EXPECT_EQ(a.create_ms, Clock::epochMs());
    f.uuid = "kept";
    EXPECT_EQ(SCI_ExecObj_Send(f).form.uuid, "kept");
}

TEST(Writer, ImagesGoOutAsMultipartWithTheFixedBoundary)
{
    CTask_FormData f;
    f.uuid = "img1";
    f.url = "/up";
    // Must be missing from the expected body: once there are images, the form's JSON is not sent.
    f.json.insert("dropped", true);
    f.parts.insert("a", QJsonObject{{"x", 1}});
    // A part that is a plain string is left out, while the object part before it goes out as
    // application/json.
    f.parts.insert("s", QStringLiteral("skipped"));
    // One row of two pixels, the second of them zero, so pixel data handled as a C string would
    // come out one byte short.
    cv::Mat k(1, 2, CV_8UC1);
    k.at<uchar>(0, 0) = 7;
    k.at<uchar>(0, 1) = 0;
    f.images.insert("k", k);

    QByteArray host;
    QByteArray got = nettest::writeOut(f, &host);
    Wire w;
    ASSERT_TRUE(nettest::takeMessage(got, &w));
    // The named parts come first, then for the image a "-info" part with its dimensions, followed
    // by the raw pixels. Each payload is closed by a line end and a delimiter line.
    const QByteArray body = B + "\r\n" + disposition("a", "application/json") + "{\"x\":1}\r\n" + B + "\r\n"
        + disposition("k-info", "application/json")
        + R"({"channels":1,"data_type":"data_type","datakey":"k","size_height":1,"size_width":2})" + "\r\n" + B
        + "\r\n" + disposition("k", "application/octet-stream") + QByteArray("\x07\x00", 2) + "\r\n" + B + "\r\n";
    EXPECT_EQ(w.headerLines(), "POST /up HTTP/1.1|" + host
                                   + "|User-Agent: img1|Content-Type: multipart/form-data;boundary=" + B
                                   + "|Content-Length: " + QByteArray::number(body.size()));
    EXPECT_EQ(w.body, body);
}

TEST(Writer, ImagePixelsAreTheImagesOwnWhateverTheirLayout)
{
    // Its 72 bytes are numbered 0 to 71, so a wrong offset or row step shows up as a wrong value.
    cv::Mat big(4, 6, CV_8UC3);
    for (int i = 0; i < int(big.total() * 3); ++i)
        big.data[i] = uchar(i);
    // The view shares big's memory: a row is 6 bytes long, but the next starts 18 bytes later. The
    // right output is 21 to 26, then 39 to 44; one straight copy of 12 bytes would give 21 to 32.
    const cv::Mat roi = big(cv::Rect(1, 1, 2, 2));  // rows not back to back
    // Pixels go out as one byte per channel, so these three 16-bit values become 3 bytes: 5, 255
    // and 0.
    cv::Mat wide(1, 3, CV_16UC1);
    wide.at<ushort>(0, 0) = 5;
    wide.at<ushort>(0, 1) = 300;  // saturates at 255
    wide.at<ushort>(0, 2) = 0;

    struct Case {
        cv::Mat img;
        QByteArray pixels;
        int channels;
    };
    QByteArray roiBytes;
    for (int r = 1; r < 3; ++r)
        for (int c = 1; c < 3; ++c)
            for (int ch = 0; ch < 3; ++ch)
                roiBytes += char(big.at<cv::Vec3b>(r, c)[ch]);
    const Case cases[] = {{roi, roiBytes, 3}, {wide, QByteArray("\x05\xff\x00", 3), 1}};
    for (const Case& c : cases) {
        CTask_FormData f;
        f.uuid = "p";
        f.images.insert("m", c.img);
        QByteArray got = nettest::writeOut(f);
        Wire w;
        ASSERT_TRUE(nettest::takeMessage(got, &w));
        const QByteArray dataHead = B + "\r\n" + disposition("m", "application/octet-stream");
        const int at = w.body.indexOf(dataHead);
        ASSERT_GE(at, 0);
        // The slice reaches past the pixels to the next delimiter, so surplus pixel bytes fail the
        // comparison as well as wrong ones.
        EXPECT_EQ(w.body.mid(at + dataHead.size(), c.pixels.size() + 2 + B.size()), c.pixels + "\r\n" + B);
        EXPECT_TRUE(w.body.contains(QStringLiteral("\"channels\":%1").arg(c.channels).toUtf8()));
    }
}

TEST(Writer, FilesStreamWholeAndEmptyFilesEndAtOnce)
{
    // The extra 17 bytes keep the size from being a multiple of a round block size, so the last
    // block of a copy loop is a partial one.
    QByteArray data(2 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The fixed seed gives the same file content on each run.
    QRandomGenerator rng(7);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(rng.bounded(256));
    const QString big = mmtest::writeFile("pics/big.jpg", data);
    const QString empty = mmtest::writeFile("pics/empty.jpg", QByteArray());

    struct Case {
        QString path;
        QString type;
        QByteArray content;
    };
    const Case cases[] = {{big, "image/jpeg", data}, {empty, "", QByteArray()}};
    for (const Case& c : cases) {
        CTask_FormData f;
        f.uuid = "file";
        f.content_type = c.type;
        // A path with empty bytes means that the content is to be read from disk.
        f.files.insert(c.path, QByteArray());
        QElapsedTimer t;
        t.start();
        QByteArray host;
        QByteArray got = nettest::writeOut(f, &host);
        EXPECT_LT(t.elapsed(), 5000) << "the transfer ends when the file is out, not at the time limit";
        Wire w;
        ASSERT_TRUE(nettest::takeMessage(got, &w)) << c.path.toStdString();
        const QByteArray type = c.type.isEmpty() ? QByteArray("application/octet-stream") : c.type.toUtf8();
        EXPECT_EQ(w.headerLines(), "HTTP/1.1 200 OK|" + host + "|User-Agent: file|Content-Type: " + type
                                       + "|Content-Length: " + QByteArray::number(c.content.size()));
        // Comparing digests keeps a failure message at 32 bytes a side instead of 2 MiB.
        EXPECT_EQ(QCryptographicHash::hash(w.body, QCryptographicHash::Sha256),
                  QCryptographicHash::hash(c.content, QCryptographicHash::Sha256));
        EXPECT_TRUE(got.isEmpty());
    }
}

TEST(Writer, StalledReaderGetsAShortBodyAfterTheTimeLimit)
{
    // The limit is static and applies to later sends too, so the old value is kept and put back
    // after the write.
    const int limit = SCI_ExecObj_Send::fileTransferLimitMs();
    SCI_ExecObj_Send::setFileTransferLimitMs(300);
    const QByteArray data(48 * 1024 * 1024, 'z');
    const QString path = mmtest::writeFile("huge.bin", data);

    nettest::SocketPair pair;
    ASSERT_TRUE(pair.open());
    pair.client.setReadBufferSize(4096);  // the reader takes almost nothing off the wire
    CTask_FormData f;
    f.uuid = "slow";
    f.files.insert(path, QByteArray());
    SCI_ExecObj_Send send(f);
    QElapsedTimer t;
    t.start();
    send.SerializeWrite(pair.served);
    const qint64 took = t.elapsed();
    SCI_ExecObj_Send::setFileTransferLimitMs(limit);
    // The lower bound leaves 50 ms of tolerance below the 300 ms limit; the upper one shows that
    // the write did give up.
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 5000);

    // Zero lifts the limit on the read buffer, so what is still on its way can drain.
    pair.client.setReadBufferSize(0);
    // Qt sends what is still queued on the socket before it closes, so the client gets all that
    // was written and then sees the end.
    pair.served->disconnectFromHost();
    QByteArray got;
    mmtest::waitUntil([&] {
        got += pair.client.readAll();
        return pair.client.state() == QAbstractSocket::UnconnectedState;
    }, 20000);
    // Picks up bytes that arrived between the last read and the change of state.
    got += pair.client.readAll();
    const int end = got.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    // The head went out before the stall and announces the full size, so a reader recognises the
    // cut by the missing bytes.
    EXPECT_TRUE(got.left(end).contains("Content-Length: " + QByteArray::number(data.size())));
    const qint64 bodyBytes = got.size() - end - 4;
    EXPECT_GT(bodyBytes, 0);
    EXPECT_LT(bodyBytes, data.size());
}

namespace {
// Qt may call a message handler from the thread that logs, so the list is touched only under this
// lock.
QMutex gReportMutex;
QStringList gReports;
// While installed, this replaces Qt's own output: messages other than the reports are dropped.
void captureReports(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gReportMutex);
    if (msg.startsWith("ImgSend_Report"))
        gReports << msg;
}
} // namespace

TEST(Writer, EveryHundredthImageMessageLogsOneReport)
{
    nettest::SocketPair pair;
    ASSERT_TRUE(pair.open());
    CTask_FormData f;
    f.uuid = "stat";
    f.images.insert("k", cv::Mat(2, 2, CV_8UC1, cv::Scalar(3)));
    qInstallMessageHandler(captureReports);
    auto reports = [] {
        QMutexLocker lock(&gReportMutex);
        return gReports.size();
    };
    // Image messages written earlier in this process count too: run up to the next report.
    int n = 0;
    // At most 100 messages reach the next report, wherever the count stands: after 40 earlier ones
    // it comes with the 60th sent here.
    while (reports() == 0 && n < 100) {
        SCI_ExecObj_Send(f).SerializeWrite(pair.served);
        ++n;
    }
    ASSERT_EQ(reports(), 1);
    // From the report just seen, 99 more must stay quiet and the one after them must log again.
    for (int i = 0; i < 99; ++i)
        SCI_ExecObj_Send(f).SerializeWrite(pair.served);
    EXPECT_EQ(reports(), 1);
    SCI_ExecObj_Send(f).SerializeWrite(pair.served);
    // Restores Qt's default handler before the checks that can leave the test early.
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(reports(), 2);
    const QRegularExpression line(
        R"re(^ImgSend_Report --send: "\(\d+\.\d{3}\)" --min/max: "\(\d+\.\d{3} / \d+\.\d{3}\)" --fps: [0-9.e+]+$)re");
    for (const QString& r : gReports)
        EXPECT_TRUE(line.match(r).hasMatch()) << r.toStdString();
}

// A value's text made in pieces is the text the JSON writer gives the whole value, whatever its
// strings hold and wherever a piece ends: the elements of an array added in batches, small text
// put in front, every piece at most kPieceBytes.
TEST(JsonPieces, TheTextInPiecesIsTheWritersTextOfTheWhole)
{
    const struct {
        const char* what;
        QJsonArray rows;
        // How many rows are collected before they are appended in one call.
        int batch;
    } cases[] = {
        {"nothing", {}, 3},
        {"one row", {QJsonArray{"2024-01-01 08:00:00", "未登录", "row 1", "set"}}, 3},
        {"quotes, backslashes, controls and other scripts",
         {QJsonArray{"a\"b", "c\\d", QStringLiteral("e\nf\t\u0001"), QStringLiteral("日本語 ☃ 𝄞")}, QJsonArray{"", 1, true}}, 1},
        {"many rows across many pieces", [] {
             // With batches of 256, the 20000 rows make 78 full batches and a rest of 32 for the
             // append after the loop.
             QJsonArray a;
             for (int i = 0; i < 20000; ++i)
                 a.append(QJsonArray{QStringLiteral("2024-01-01 %1").arg(i), QStringLiteral("row %1 of the day").arg(i), i});
             return a;
         }(), 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JsonPieces text;
        QJsonArray batch;
        for (const QJsonValue& row : c.rows) {
            batch.append(row);
            if (batch.size() == c.batch) {
                // The flag marks the first elements, which take no comma before them; an empty
                // text is how that is recognised.
                text.appendElements(batch, text.size() == 0);
                batch = QJsonArray();
            }
        }
        // Adds the incomplete last batch. It may be empty, and must then add nothing, not even a
        // comma.
        text.appendElements(batch, text.size() == 0);
        // Put in front only now: had it gone in first, the text would not be empty at the first
        // batch and the array would begin with a comma.
        text.prepend("{\"errorstring\":" + JsonPieces::quoted(QStringLiteral("记录\"过多\"")) + ",\"record\":[");
        text.append("]}", 2);
        // The hand-built text has errorstring before record because that is the sorted order in
        // which QJsonObject writes its keys.
        const QJsonObject whole{{"errorstring", QStringLiteral("记录\"过多\"")}, {"record", c.rows}};
        EXPECT_EQ(text.whole(), QJsonDocument(whole).toJson(QJsonDocument::Compact));
        EXPECT_EQ(text.size(), text.whole().size());
        for (int i = 0; i < text.count(); ++i)
            EXPECT_LE(text.piece(i).size(), JsonPieces::kPieceBytes);
    }
}
