#pragma once
// The proof that what a judgement reads is the set-up the appliance saved last.
//
// Every save of the set-up writes, in the same transaction as its rows, a digest of what now
// stands into table "setupproof" of PARAM.db:
//   "sysparam"            the rows of table sysparam (the settings' Confirm, and every other
//                         save of the system parameters);
//   "cammer<c>/detect<d>" the rows of detection d of table cammer<c> (row detect<d> and every row
//                         ROI<d>-...), with the screen their coordinates were drawn on: value
//                         "<digest> <width> <height>" (the editor's save);
//   "files/cammer<c><d>"  the set-up files of a detection folder (templates, ignore mask), each
//                         with the digest of its bytes: value "<file>:<digest> ..." (written
//                         after the file, by whatever writes one).
// A group exported from the appliance carries its PARAM.db, so its proof comes back with it.
//
// The proof is read once, when PARAM.db is opened and before anything is loaded from it (a load
// inserts rows it misses): each part with a proof is compared with what the file holds now. A part
// whose rows or bytes differ from its proof is not judged until it is saved again; a part with no
// proof (a PARAM.db of an older version, the shipped set-up, a file laid by hand) is read by the
// checks of what the editor writes alone.
#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>

class QSqlQuery;

namespace setupproof {

enum Verdict {
    NoProof = 0,  // nothing was proven: the whole-table checks decide alone
    Proven,       // the rows are the rows saved
    Differs,      // the rows are not the rows saved (or the proof itself is no proof the appliance writes)
};

// Reads the proof of the PARAM.db open on `query` and compares every proven part with the rows as
// they stand. Called whenever PARAM.db is opened, before anything is loaded from it.
void examine(QSqlQuery& query);

// The first part of the PARAM.db open on `query` (a parameter group's, before it is restored)
// whose rows differ from its proof, of the system parameters and the first `cameras` cameras:
// "sysparam" or "cammer<c>/detect<d>"; empty when none differs. Nothing of this run's proof changes.
QString differingPart(QSqlQuery& query, int cameras);

// The system parameters.
Verdict systemVerdict();
// The rows of detection d of camera `camera`; for a proven detection *drawnOn is the screen its
// coordinates were drawn on (else left as it is).
Verdict detectionVerdict(int camera, int d, QSize* drawnOn = nullptr);

// Inside a save's transaction, once its rows are written: the proof of what now stands, written
// into the same transaction and noted in *written. False (said in the log) when it could not be
// written: the save fails with it. Once the transaction committed, proven(*written) makes it the
// proof this run holds; a save rolled back leaves the proof as it was.
using Written = QHash<QString, QString>;
bool proveSystem(QSqlQuery& query, Written* written);
bool proveDetections(QSqlQuery& query, int camera, unsigned detections, QSize screen, Written* written);
void proven(const Written& written);

// The set-up files of detection folder `folder` ("cammer12") as last proven, file name -> digest,
// in *files when Proven (else it is left empty; Differs: the proof is no proof the appliance writes).
Verdict folderProof(const QString& folder, QHash<QString, QByteArray>* files);
// The files of the folder as they now stand, after they were written: one transaction on the main
// window's PARAM.db. False (said in the log) when it could not be written.
bool proveFolder(const QString& folder, const QHash<QString, QByteArray>& files);

// The digest of a file's bytes as the proof keeps it.
QByteArray fileDigest(const QByteArray& bytes);

// Forgets what was read (tests).
void reset();

}  // namespace setupproof
