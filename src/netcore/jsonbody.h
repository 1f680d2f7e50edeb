#pragma once
// JSON texts that arrive from the network (HTTP API bodies, WebSocket messages, the time
// server's answer) are parsed through parseNetworkJson, never through QJsonDocument::fromJson
// directly. Qt 5.15's parser loses the memory of an object or array whose key is named again
// later in the same object: a peer sending such bodies would grow the appliance's memory with
// every request. parseNetworkJson first scans the text and refuses any object that names a key
// twice, as a malformed text; a name must be unique for a body to mean one thing. It also refuses
// a text holding a NUL byte: JSON has none outside an escape, and Qt's parser takes two keys of
// the same length that differ only after a raw NUL for one key, losing the memory of the one it
// drops as with any repeated key.
#include <QJsonDocument>
#include <QJsonParseError>

class QByteArray;

struct JsonKeyScan {
    enum Verdict {
        Clean,         // well formed as far as the scanner reads JSON, every key unique
        DuplicateKey,  // an object names the same key twice; offset: the second one
        Unreadable,    // not JSON the scanner can follow (Qt's parser rejects it as well)
        NulByte,       // a NUL byte not written as \u0000, anywhere; offset: the first one
    };
    Verdict verdict = Clean;
    int offset = 0;
};

// Reads the text once, keeping the decoded keys of the objects it is inside. Keys are compared
// as the text Qt makes of them (escapes, surrogate pairs and all). Nesting deeper than Qt's
// parser accepts is Unreadable; the scan itself uses no recursion.
JsonKeyScan scanJsonKeys(const QByteArray& text);

// QJsonDocument::fromJson for texts from peers: a text whose objects repeat a key, or that holds
// a NUL byte, is refused like any malformed text (a null document, error->error IllegalValue at
// the repeated key or the NUL).
QJsonDocument parseNetworkJson(const QByteArray& text, QJsonParseError* error = nullptr);
