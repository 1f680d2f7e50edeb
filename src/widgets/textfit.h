#pragma once
// Texts in boxes of fixed size. The touch screen's boxes keep their size in every language; a
// text that does not fit its box at the font's size is drawn in a smaller size of the same font,
// one pixel at a time, until every line fits. Nothing is cut at a box's edge.
#include <QFont>
#include <QRect>
#include <QString>
#include <QVector>

class QLabel;
class QCheckBox;
class QLineEdit;
class QPainter;

// The smallest size a text is shrunk to; below it the text is left as it is.
constexpr int kMinFitPixelSize = 8;

// Width of the widest line and height of all lines of text in font (lines end at "\n").
QSize textExtent(const QFont& font, const QString& text);
// Whether every line of text fits into the width of room in font, and, for more than one line,
// all lines into its height.
bool textFits(const QFont& font, const QString& text, const QSize& room);
// font, shrunk from its pixel size until text fits into room (or down to kMinFitPixelSize).
QFont fittedFont(const QFont& font, const QString& text, const QSize& room);

// A text a widget paints itself: its box, the font it is drawn in (already fitted) and how it
// is aligned in the box. The widgets that paint texts list them, so that what is checked is
// what is drawn.
struct BoxedText {
    QString text;
    QFont font;
    QRect box;
    int alignment = 0;
};
// Makes a boxed text whose font is base shrunk to fit box.
BoxedText boxedText(const QString& text, const QFont& base, const QRect& box, int alignment);
// Draws t with the painter's pen.
void drawBoxedText(QPainter& p, const BoxedText& t);

// The room a label's or a check box's text has: the label's contents less margin and indent,
// the check box less its indicator.
QRect textRoom(const QLabel* label);
QRect textRoom(const QCheckBox* box);
// The room of a line edit's one line of text, less its frame and text margins.
QRect textRoom(const QLineEdit* edit);

// The text on one line: a line edit shows no second line, so its line breaks become blanks.
QString singleLine(const QString& text);

// Keeps the text of a label or a check box inside its box from now on: whenever it is resized,
// gets a new text or is painted, its font is the font it has now, shrunk as far as the text
// needs. A later setFont from outside becomes the new full size. A widget whose font comes from
// a style sheet (which setFont cannot change) is left alone.
void keepTextFitting(QLabel* label);
void keepTextFitting(QCheckBox* box);
// For a line edit the placeholder is fitted while the field is empty; typed text keeps the size.
void keepTextFitting(QLineEdit* edit);
