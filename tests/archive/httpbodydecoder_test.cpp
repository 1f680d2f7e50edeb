// The update package's response reader: a body is whole only when its length or its last chunk
// says so, whatever way the bytes are split on their way.
#include "archive/httpbodydecoder.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// A snapshot of the decoder's final state, with the body gathered from what it handed to its sink.
struct Outcome {
    bool done = false;
    bool failed = false;
    QByteArray body;
    QString error;
};

// The response fed in pieces cut at `cuts` (or at random places, several times, when empty),
// then the connection closed when `closes`.
Outcome read(const QByteArray& response, const QList<int>& cuts, bool closes = true)
{
    Outcome o;
    // Returning true tells the decoder that the bytes were stored; a false return is a failure,
    // which a later test uses.
    HttpBodyDecoder d([&](const char* p, qint64 n) {
        o.body.append(p, int(n));
        return true;
    });
    int at = 0;
    // The cuts must be in ascending order. Equal cuts, or one at 0, feed an empty piece, which the
    // decoder has to accept without any effect.
    for (int c : cuts) {
        d.feed(response.mid(at, c - at));
        at = c;
    }
    // The rest follows the last cut. With no cuts at all this is the whole response in one piece.
    d.feed(response.mid(at));
    // Without the close, a response can be done only because its length or last chunk said so.
    if (closes)
        d.end();
    o.done = d.done();
    o.failed = d.failed();
    o.error = d.error();
    if (o.done)
        EXPECT_EQ(d.bodyBytes(), o.body.size());
    return o;
}

// As 7 and 256 share no factor, the bytes run through all 256 values, including zero, CR and LF. A
// decoder that searched the body for line ends or stopped at a zero byte would fail on it.
const QByteArray kBody = [] {
    QByteArray b;
    for (int i = 0; i < 5000; ++i)
        b.append(char(i * 7));
    return b;
}();

// Sizes are written in hexadecimal, so a piece of 1000 is announced as "3e8", and the first one
// carries a chunk extension that the decoder must skip. With pieces of 777 the last chunk holds
// the remaining 338 bytes. The ending is left to the caller, so a body can also be built without
// its last chunk.
QByteArray chunkedOf(const QByteArray& body, int piece, const QByteArray& ending)
{
    QByteArray r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < body.size(); i += piece) {
        const QByteArray part = body.mid(i, piece);
        r += QByteArray::number(part.size(), 16) + (i == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
    }
    return r + ending;
}

TEST(HttpBodyDecoder, AWholeBodyIsTakenAndACutOneIsAFailureHoweverTheBytesAreSplit)
{
    const QByteArray lengthHead = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: 5000\r\n\r\n";
    // The cut at 1500 falls inside the second chunk: 66 bytes of head and 1018 for the first chunk
    // leave 416, five of them the next size line. In the case with data longer than its size, "ab"
    // is taken and "c" stands where the line end must be. Where chunking meets a length of 3, all
    // five bytes must arrive.
    const struct {
        const char* what;
        QByteArray response;
        bool closes;
        bool whole;
        const char* error;  // a part of the failure's reason
    } cases[] = {
        {"declared length, all of it", lengthHead + kBody, false, true, ""},
        {"declared length, more bytes after it", lengthHead + kBody + "garbage", true, true, ""},
        {"declared length, half of it", lengthHead + kBody.left(2500), true, false, "after 2500 of 5000 bytes"},
        {"chunked, ended by its last chunk", chunkedOf(kBody, 1000, "0\r\n\r\n"), false, true, ""},
        {"chunked, last chunk with a trailer", chunkedOf(kBody, 777, "0\r\nX-Sum: 1\r\n\r\n"), false, true, ""},
        {"chunked, cut after a chunk", chunkedOf(kBody.left(2000), 1000, ""), true, false, "before the body's last chunk"},
        {"chunked, cut inside a chunk", chunkedOf(kBody, 1000, "0\r\n\r\n").left(1500), true, false, "last chunk"},
        {"chunked, cut before the trailer's end", chunkedOf(kBody, 1000, "0\r\n"), true, false, "last chunk"},
        {"chunked, a size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", true, false,
         "malformed chunk size"},
        {"chunked, data longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", true, false,
         "no line end"},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         false, true, ""},
        {"no length: the body ends with the connection", "HTTP/1.0 200 OK\r\n\r\n" + kBody, true, true, ""},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!", true, false, "404"},
        {"moved", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", true, false, "301"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", true, false, "Content-Length"},
        {"no HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", true, false, "not an HTTP response"},
        {"closed in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, false, "head"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In one piece, a byte at a time, and cut at random places.
        QList<QList<int>> splits{{}};
        // A cut after every byte splits each line end, size line and header in the middle, so any
        // parsing that relies on a token arriving whole shows up here.
        QList<int> bytewise;
        for (int i = 1; i < c.response.size(); ++i)
            bytewise << i;
        splits << bytewise;
        // The fixed seed gives the same cuts in every run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int k = 0; k < 20; ++k) {
            QList<int> cuts;
            // bounded() excludes its upper limit, so the + 1 allows a cut at the very end as well
            // as at 0.
            for (int i = 0; i < 6; ++i)
                cuts << int(random.bounded(c.response.size() + 1));
            // read() needs ascending cuts. A cut before the previous one would give mid() a
            // negative length, which takes everything to the end and would feed bytes twice.
            std::sort(cuts.begin(), cuts.end());
            splits << cuts;
        }
        for (const QList<int>& cuts : splits) {
            const Outcome o = read(c.response, cuts, c.closes);
            // An assertion stops the test at the first wrong split instead of repeating the same
            // failure for the others.
            ASSERT_EQ(o.done, c.whole) << o.error.toStdString();
            EXPECT_EQ(o.failed, !c.whole);
            if (c.whole) {
                // One accepted case has a body of its own. Neighbouring bytes in kBody differ by
                // 7, so it can never contain "abcde" by chance.
                const QByteArray expected = c.response.contains("abcde") ? QByteArray("abcde") : kBody;
                ASSERT_EQ(o.body, expected);
            } else {
                ASSERT_TRUE(o.error.contains(QLatin1String(c.error))) << o.error.toStdString();
            }
        }
    }
}

