/*
 * Checks how SCI_ExecObj_Recv turns a message head and body into a CTask_FormData. Many cases go
 * through readMessage, which builds the reader from the head, adds the body, runs
 * analysisIntegrality and then takes getFormData; readMultipart puts a fitting multipart head in
 * front of that path. Cases about the head or the peer address build the reader themselves, since
 * the constructor has already read the head. One case lets the writer produce the bytes and reads
 * them back, and the part name search is compared with a regular expression.
 */
#include "netcore/sci_execobj_recv.h"
#include "netcore/sci_execobj_send.h"
#include "netpeer.h"
#include "platform/sys/clock.h"

#include <QElapsedTimer>
#include <opencv2/core.hpp>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Reads one message the way the framing feeds the reader.
CTask_FormData readMessage(const QByteArray& head, const QByteArray& body, bool* ok = nullptr, int index = 3)
{
    SCI_ExecObj_Recv r(head, index);
    r.addBody(body);
    // The record is taken even when this returns false, so a caller expecting a failure can still
    // check that nothing was filled in.
    const bool good = r.analysisIntegrality();
    if (ok)
        *ok = good;
    return r.getFormData();
}

// A multipart body with the boundary "BND".
CTask_FormData readMultipart(const QByteArray& body, bool* ok)
{
    // Content-Length comes from the body's real size, so the body counts as complete and a false
    // result must come from decoding.
    return readMessage("POST /m HTTP/1.1\r\nContent-Type: multipart/form-data;boundary=BND\r\nContent-Length: "
                           + QByteArray::number(body.size()),
                       body, ok);
}

QByteArray multipartPart(const QByteArray& name, const QByteArray& type, const QByteArray& content)
{
    // The delimiter is the bare boundary, without leading dashes. A part opens with it and ends in
    // CR LF; the closing delimiter is left to the caller, who appends it after the last part.
    return QByteArray("BND\r\nContent-Disposition: form-data; name=\"") + name + "\"\r\nContent-Type: " + type
        + "\r\n\r\n" + content + "\r\n";
}

// Describes an image whose pixels travel in a separate part, the one that key names. For the image
// to be built, that part must hold channels * w * h bytes, so 1, 2, 2 needs 4.
QByteArray imageInfo(int channels, int w, int h, const char* key)
{
    // Chained arg calls fill the lowest marker still left, so the height goes in before the width.
    // A key containing a marker such as %3 would be filled by the later calls.
    return QStringLiteral("{\"channels\":%1,\"data_type\":\"data_type\",\"datakey\":\"%2\",\"size_height\":%3,"
                          "\"size_width\":%4}")
        .arg(channels)
        .arg(QLatin1String(key))
        .arg(h)
        .arg(w)
        .toUtf8();
}

} // namespace

