#pragma once
// The handlers of the HTTP API as functions of the request and the system's state: each parses
// its request, reads or changes the state and says what to answer. The server turns the answer
// into the reply on the wire; the two answers that need a slow job (the count query, setting the
// clock) name the job, which the server runs off the GUI thread before it replies.
#include "netcore/ctask_formdata.h"
#include "stats/countquery.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class JsonPieces;

class HttpApiState;

namespace HttpApiRoutes {

// The path prefix and the eight routes.
const QStringList& paths();

// The operation-log query of a range as a job any thread may run: the days that have a log, each
// with its file (today's the live RECORD.db) and the times of the range within it, and the filters.
struct RecordsQuery {
    struct Day {
        QDate date;
        QString file;      // absolute; empty: the day's log cannot be opened
        QString from, to;  // "hh.mm.ss", as the log stores times
    };
    QList<Day> days;
    bool byType = false;
    QString type;
    bool byOperator = false;
    QString op;
};
// The rows of a records query as the compact text of {"record": [...]}, in pieces: each day read
// in short slices, so that a writer of the live log never waits long for the reader, and the rows
// turned into text a batch at a time. At most kMaxRecordRows rows, the first in the log's order: a
// range holding more is answered with those and the "errorstring" that says so.
// stop, when given, is asked before each day and each batch of rows: once it says true, nobody
// waits for the answer any more, and the reading ends there with none (nullptr).
constexpr int kMaxRecordRows = 100000;
// A row's time as the log stores it ("hh.mm.ss") as the answer gives it ("hh:mm:ss"); empty for
// any other text. Read digit by digit: Qt's date-time parser converts a local time on every
// call, under a lock of the whole process that the thread building a large answer, kept off the
// cores at the lowest priority, would hold against the cycle's own local times.
QString answerTimeOfLogTime(const QString& logTime);
std::shared_ptr<const JsonPieces> recordRows(const RecordsQuery& query, const std::function<bool()>& stop = {});

struct Answer {
    enum Kind {
        Refusal,     // status and text, no result, no Device-ID
        Built,       // status 200, json as "result" (or file as the body), Device-ID
        CountQuery,  // run the count query of `count`, then built with its series added to json
        SetClock,    // set the clock to clockText, log, then built {"result": "success"}
        Records,     // run the operation-log query of `records`, then built with its rows
    };
    Kind kind = Built;
    int status = 200;
    QString text;           // Refusal: the text ("msg")
    QJsonObject json;       // Built: the result object
    std::shared_ptr<const JsonPieces> pieces;  // Built: the result as text in pieces, in place of json
    QString file;           // Built: a JPEG sent as the body (json unused)
    bool cors = false;      // Built: "Access-Control-Allow-Origin: *"
    CountQuery::Params count;
    QString clockText;
    RecordsQuery records;
    // The operation-log row (kind "API") the answer leaves, written by the server within the
    // peer's share of rows unless rowAlways.
    QString row;
    bool rowAlways = false;
};

// Answers a request for one of paths(); an unknown path is refused 404.
Answer handle(const CTask_FormData& request, HttpApiState& state);

// The bodies of the error answers.
QJsonObject errorString(const QString& text);

// Accepts a time text only in the exact form "yyyy-MM-dd hh:mm:ss".
bool exactTime(const QString& text, QDateTime* out = nullptr);

}
