/*
 * Checks the message record CTask_FormData, the timing record TcpTsk_Info it can carry in
 * task_info, and the locked holder CVariant. The message cases fill fields and look at what is
 * derived from them: the body kind, the start line, and the code and text that making the start
 * line may change. The timing cases cover how a length update is accepted and what is reported.
 * The last two cases cover ownership when records are copied or moved, and updates of one holder
 * from several threads.
 */
#include "netcore/ctask_formdata.h"
#include "platform/sys/clock.h"

#include <QtConcurrent>
#include <gtest/gtest.h>

// Other cases build on these values: a row that leaves code and msg alone expects 0 and OK, and a
// record with no body content has kind 0.
TEST(Record, DefaultsAreThoseEveryReaderAndWriterStartFrom)
{
    CTask_FormData f;
    EXPECT_EQ(f.method, "POST");
    EXPECT_EQ(f.session_index, -1);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.msg, "OK");
    EXPECT_TRUE(f.url.isEmpty());
    EXPECT_TRUE(f.uuid.isEmpty());
    EXPECT_EQ(f.getTaskPkgType(), 0);
    EXPECT_FALSE(f.task_info.hasValue());
    // The id first: it registers the type under its name (the order of a call's arguments is the
    // compiler's own).
    const int id = qMetaTypeId<CTask_FormData>();
    EXPECT_EQ(QMetaType::type("CTask_FormData"), id);
}

TEST(Record, BodyKindFollowsImagesThenFilesThenJson)
{
    struct Case {
        bool images, files, json;
        int kind;
    };
    // The eight rows are all combinations of the three flags. Images decide first, then files,
    // then json, so a record with all three filled has kind 2.
    const Case cases[] = {
        {false, false, false, 0}, {false, false, true, 1}, {false, true, false, 3}, {false, true, true, 3},
        {true, false, false, 2},  {true, true, false, 2},  {true, true, true, 2},   {true, false, true, 2},
    };
    for (const Case& c : cases) {
        CTask_FormData f;
        if (c.images)
            f.images.insert("k", cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)));
        // The entry alone makes this a file body; its content may be empty.
        if (c.files)
            f.files.insert("/tmp/x", QByteArray());
        if (c.json)
            f.json.insert("a", 1);
        EXPECT_EQ(f.getTaskPkgType(), c.kind) << c.images << c.files << c.json;
    }
}

// An empty url makes the record a response; otherwise the line is a request and the status does
// not appear in it.
TEST(Record, StartLineOfRequestsAndResponses)
{
    struct Case {
        QString url;
        QMap<QString, QString> query;
        QString method;
        int status;
        QString line;
        int code;
        QString msg;
    };
    const QString busy = QStringLiteral("服务器忙碌中");
    // The query is written in the map's key order, so b inserted before a still gives a=1&b=2.
    // Status 404 changes code and msg for a response, but not for the request to /p.
    const Case cases[] = {
        {"/a", {}, "POST", 200, "POST /a HTTP/1.1", 0, "OK"},
        {"/a", {{"b", "2"}, {"a", "1"}}, "POST", 200, "POST /a?a=1&b=2 HTTP/1.1", 0, "OK"},
        // no percent-encoding: what the map holds goes on the line
        {"/p", {{"picture_name", "x y.jpg"}}, "GET", 404, "GET /p?picture_name=x y.jpg HTTP/1.1", 0, "OK"},
        {"", {}, "POST", 200, "HTTP/1.1 200 OK", 0, "OK"},
        {"", {}, "POST", 403, "HTTP/1.1 403 OK", 0, "OK"},
        {"", {}, "POST", 500, "HTTP/1.1 500 OK", 0, "OK"},
        {"", {}, "POST", 404, "HTTP/1.1 404 Not Found", -1, "no found url"},
        {"", {}, "POST", 503, "HTTP/1.1 503 Service Unavailable", -1, busy},
    };
    for (const Case& c : cases) {
        CTask_FormData f;
        f.url = c.url;
        f.query = c.query;
        f.method = c.method;
        f.status = c.status;
        // Must come before the checks of code and msg, because making the line is what sets them
        // for 404 and 503.
        EXPECT_EQ(f.getResponseFirstLine(), c.line);
        EXPECT_EQ(f.code, c.code) << c.line.toStdString();
        EXPECT_EQ(f.msg, c.msg) << c.line.toStdString();
    }
}

