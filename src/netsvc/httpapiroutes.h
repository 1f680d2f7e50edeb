#pragma once
// The handlers of the HTTP API as functions of the request and the system's state: each parses
// its request, reads or changes the state and says what to answer. The server turns the answer
// into the reply on the wire; the two answers that need a slow job (the count query, setting the
// clock) name the job, which the server runs off the GUI thread before it replies.
#include "netcore/ctask_formdata.h"
#include "stats/countquery.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class HttpApiState;

namespace HttpApiRoutes {

// The path prefix and the eight routes.
const QStringList& paths();

struct Answer {
    enum Kind {
        Refusal,     // status and text, no result, no Device-ID
        Built,       // status 200, json as "result" (or file as the body), Device-ID
        CountQuery,  // run the count query of `count`, then built with its series added to json
        SetClock,    // set the clock to clockText, log, then built {"result": "success"}
    };
    Kind kind = Built;
    int status = 200;
    QString text;           // Refusal: the text ("msg")
    QJsonObject json;       // Built: the result object
    QString file;           // Built: a JPEG sent as the body (json unused)
    bool cors = false;      // Built: "Access-Control-Allow-Origin: *"
    CountQuery::Params count;
    QString clockText;
};

// Answers a request for one of paths(); an unknown path is refused 404.
Answer handle(const CTask_FormData& request, HttpApiState& state);

// The bodies of the error answers.
QJsonObject errorString(const QString& text);

// Accepts a time text only in the exact form "yyyy-MM-dd hh:mm:ss".
bool exactTime(const QString& text, QDateTime* out = nullptr);

}