TEST(HttpBodyDecoder, AFailedWriteFailsTheResponseAndATimeoutOnlyAnUnfinishedOne)
{
    int calls = 0;
    // The sink accepts the first call and refuses the second.
    HttpBodyDecoder d([&](const char*, qint64) { return ++calls < 2; });
    d.feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    // Three of ten bytes have been stored, so the response is neither done nor failed yet.
    EXPECT_FALSE(d.finished());
    d.feed("def");
    EXPECT_TRUE(d.failed());
    EXPECT_EQ(d.error(), QStringLiteral("the body could not be stored"));
    // These bytes would have completed the declared length, but a failure is final: the sink must
    // not be called again.
    d.feed("ghij");
    EXPECT_EQ(calls, 2) << "nothing more is stored after a failure";

    // A decoder without a sink still counts the body, so framing can be tested alone.
    HttpBodyDecoder whole(nullptr);
    whole.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // The two declared bytes are in, so the response is already done and a late timeout must not
    // undo it. With one byte missing, as below, the same call fails it and its text becomes the
    // reason.
    whole.fail(QStringLiteral("late"));
    EXPECT_TRUE(whole.done());
    HttpBodyDecoder open(nullptr);
    open.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\no");
    open.fail(QStringLiteral("no data for 3000 ms"));
    EXPECT_TRUE(open.failed());
    EXPECT_EQ(open.error(), QStringLiteral("no data for 3000 ms"));
}

TEST(HttpBodyDecoder, AnEndlessHeadIsAFailure)
{
    HttpBodyDecoder d(nullptr);
    d.feed("HTTP/1.1 200 OK\r\n");
    const QByteArray line = "X-Filler: " + QByteArray(100, 'x') + "\r\n";
    // Each line has 112 bytes, so the loop offers about 112 kB of head that never ends. The
    // decoder must give up before that, and the loop stops as soon as it does.
    for (int i = 0; i < 1000 && !d.finished(); ++i)
        d.feed(line);
    EXPECT_TRUE(d.failed());
    EXPECT_TRUE(d.error().contains(QLatin1String("head longer than")));
}

} // namespace

// A package must end provably (a body that ends with the connection could be a cut one) and stay
// within its bound: a length above it fails before a byte is stored, chunks beyond it as soon as
// they pass it.
TEST(HttpBodyDecoder, APackageNeedsAProvableEndAndStaysWithinItsBound)
{
    const QByteArray lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
    // A max of -1 sets no bound. With chunks of 1000 and a bound of 2500, two chunks are stored
    // and the third would make 3000, so it fails with 2000 handed on. A declared length is
    // compared with the bound at once, so 5000 against 4999 stores nothing.
    const struct {
        const char* what;
        bool provable;
        qint64 max;
        QByteArray response;
        bool whole;
        qint64 stored;      // body bytes handed on
        const char* error;  // a part of the failure's reason
    } cases[] = {
        {"no length, provable end required", true, -1, "HTTP/1.0 200 OK\r\n\r\n" + kBody, false, 0, "neither its length nor a chunked"},
        {"no length, the end with the connection taken", false, -1, "HTTP/1.0 200 OK\r\n\r\n" + kBody, true, 5000, ""},
        {"a length above the bound", true, 4999, lengthHead + kBody, false, 0, "a body of 5000 bytes, more than the 4999 taken"},
        {"a length at the bound", true, 5000, lengthHead + kBody, true, 5000, ""},
        {"chunks beyond the bound", true, 2500, chunkedOf(kBody, 1000, "0\r\n\r\n"), false, 2000, "more than the 2500 bytes taken"},
        {"chunks within the bound", true, 5000, chunkedOf(kBody, 1000, "0\r\n\r\n"), true, 5000, ""},
        {"no length beyond the bound", false, 4000, "HTTP/1.0 200 OK\r\n\r\n" + kBody, false, 0, "more than the 4000 bytes taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 stored = 0;
        HttpBodyDecoder d([&](const char*, qint64 n) {
            stored += n;
            return true;
        });
        // Both rules are set before the first byte, because the head alone can already decide the
        // failure.
        d.requireProvableEnd(c.provable);
        d.setMaxBodyBytes(c.max);
        // The response arrives in one piece. That matters for the case without a length: its 5000
        // bytes pass the bound of 4000 together, so none of them is handed on.
        d.feed(c.response);
        d.end();
        EXPECT_EQ(d.done(), c.whole) << d.error().toStdString();
        EXPECT_EQ(stored, c.stored);
        if (!c.whole)
            EXPECT_TRUE(d.error().contains(QLatin1String(c.error))) << d.error().toStdString();
    }
}
