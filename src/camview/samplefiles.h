#pragma once
// The files of a view's detection folders that the operator teaches: ignore masks written
// durably (the old file or the whole new one), and Resample's files as one change.
#include <QImage>

class CammerWidget;
class RiZuDovezo;

// The ignore mask of detection d as an 8-bit grey image of the frame's size (sharing the mask's
// pixels); null when there is none.
QImage ignoreMaskImage(const CammerWidget& view, int d);
// Writes the ignore mask of detection d as a BMP, durably; false, logged and told to the
// operator, when the file keeps what it held.
bool saveIgnoreMask(CammerWidget& view, int d);
// Resample's files, as one change of the journal "resample": every template but the reference
// deleted and every ignore mask cleared, of the shown camera only or of all; false (nothing
// changed) when the change could not be made.
bool clearSamplesOnDisk(RiZuDovezo& win, bool shownOnly);
// The shared warning box, for what a view could not save.
void tellNotSaved(const QString& message);
// Whether bytes are a BMP as the appliance writes its templates and masks, whole: uncompressed,
// 8 or 24 bits per pixel, the file as long as its header says and every pixel row its header
// describes inside it. False with why (for the log) otherwise: a file cut short is never decoded,
// so no row a decoder fills in is ever taken for the operator's.
bool wholeBmp(const QByteArray& bytes, QString* why = nullptr);
