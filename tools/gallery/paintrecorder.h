#pragma once
// What a widget tree puts on the screen, in the order it is painted: every line of text with its
// font, colour and the pixels its glyphs cover, and every area painted over with something that
// hides what lies beneath (fills, pictures, other texts). The widget is rendered into a paint
// device whose engine records instead of drawing, so the texts are those the running program
// draws (labels, buttons, style sheets, the widgets' own painting), not those a list claims.
#include <QColor>
#include <QFont>
#include <QLineF>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QVector>
#include <functional>

class QPainter;
class QWidget;

struct PaintedText {
    QString text;      // one line (or run) as drawn
    QFont font;
    QColor colour;
    qreal pixelSize = 0;  // the font's pixel size as it reaches the screen (painter scaling included)
    QRect ink;            // the pixels the glyphs cover, in the rendered widget's coordinates
    QRegion visible;      // the part of the screen the painting was allowed to touch then
    bool inScrollView = false;  // drawn into a scroll area's view, which may cut rows at its edges
    const QWidget* widget = nullptr;  // the widget whose painting drew it
    int order = 0;
    bool inPicture = false;  // painted into a picture (a pixmap or image) the widget then drew
    // Draws the glyphs again: with `transform` set on a painter over the rendered widget, they land
    // where the screen shows them.
    std::function<void(QPainter&)> draw;
    QTransform transform;
};

// A line drawn with a pen (lines, polylines, outlines of rectangles, ellipses, polygons, paths).
struct PaintedStroke {
    QVector<QLineF> lines;  // in the rendered widget's coordinates
    const QWidget* widget = nullptr;
    int order = 0;
    QRegion visible;  // the part of the screen the painting was allowed to touch then
    QColor colour;    // the pen's
};

struct PaintedArea {
    QRect rect;  // in the rendered widget's coordinates, already clipped
    const QWidget* widget = nullptr;
    int order = 0;
    bool isText = false;
};

struct PaintRecord {
    QVector<PaintedText> texts;
    QVector<PaintedArea> areas;  // everything that hides what is under it, texts included
    QVector<PaintedStroke> strokes;
};

// Renders `root` with its visible children into the recorder and returns what was drawn; with
// pictureTexts, the texts painted into the pictures it draws (picturetexts.h) are among the texts.
PaintRecord recordPainting(QWidget* root, bool pictureTexts = true);