// Neither addBody nor analysisIntegrality is called here: the head fields must be set once the
// constructor returns.
TEST(Reader, HeadFieldsAreFoundByNameInAnyCase)
{
    struct Case {
        QByteArray head;
        QString method, target, uuid, type, userId;
        int length;
    };
    // Numbers that are no int, such as abc or 99999999999, which overflows, read as 0. The head
    // with a zero byte is given an explicit length, because a plain literal would end at that
    // byte.
    const Case cases[] = {
        {"GET /a?x=1 HTTP/1.1\r\nUser-Agent: my id\r\nContent-Length: 0", "GET", "/a?x=1", "myid", "", "", 0},
        // names in any case are read; a name that merely contains the word is not
        {"POST /a HTTP/1.1\r\nuser-agent: u\r\ncontent-length: 5", "POST", "/a", "u", "", "", 5},
        {"POST /a HTTP/1.1\r\nUSER-AGENT: u\r\nCONTENT-TYPE: x/y\r\nuser-id: w\r\nContent-LENGTH : 7", "POST",
         "/a", "u", "x/y", "w", 7},
        {"POST /a HTTP/1.1\r\nUser-Agent: u\r\nX-Content-Length-Limit: 9", "POST", "/a", "u", "", "", 0},
        {"POST /a HTTP/1.1\r\nX-Forwarded-User-Agent: v\r\nUser-Agent: u\r\nContent-Type-X: a/b", "POST", "/a", "u",
         "", "", 0},
        // a value keeps what follows the first colon, runs of colons collapse, spaces go
        {"POST /a HTTP/1.1\r\nUser-Agent: a::b: c\r\nUser-ID: o p", "POST", "/a", "a:b:c", "", "op", 0},
        {"POST /a HTTP/1.1\r\nUser-Agent: u\r\nContent-Length: abc", "POST", "/a", "u", "", "", 0},
        {"POST /a HTTP/1.1\r\nUser-Agent: u\r\nContent-Length:   12  ", "POST", "/a", "u", "", "", 12},
        {"POST /a HTTP/1.1\r\nUser-Agent: u\r\nContent-Length: 99999999999", "POST", "/a", "u", "", "", 0},
        {"POST /a HTTP/1.1\r\nUser-Agent: u\r\nContent-Type: multipart/form-data; boundary=XY", "POST", "/a", "u",
         "multipart/form-data;boundary=XY", "", 0},
        {"HTTP/1.1 200 OK\r\nUser-Agent: r1\r\nContent-Length: 3", "Response", "", "r1", "", "", 3},
        // a zero byte ends the head text
        {QByteArray("POST /a HTTP/1.1\r\nUser-Agent: x\0y\r\nUser-ID: u", 44), "POST", "/a", "x", "", "", 0},
        // a request line with too few pieces sets nothing
        {"GET HTTP/1.1\r\nUser-Agent: u", "", "", "u", "", "", 0},
        // a later line overwrites an earlier one
        {"POST /a HTTP/1.1\r\nUser-Agent: one\r\nUser-Agent: two", "POST", "/a", "two", "", "", 0},
    };
    for (const Case& c : cases) {
        SCI_ExecObj_Recv r(c.head, 3);
        const std::string what = c.head.toStdString();
        EXPECT_EQ(r.method, c.method) << what;
        EXPECT_EQ(r.target, c.target) << what;
        EXPECT_EQ(r.uuid, c.uuid) << what;
        EXPECT_EQ(r.content_type, c.type) << what;
        EXPECT_EQ(r.user_id, c.userId) << what;
        EXPECT_EQ(r.content_length, c.length) << what;
        // The record takes over the uuid and the session index, while method and content type keep
        // their defaults; the GET row therefore still yields POST.
        const CTask_FormData f = r.getFormData();
        EXPECT_EQ(f.uuid, c.uuid) << what;
        EXPECT_EQ(f.session_index, 3);
        EXPECT_EQ(f.method, "POST") << "the received method is not copied";
        EXPECT_TRUE(f.content_type.isEmpty());
    }
}

TEST(Reader, MessageWithoutUserAgentGetsATimeAndSessionId)
{
    // The clock is fixed before the readers are built, because the constructor makes the id. Here
    // 07:08:09 and 45 ms become 070809_045, with the milliseconds padded to three digits, and the
    // session index follows the second #.
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45)));
    SCI_ExecObj_Recv a("GET /x HTTP/1.1\r\nHost: h", 12);
    SCI_ExecObj_Recv b("GET /y HTTP/1.1\r\nHost: h", 12);
    EXPECT_EQ(a.uuid, "defalut#20240305_070809_045#12");
    EXPECT_EQ(b.uuid, a.uuid) << "same millisecond, same connection: same id";
    // A session index of -1 goes into the id as it is, sign included.
    SCI_ExecObj_Recv udp("GET /x HTTP/1.1\r\nHost: h", -1);
    EXPECT_EQ(udp.uuid, "defalut#20240305_070809_045#-1");
}

TEST(Reader, PeerAddressLosesItsMappedPrefix)
{
    SCI_ExecObj_Recv r("GET /x HTTP/1.1\r\nHost: h", 1);
    // The address is given as IPv4 mapped into IPv6, and the record must show the plain dotted
    // form. It is set after construction and reaches the record without analysisIntegrality.
    r.setDuplex_Info(QHostAddress("::ffff:192.168.3.4"), 4567);
    EXPECT_EQ(r.getFormData().peer_ip, "192.168.3.4");
    EXPECT_EQ(r.getFormData().peer_port, 4567);
}

