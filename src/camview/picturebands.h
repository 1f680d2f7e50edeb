#pragma once
// Texts over a camera picture stand on a dark band of their own, so that they read alike on a
// bright and on a dark picture: the camera view's status lines, counters, ROI values and legend,
// and the texts of the result pictures the view hands to the writer.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QFontMetrics;
class QPainter;
class QTransform;

// Dark enough for red text (the darkest colour the pictures carry texts in) to keep a contrast of
// 3:1 on a white picture.
extern const QColor kTextBand;
// The band as a style sheet's background ("background-color:rgba(...);"), for labels that stand
// over the picture.
QString textBandStyle();

// Fills `band` (painter coordinates) with kTextBand, at least its margins wide in screen pixels
// where the painter scales down.
void fillBand(QPainter& p, const QRect& band);
// Where that band stands when painted through `t` (as fillBand and drawOnPicture paint it).
QRect bandShown(const QTransform& t, const QRect& band);
// The band around a text's ink.
QRect bandAround(const QRect& ink);
// Where text drawn with its baseline at `at` puts ink: across its advance (width), down its glyphs
// (the line's full height would reach into the line above).
QRect inkOf(const QFontMetrics& fm, const QString& text, const QPoint& at, int width);
QRect inkOf(const QPainter& p, const QString& text, const QPoint& at, int width);
// The band under text drawn into box as QPainter::drawText(box, flags, text) places it.
QRect bandOf(const QFontMetrics& fm, const QRect& box, int flags, const QString& text);

// Draws text with its baseline starting at `at`, on its band; returns where the text ends.
int drawOnPicture(QPainter& p, const QPoint& at, const QString& text);
// Draws text into box as QPainter::drawText(box, flags, text) does, on a band as wide as the text
// and `taller` pixels more above and below its ink (for a picture shown smaller than it is drawn).
void drawOnPicture(QPainter& p, const QRect& box, int flags, const QString& text, int taller = 0);
