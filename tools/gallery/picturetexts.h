#pragma once
// Texts the program paints into pictures (QImage, QPixmap) that a screen shows later: the gallery
// defines QPainter's text-drawing functions itself (picturetexts.cpp), notes every text drawn on a
// picture with its font, colour and place, and hands the call on to Qt; it defines the scaling
// functions (OpenCV's resize, QImage::scaled) too, so that a scaled copy of a picture shows its texts. The paint recorder then
// finds a shown picture's texts by the picture's cache key and checks them as the screen shows
// them (scaled with the picture).
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>
#include <functional>

class QImage;
class QPainter;

struct PictureText {
    QString text;
    QFont font;
    QColor colour;
    qreal pixelSize = 0;    // in the picture's pixels, before the painter's transform
    QTransform transform;   // the painter's transform in the picture
    QRectF ink;             // where the glyphs are, before the transform
    std::function<void(QPainter&)> draw;  // draws the glyphs again in the current pen and transform
};

namespace picturetexts {

// The texts painted into the picture whose cache key is `key`, oldest first.
QVector<PictureText> of(qint64 key);
// The texts an image shows: its own, or those of the picture it is a scaled copy of (the program
// scales a picture for a smaller view with OpenCV or Qt; the copy keeps the texts, scaled with it).
// A plain copy (QImage::copy) shows those of what it was copied from, less those the program has
// painted over in it since (a record page empties the bands it shows again at their own size).
QVector<PictureText> of(const QImage& image);
// A picture the program read back from a file it wrote from `painted` (the record pages show the
// stored result pictures): it shows the texts painted into `painted`.
void sameAs(const QImage& shown, const QImage& painted);

// While one lives, texts drawn on pictures are not noted (the gallery's own glyph masks).
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

} // namespace picturetexts