TEST(Reader, QueryIsSplitWithoutDecodingAndLastValueWins)
{
    struct Case {
        QString target, url;
        QMap<QString, QString> query;
    };
    const Case cases[] = {
        {"/a", "/a", {}},
        {"/a?a=1&b=2&a=3", "/a", {{"a", "3"}, {"b", "2"}}},
        {"/a?a=&=1&c&d=4", "/a", {{"d", "4"}}},
        {"/a?", "/a?", {}},
        {"/a??b=1", "/a", {{"b", "1"}}},
        {"/a?x=1=2&y=%20z+w", "/a", {{"y", "%20z+w"}}},
        {"/a?q=1?r=2", "/a", {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // One arg call is enough and must stay the last: the %20 in a target would be taken for a
        // marker by a further call. With no Content-Length, the empty body is complete.
        const CTask_FormData f = readMessage(QStringLiteral("GET %1 HTTP/1.1\r\nUser-Agent: u").arg(c.target).toUtf8(),
                                             QByteArray(), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(f.url, c.url) << c.target.toStdString();
        EXPECT_EQ(f.query, c.query) << c.target.toStdString();
    }
}

TEST(Reader, BodyIsDecodedByItsContentType)
{
    // Where the body must end up. Nothing covers both a failed message and one that is accepted
    // without storing its body.
    enum Into { Json, Files, Raw, Nothing };
    struct Case {
        QByteArray typeLine;
        QByteArray body;
        bool ok;
        Into into;
    };
    // JSON is recognised with parameters behind the type, but image/jpeg must stand alone: with
    // q=1 added the same bytes go to raw_body. A JSON array parses, yet leaves the json object
    // empty.
    const Case cases[] = {
        {"Content-Type: application/json", "{\"a\":1}", true, Json},
        {"Content-Type: application/json; charset=utf-8", "{\"a\":1}", true, Json},
        {"Content-Type: application/json", "[1,2]", true, Nothing},
        {"Content-Type: application/json", "{bad", false, Nothing},
        {"Content-Type: application/json", "{\"a\":{\"b\":1},\"a\":2}", false, Nothing},  // a key named twice
        {"Content-Type: image/jpeg", "\xff\xd8\xff", true, Files},
        {"Content-Type: application/octet-stream", QByteArray("a\0b", 3), true, Files},
        {"Content-Type: image/jpeg; q=1", "\xff\xd8\xff", true, Raw},
        {"Content-Type: text/plain", "hello", true, Raw},
        {"Content-Type: application/x-www-form-urlencoded", "a=1", true, Raw},
        {"Host: no type", "hello", true, Raw},
        {"Content-Type: multipart/form-data", "BND\r\n", false, Nothing},
        {"Content-Type: multipart/form-data;boundary=", multipartPart("a", "text/plain", "x"), true, Nothing},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a result that was not written fails the
        // row.
        bool ok = !c.ok;
        const QByteArray head = "POST /b HTTP/1.1\r\nUser-Agent: u\r\n" + c.typeLine + "\r\nContent-Length: "
            + QByteArray::number(c.body.size());
        const CTask_FormData f = readMessage(head, c.body, &ok);
        const std::string what = c.typeLine.toStdString();
        EXPECT_EQ(ok, c.ok) << what;
        EXPECT_EQ(!f.json.isEmpty(), c.into == Json) << what;
        // A file body is stored under the null string as its key. For the other rows value() gives
        // an empty array, so one comparison serves both; the size check below catches a file
        // stored under another key.
        EXPECT_EQ(f.files.value(QString()), c.into == Files ? c.body : QByteArray()) << what;
        EXPECT_EQ(f.files.size(), c.into == Files ? 1 : 0) << what;
        EXPECT_EQ(f.raw_body, c.into == Raw ? c.body : QByteArray()) << what;
        EXPECT_TRUE(f.parts.isEmpty()) << what;
    }
}

TEST(Reader, IncompleteBodyIsNotFinished)
{
    // The declared 7 bytes arrive as 5 and then 2, so 2 are still needed after the first piece.
    // Asking too early returns false but must not spoil the reader: the same object finishes once
    // the rest is added.
    SCI_ExecObj_Recv r("POST /b HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7", 1);
    r.addBody("{\"a\":");
    EXPECT_EQ(r.getNeedLength(), 2);
    EXPECT_FALSE(r.analysisIntegrality());
    r.addBody("1}");
    EXPECT_EQ(r.getNeedLength(), 0);
    EXPECT_TRUE(r.analysisIntegrality());
    EXPECT_EQ(r.getFormData().json.value("a").toInt(), 1);
}

TEST(Reader, MultipartWrittenByTheWriterReadsBack)
{
    CTask_FormData f;
    f.url = "/up";
    f.uuid = "mp1";
    f.parts.insert("a", QJsonObject{{"x", 1}});
    f.parts.insert("b", QJsonObject{{"y", "z"}});
    f.parts.insert("t", QStringLiteral("not an object: the writer skips it"));
    cv::Mat color(2, 3, CV_8UC3);
    cv::Mat gray(5, 4, CV_8UC1);
    // Filling through data[i] across rows relies on the pixels lying in one block, which holds for
    // a freshly allocated Mat. The 2 x 3 colour image has 18 bytes, with values from 0 to 119.
    for (int i = 0; i < int(color.total() * 3); ++i)
        color.data[i] = uchar(i * 7);
    for (int i = 0; i < int(gray.total()); ++i)
        gray.data[i] = uchar(255 - i);
    gray.data[3] = 0;  // zero bytes stay in byte parts
    f.images.insert("k", color);
    f.images.insert("g", gray);

    nettest::Wire w;
    QByteArray bytes = nettest::writeOut(f);
    // Separates the written bytes into head and body, the form in which the reader takes them.
    ASSERT_TRUE(nettest::takeMessage(bytes, &w));
    bool ok = false;
    const CTask_FormData r = readMessage(w.head, w.body, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.parts.keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(r.parts["a"].toJsonObject(), (QJsonObject{{"x", 1}}));
    // Images come back under the name of their description part.
    ASSERT_EQ(r.images.keys(), (QStringList{"g-info", "k-info"}));
    const cv::Mat k = r.images["k-info"], g = r.images["g-info"];
    EXPECT_EQ(k.type(), CV_8UC3);
    EXPECT_EQ(g.type(), CV_8UC1);
    // The infinity norm is the largest difference of single elements, so 0 means the pixels are
    // identical. It needs equal sizes and types; a wrong shape would throw.
    EXPECT_EQ(cv::norm(k, color, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(g, gray, cv::NORM_INF), 0);
    EXPECT_NE(k.data, color.data) << "the image holds its own bytes";
}

// One body mixes parts that must be kept with parts that must vanish. A part that cannot be used
// is dropped without failing the message, so ok is expected to be true.
TEST(Reader, MultipartPartsAndImageDescriptionsThatDoNotFitAreDropped)
{
    QByteArray body;
    // The length 10 keeps the zero byte and the tail in the content. This text is later replaced
    // by the second part named txt.
    body += multipartPart("txt", "text/plain", QByteArray("hello\0tail", 10));
    body += multipartPart("js", "application/json", "{\"v\":2}");
    body += multipartPart("badjs", "application/json", "{oops");
    body += multipartPart("twicejs", "application/json", "{\"v\":[1],\"v\":2}");
    body += multipartPart("plain-info", "application/json", "{\"no_type\":1}");
    // channels 2: w*h*2 bytes present, but an image of two channels is never built
    body += multipartPart("c2-info", "application/json", imageInfo(2, 2, 2, "c2"));
    body += multipartPart("c2", "application/octet-stream", QByteArray(8, 'x'));
    // Three channels at 2 x 2 need 12 bytes and the part has 11, so no image may be built.
    body += multipartPart("short-info", "application/json", imageInfo(3, 2, 2, "short"));
    body += multipartPart("short", "application/octet-stream", QByteArray(11, 'x'));
    body += multipartPart("orphan-info", "application/json", imageInfo(1, 2, 2, "nodata"));
    // The product 1 * -2 * -2 is 4 and matches the 4 bytes present, so a check of the byte count
    // alone would accept this image; the negative sizes themselves must rule it out.
    body += multipartPart("neg-info", "application/json", imageInfo(1, -2, -2, "neg"));
    body += multipartPart("neg", "application/octet-stream", QByteArray(4, 'x'));
    body += multipartPart("ok-info", "application/json", imageInfo(1, 2, 2, "ok"));
    body += multipartPart("ok", "application/octet-stream", QByteArray("\x01\x00\x02\x03", 4));
    body += "BND\r\nContent-Type: text/plain\r\n\r\nnameless\r\n";
    // The file name wins over the name, so this part is stored as pic.jpg. It has no Content-Type
    // and is kept as text.
    body += "BND\r\nContent-Disposition: form-data; name=\"f\"; filename=\"pic.jpg\"\r\n\r\nfile text\r\n";
    body += multipartPart("txt", "text/plain", "replaced");
    body += "BND\r\n";

    bool ok = false;
    const CTask_FormData f = readMultipart(body, &ok);
    ASSERT_TRUE(ok);
    // Image descriptions are missing here even when their image was dropped, as with short-info.
    // The part plain-info stays because it has none of a description's keys.
    EXPECT_EQ(f.parts.keys(), (QStringList{"js", "pic.jpg", "plain-info", "txt"}));
    EXPECT_EQ(f.parts["txt"].toString(), "replaced");
    EXPECT_EQ(f.parts["pic.jpg"].toString(), "file text");
    EXPECT_EQ(f.parts["js"].toJsonObject().value("v").toInt(), 2);
    ASSERT_EQ(f.images.keys(), (QStringList{"ok-info"}));
    const cv::Mat m = f.images["ok-info"];
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(m.data), 4), QByteArray("\x01\x00\x02\x03", 4));
}

TEST(Reader, PartNameMatchesThePatternOnEveryLineShape)
{
    // The greedy start picks the last name=" of a line, which may be the end of filename=": the
    // second fixed line gives b.jpg, not a. The capture runs to the last quote before white space,
    // so "x"y" z yields x"y. Without a match captured(1) is a null string, which compares equal to
    // an empty one.
    const QRegularExpression re(QStringLiteral(".*name=\"(\\S+)\".*"));
    auto viaPattern = [&](const QString& h) { return re.match(h).captured(1); };
    const QString fixed[] = {
        "Content-Disposition: form-data; name=\"a\"",
        "Content-Disposition: form-data; name=\"a\"; filename=\"b.jpg\"",
        "Content-Disposition: form-data; name=\"a b\"",
        "Content-Disposition: form-data; name=\"\"",
        "Content-Disposition: form-data; name=\"x\"y\" z",
        "name=\"a\"\r\nname=\"b\"",
        "no name here\r\nContent-Disposition: name=\"second\"",
        "name=\"\tq\"",
        "name=\"名字\"",
        "name=\"a\r\nb\"",
        "name=\"a\"\"",
    };
    for (const QString& h : fixed)
        EXPECT_EQ(SCI_ExecObj_Recv::partName(h), viaPattern(h)) << h.toStdString();

    // Random lines over the characters that matter.
    const QString alphabet = QStringLiteral("name=\"  \t\r\nxé");
    // A fixed seed makes a failing line come up again on the next run.
    QRandomGenerator rng(20240305);
    for (int i = 0; i < 4000; ++i) {
        QString h;
        const int len = rng.bounded(40);
        // One step in three adds the whole opening name=", as single characters would rarely spell
        // it; the lengths drawn include 0, the empty line.
        for (int j = 0; j < len; ++j)
            h += rng.bounded(3) == 0 ? QStringLiteral("name=\"") : QString(alphabet.at(rng.bounded(alphabet.size())));
        ASSERT_EQ(SCI_ExecObj_Recv::partName(h), viaPattern(h)) << h.toStdString();
    }
}

TEST(Reader, HostilePartHeadsStayFast)
{
    // Many unterminated name=" on one long line: a backtracking search takes minutes here.
    QByteArray head = "Content-Disposition: ";
    // Each round adds 8 characters, 320000 in all. After every opening quote comes x and then a
    // space, so no name can be completed and the part is dropped as nameless.
    for (int i = 0; i < 40000; ++i)
        head += "name=\"x ";
    QByteArray body = "BND\r\n" + head + "\r\nContent-Type: text/plain\r\n\r\nv\r\nBND\r\n";
    QElapsedTimer t;
    // Started after the body is built, so that only the reading is timed.
    t.start();
    bool ok = false;
    const CTask_FormData f = readMultipart(body, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(f.parts.isEmpty());
    EXPECT_LT(t.elapsed(), 2000);
}
