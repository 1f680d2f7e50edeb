/*
 * Records SHA-256 digests of the saved set-up in a table beside it and later compares the stored
 * rows with them. A save calls proveSystem or proveDetections, which write digests through the
 * caller's query and collect them in a Written; proven then takes these into the shared state, and
 * belongs after the commit. examine rebuilds that state from the database, and the verdict
 * functions and folderProof answer from it without reading the database again. A missing proof row
 * gives NoProof; a malformed, doubled or mismatching one gives Differs.
 */
#include "params/setupproof.h"

#include "mainwin/rizudovezo.h"
#include "params/savetransaction.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <utility>

namespace setupproof {
namespace {

constexpr int kCameras = 8;
constexpr int kDetections = 8;
constexpr int kDigestChars = 64;  // SHA-256 in hex
constexpr int kMaxScreen = 100000;

const QString kTable = QStringLiteral("setupproof");
const QString kSystemRow = QStringLiteral("sysparam");

using Rows = QVector<std::pair<QString, QString>>;

struct State {
    QHash<QString, QString> rows;  // the proof as read, and as written since
    QSet<QString> doubled;         // names the proof holds more than once: no proof the appliance writes
    bool unreadable = false;       // the table is there and cannot be read: every part doubts
    Verdict system = NoProof;
    Verdict detections[kCameras][kDetections] = {};
    // Filled in as soon as a proof row parses, even if its digest then fails, so it counts only
    // beside a Proven verdict.
    QSize drawnOn[kCameras][kDetections];
};

// The one state shared by examine, proven, reset and the verdict functions, built on first use.
State& state()
{
    static State s;
    return s;
}

bool exec(QSqlQuery& query, const QString& sql, const QVariantList& values = {})
{
    return runStatement(query, sql, values);
}

// Camera and detection count from 0 here, whereas the folder names written into the proof count
// from 1.
QString detectionRow(int camera, int d) { return QStringLiteral("cammer%1/detect%2").arg(camera).arg(d); }
QString folderRow(const QString& folder) { return QStringLiteral("files/") + folder; }

bool tableExists(QSqlQuery& query, const QString& table)
{
    return exec(query, QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"), {table})
        && query.next() && query.value(0).toInt() > 0;
}

// Every row of a table as the loads read it (name and value as text); false when it cannot be read.
bool tableRows(QSqlQuery& query, const QString& table, Rows* rows)
{
    rows->clear();
    if (!tableExists(query, table))
        return true;  // no table holds no rows
    // A table name cannot be bound as a value, so it is put into the text; callers pass fixed
    // names.
    if (!exec(query, QStringLiteral("select name, value from %1").arg(table)))
        return false;
    while (query.next())
        rows->append({query.value(0).toString(), query.value(1).toString()});
    // next() returns false both at the end and on a read error; only the error state tells a
    // complete table from a cut-off one.
    return !query.lastError().isValid();
}

// The length in front keeps the text boundaries in the digest: without it "ab", "c" and "a", "bc"
// would hash the same bytes. It is laid out low byte first whatever the machine, so 300 bytes give
// 44, 1, 0, 0.
void addText(QCryptographicHash& hash, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const quint32 n = quint32(bytes.size());
    const char length[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
    hash.addData(length, 4);
    hash.addData(bytes);
}

// The digest of `rows` under `label`, whatever order the table holds them in: a row twice, a row
// more or less, or any value changed gives another digest.
QByteArray digestOf(const QString& label, Rows rows)
{
    // Pairs sort by name and then value, so rows sharing a name also get a fixed order. The list
    // is taken by value because it is reordered here.
    std::sort(rows.begin(), rows.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addText(hash, label);
    for (const auto& row : rows) {
        addText(hash, row.first);
        addText(hash, row.second);
    }
    return hash.result().toHex();
}

// The dash ends the number, so "ROI1-" does not also claim the rows of "ROI10-".
bool ofDetection(const QString& name, int d)
{
    return name == QStringLiteral("detect%1").arg(d) || name.startsWith(QStringLiteral("ROI%1-").arg(d));
}

Rows detectionRows(const Rows& table, int d)
{
    Rows out;
    for (const auto& row : table)
        if (ofDetection(row.first, d))
            out.append(row);
    return out;
}

// The screen size is part of the hashed label, so changing the size in a proof row breaks the
// match just as changing an area does.
QString detectionLabel(int camera, int d, QSize screen)
{
    return QStringLiteral("%1 %2 %3").arg(detectionRow(camera, d)).arg(screen.width()).arg(screen.height());
}

// Lower case only, as toHex writes it; the later comparison is by exact bytes.
bool isDigest(const QString& text)
{
    if (text.size() != kDigestChars)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// A screen size as the proof writes it: a whole number of pixels (0 for rows written without a
// screen, which are read as they stand).
bool screenNumber(const QString& text, int* value)
{
    if (text == QLatin1String("0")) {
        *value = 0;
        return true;
    }
    // Only the plain spelling passes: "1080" does, "01080" and "+5" do not. Six digits at most
    // also keep toInt within range.
    if (text.isEmpty() || text.size() > 6 || text.startsWith(QLatin1Char('0')))
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    *value = text.toInt();
    return *value >= 1 && *value <= kMaxScreen;
}

bool validScreen(QSize screen)
{
    // Either both sides are 0, meaning no screen was known, or both are positive; a size with one
    // side missing is refused.
    return (screen.width() == 0 && screen.height() == 0) || (screen.width() >= 1 && screen.height() >= 1);
}

// Replaces the proof row `name` with `value` (one row of the name).
bool writeRow(QSqlQuery& query, const QString& name, const QString& value)
{
    // Deleting before inserting also removes doubled rows of the name. The caller must hold a
    // transaction, or a failed insert would leave the old proof deleted; proveSystem and
    // proveDetections open none themselves.
    return exec(query, QStringLiteral("create table if not exists %1 (name TEXT, value TEXT)").arg(kTable))
        && exec(query, QStringLiteral("delete from %1 where name=?").arg(kTable), {name})
        && exec(query, QStringLiteral("insert into %1 values(?, ?)").arg(kTable), {name, value});
}

// Doubts about the proof come before its absence: an unreadable proof gives Differs even for a
// detection without a row. The digest is computed with the screen size read from the row, so that
// size is checked along with the areas.
Verdict examineDetection(const State& s, const Rows& table, int camera, int d, QSize* drawnOn)
{
    const QString name = detectionRow(camera, d);
    if (s.unreadable || s.doubled.contains(name))
        return Differs;
    const auto it = s.rows.constFind(name);
    if (it == s.rows.constEnd())
        return NoProof;
    const QStringList parts = it.value().split(QLatin1Char(' '));
    int w = 0, h = 0;
    if (parts.size() != 3 || !isDigest(parts[0]) || !screenNumber(parts[1], &w) || !screenNumber(parts[2], &h)
        || !validScreen(QSize(w, h)))
        return Differs;
    *drawnOn = QSize(w, h);
    return digestOf(detectionLabel(camera, d, *drawnOn), detectionRows(table, d)) == parts[0].toLatin1() ? Proven : Differs;
}

Verdict examineSystem(const State& s, QSqlQuery& query)
{
    if (s.unreadable || s.doubled.contains(kSystemRow))
        return Differs;
    const auto it = s.rows.constFind(kSystemRow);
    if (it == s.rows.constEnd())
        return NoProof;
    // The row holds the bare digest, with no screen size. A sysparam table that cannot be read
    // counts as different, not as unproven.
    Rows rows;
    if (!isDigest(it.value()) || !tableRows(query, QStringLiteral("sysparam"), &rows))
        return Differs;
    return digestOf(kSystemRow, rows) == it.value().toLatin1() ? Proven : Differs;
}

// A name a save writes into the proof: "sysparam", "cammer<c>/detect<d>", "files/cammer<c><d>".
bool writtenName(const QString& name)
{
    static const QRegularExpression written(QStringLiteral("^(sysparam|cammer[0-7]/detect[0-7]|files/cammer[1-8][1-8])$"));
    return written.match(name).hasMatch();
}

// Reads the proof of the PARAM.db open on `query` into s, and compares every part.
void examineInto(State& s, QSqlQuery& query)
{
    // Clears rows and verdicts of an earlier examination, so none survive into this one.
    s = State();
    if (!tableExists(query, kTable)) {
        query.finish();
        return;  // a PARAM.db of an older version, or one never saved: nothing was proven
    }
    Rows proof;
    if (!tableRows(query, kTable, &proof))
        s.unreadable = true;
    for (const auto& row : proof) {
        // A row no save writes (another table's rows under its name): no proof the appliance wrote.
        if (!writtenName(row.first))
            s.unreadable = true;
        // Has to be asked before the insert, which would replace the earlier row without a trace.
        if (s.rows.contains(row.first))
            s.doubled.insert(row.first);
        s.rows.insert(row.first, row.second);
    }
    // The same query is reused for each table, which works because tableRows has already copied
    // the proof rows into memory.
    s.system = examineSystem(s, query);
    for (int c = 0; c < kCameras; ++c) {
        Rows table;
        const bool read = tableRows(query, QStringLiteral("cammer%1").arg(c), &table);
        // If a camera's table cannot be read, all its detections differ, whether they have a proof
        // or not. A table that does not exist reads as empty and is compared as such.
        for (int d = 0; d < kDetections; ++d)
            s.detections[c][d] = read ? examineDetection(s, table, c, d, &s.drawnOn[c][d]) : Differs;
    }
    query.finish();
}

}  // namespace

void examine(QSqlQuery& query)
{
    State& s = state();
    examineInto(s, query);
    if (s.unreadable)
        qCritical().noquote() << "PARAM.db: the proof of the saved set-up cannot be read: nothing is judged";
    if (s.system == Differs)
        qCritical().noquote() << "PARAM.db: the system parameters are not the ones saved last";
    for (int c = 0; c < kCameras; ++c)
        for (int d = 0; d < kDetections; ++d)
            if (s.detections[c][d] == Differs)
                qCritical().noquote() << "PARAM.db: the areas of camera" << c + 1 << "detection" << d + 1
                                      << "are not the ones saved last";
}

// Examines into a local State, so the shared verdicts stay as they are. An unreadable proof is
// reported as the system row, as that is checked first. cameras limits only which differences are
// reported, and a part without any proof is not one of them.
QString differingPart(QSqlQuery& query, int cameras)
{
    State s;
    examineInto(s, query);
    if (s.system == Differs)
        return kSystemRow;
    for (int c = 0; c < kCameras && c < cameras; ++c)
        for (int d = 0; d < kDetections; ++d)
            if (s.detections[c][d] == Differs)
                return detectionRow(c, d);
    return QString();
}

Verdict systemVerdict()
{
    return state().system;
}

// An index out of range answers Differs, the cautious verdict. drawnOn is written only when the
// result is Proven.
Verdict detectionVerdict(int camera, int d, QSize* drawnOn)
{
    if (camera < 0 || camera >= kCameras || d < 0 || d >= kDetections)
        return Differs;
    const State& s = state();
    if (s.detections[camera][d] == Proven && drawnOn)
        *drawnOn = s.drawnOn[camera][d];
    return s.detections[camera][d];
}

// Hashes the table as it stands on this connection, so the system rows must be written before the
// call. The shared state is left alone; written carries the digest to proven.
bool proveSystem(QSqlQuery& query, Written* written)
{
    Rows rows;
    if (!tableRows(query, QStringLiteral("sysparam"), &rows))
        return false;
    const QString digest = QString::fromLatin1(digestOf(kSystemRow, rows));
    if (!writeRow(query, kSystemRow, digest))
        return false;
    written->insert(kSystemRow, digest);
    return true;
}

// Bit d of detections selects detection d, so 5 proves 0 and 2. After a failure written may
// already hold some rows; since they are rolled back with the save, they must not be passed to
// proven.
bool proveDetections(QSqlQuery& query, int camera, unsigned detections, QSize screen, Written* written)
{
    if (camera < 0 || camera >= kCameras)
        return false;
    if (!validScreen(screen))
        screen = QSize(0, 0);  // no screen known: the rows are read as they stand
    Rows table;
    if (!tableRows(query, QStringLiteral("cammer%1").arg(camera), &table))
        return false;
    for (int d = 0; d < kDetections; ++d) {
        if (!((detections >> d) & 1u))
            continue;
        const QString digest = QString::fromLatin1(digestOf(detectionLabel(camera, d, screen), detectionRows(table, d)));
        const QString value = QStringLiteral("%1 %2 %3").arg(digest).arg(screen.width()).arg(screen.height());
        if (!writeRow(query, detectionRow(camera, d), value))
            return false;
        written->insert(detectionRow(camera, d), value);
    }
    return true;
}

void proven(const Written& written)
{
    State& s = state();
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        s.rows.insert(it.key(), it.value());
        // writeRow left a single row of this name, so an earlier doubling no longer counts.
        s.doubled.remove(it.key());
        if (it.key() == kSystemRow)
            s.system = Proven;
        for (int c = 0; c < kCameras; ++c) {
            for (int d = 0; d < kDetections; ++d) {
                if (it.key() != detectionRow(c, d))
                    continue;
                const QStringList parts = it.value().split(QLatin1Char(' '));
                s.detections[c][d] = Proven;
                // value() yields an empty text for a missing part, which becomes 0.
                s.drawnOn[c][d] = QSize(parts.value(1).toInt(), parts.value(2).toInt());
            }
        }
    }
}

// Reads a value of the form "name:digest name:digest". Proven means here only that the record is
// well formed; comparing the digests with the actual files is up to the caller. With any other
// verdict files is left empty, so a partly parsed list is never handed out.
Verdict folderProof(const QString& folder, QHash<QString, QByteArray>* files)
{
    files->clear();
    const State& s = state();
    const QString name = folderRow(folder);
    if (s.unreadable || s.doubled.contains(name))
        return Differs;
    const auto it = s.rows.constFind(name);
    if (it == s.rows.constEnd())
        return NoProof;
    for (const QString& entry : it.value().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The last colon separates, as a digest has none while a file name might. colon <= 0
        // covers both a missing colon and an empty name.
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        const QString file = entry.left(colon), digest = entry.mid(colon + 1);
        if (colon <= 0 || !isDigest(digest) || files->contains(file)) {
            files->clear();
            return Differs;
        }
        files->insert(file, digest.toLatin1());
    }
    return Proven;
}

bool proveFolder(const QString& folder, const QHash<QString, QByteArray>& files)
{
    QStringList names = files.keys();
    // A QHash lists its keys in no fixed order; sorting gives the same files the same text each
    // time. Names must not contain a space, because folderProof splits there.
    std::sort(names.begin(), names.end());
    QStringList entries;
    for (const QString& file : names)
        entries << file + QLatin1Char(':') + QString::fromLatin1(files.value(file));
    const QString value = entries.join(QLatin1Char(' '));
    if (!gpWin) {
        qWarning() << "set-up files: no parameter database to prove them in";
        return false;
    }
    QSqlQuery& query = gpWin->paramQuery;
    const QString name = folderRow(folder);
    // Opens its own transaction on the shared parameter query, so it must not be called inside
    // another save: SQLite does not nest them.
    if (!saveInOneTransaction(query, QStringLiteral("the proof of ") + folder, [&] { return writeRow(query, name, value); }))
        return false;
    // Reached only after the commit, so the state in memory does not run ahead of the database.
    proven({{name, value}});
    return true;
}

QByteArray fileDigest(const QByteArray& bytes)
{
    // Gives 64 lower-case hex characters, the form isDigest accepts in a folder's proof.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Drops the proof and the verdicts from memory only; the database keeps its rows, and examine can
// read them again.
void reset()
{
    state() = State();
}

}  // namespace setupproof