TEST(Record, PacketLengthUpdateTakesOnlyAnInt)
{
    struct Case {
        QList<QVariant> args;
        int expect;
    };
    // The type of the first argument decides, not whether it could be converted: 12.0 and a 64-bit
    // 12 leave the 7 in place. Zero is a valid length, and a second argument is ignored.
    const Case cases[] = {
        {{}, 7},
        {{QVariant(QStringLiteral("12"))}, 7},
        {{QVariant(12.0)}, 7},
        {{QVariant(qlonglong(12))}, 7},
        {{QVariant(12)}, 12},
        {{QVariant(0), QVariant(5)}, 0},
    };
    for (const Case& c : cases) {
        TcpTsk_Info t;
        t._tsk_recvpacklength = 7;
        t.tskup_chg_recvpacklength(c.args);
        EXPECT_EQ(t._tsk_recvpacklength, c.expect);
    }
}

TEST(Record, TimingRecordReportsItsEightKeys)
{
    // Set before the record is built, since its constructor takes the creation time from this
    // clock.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1700000000123));
    TcpTsk_Info t(QStringLiteral("id-1"));
    t._tsk_url = "/x";
    t._tsk_recvpacklength = 5;
    const QMap<QString, QVariant> r = t.getReportParam();
    EXPECT_EQ(r.keys(), (QStringList{"_tsk_create_timing", "_tsk_finishact_timing", "_tsk_finishrecv_timing",
                                     "_tsk_firstrecv_timing", "_tsk_recv_times", "_tsk_recvpacklength",
                                     "_tsk_url", "_tsk_uuid"}));
    EXPECT_EQ(r["_tsk_create_timing"], QVariant(qlonglong(1700000000123)));
    // The type is checked on its own because comparing two QVariants may convert between number
    // types and hide a change.
    EXPECT_EQ(r["_tsk_create_timing"].userType(), QMetaType::LongLong);
    // A time that was not recorded is reported as -1.
    EXPECT_EQ(r["_tsk_finishact_timing"], QVariant(qlonglong(-1)));
    EXPECT_EQ(r["_tsk_recvpacklength"], QVariant(5));
    EXPECT_EQ(r["_tsk_recvpacklength"].userType(), QMetaType::Int);
    EXPECT_EQ(r["_tsk_uuid"], QVariant(QStringLiteral("id-1")));
    EXPECT_EQ(r["_tsk_url"], QVariant(QStringLiteral("/x")));
}

TEST(Record, CopiesAndMovesKeepTheTimingRecord)
{
    CTask_FormData src;
    src.url = "/u";
    src.json.insert("a", 1);
    TcpTsk_Info t(QStringLiteral("u1"));
    t._tsk_url = "/u";
    src.task_info.setValue(t);

    CTask_FormData copy(src);
    ASSERT_TRUE(copy.task_info.hasValue());
    EXPECT_EQ(copy.task_info.getValue()._tsk_uuid, "u1");
    // Clearing the copy shows whether the two records share a holder; if they did, the source
    // would lose its timing record as well.
    copy.task_info.clear();
    EXPECT_TRUE(src.task_info.hasValue()) << "the copy has a holder of its own";

    // The url and json leave the source, while the timing record is present in both afterwards.
    CTask_FormData moved(std::move(src));
    EXPECT_EQ(moved.url, "/u");
    EXPECT_EQ(moved.json.value("a").toInt(), 1);
    EXPECT_TRUE(moved.task_info.hasValue());
    EXPECT_TRUE(src.url.isEmpty());
    EXPECT_TRUE(src.json.isEmpty());
    EXPECT_TRUE(src.task_info.hasValue()) << "moving leaves the source's timing record in place";

    CTask_FormData assigned;
    assigned = moved;
    EXPECT_EQ(assigned.task_info.getValue()._tsk_url, "/u");
    assigned = assigned;  // self-assignment must neither deadlock nor lose the value
    EXPECT_TRUE(assigned.task_info.hasValue());
}

TEST(Record, HolderSerialisesReadModifyWriteAcrossThreads)
{
    CVariant<int> holder;
    // The holder needs a value first, as update on an empty one does nothing and returns false.
    holder.setValue(0);
    QList<int> jobs;
    for (int i = 0; i < 8; ++i)
        jobs << i;
    // Returns once the 8 jobs are done, so the total can be read right away. 8 * 5000 gives 40000;
    // an increment that read and wrote in two separately locked steps could lose counts and end
    // lower.
    QtConcurrent::blockingMap(jobs, [&](int) {
        for (int i = 0; i < 5000; ++i)
            holder.update([](int& v) { ++v; });
    });
    EXPECT_EQ(holder.getValue(), 40000);
    CVariant<int> empty;
    // The function must not run on an empty holder: had it run, the 1 it assigns could have turned
    // the holder into one with a value.
    EXPECT_FALSE(empty.update([](int& v) { v = 1; }));
    EXPECT_FALSE(empty.hasValue());
}
