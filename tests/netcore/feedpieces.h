#pragma once
// Feeds a byte stream to a session in pieces cut at the given (ascending) offsets, as reads
// would deliver it; offsets out of order or out of range are skipped. Shared by the framing
// tests and the framing fuzz target.
#include "netcore/session.h"

#include <QByteArray>
#include <QList>

inline void feedInPieces(Session& s, const QByteArray& stream, const QList<int>& cuts)
{
    int at = 0;
    for (int c : cuts) {
        if (c <= at || c >= stream.size())
            continue;
        s.receiveBytes(stream.mid(at, c - at));
        at = c;
    }
    s.receiveBytes(stream.mid(at));
}
