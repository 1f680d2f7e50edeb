#pragma once
// Texts in boxes of fixed size. The touch screen's boxes keep their size in every language; a
// text that does not fit its box at the font's size is drawn in a smaller size of the same font,
// one pixel at a time, until every line fits, but never below the smallest size an operator
// reads at arm's length. Where the box lets it, a text may instead break its line between words
// and keep a larger size. Nothing is cut at a box's edge.
#include <QFont>
#include <QRect>
#include <QString>
#include <QVector>
#include <functional>

class QLabel;
class QCheckBox;
class QLineEdit;
class QPainter;
class QStyleOptionButton;
class QWidget;

// The smallest size a text is shrunk to (readable at arm's length on the 1920 x 1080 screen);
// below it the text is left as it is and its box must give it more room.
constexpr int kMinFitPixelSize = 14;

// Width of the widest line and height of all lines of text in font (lines end at "\n").
QSize textExtent(const QFont& font, const QString& text);
// Whether every line of text fits into the width of room in font, and, for more than one line,
// all lines into its height.
bool textFits(const QFont& font, const QString& text, const QSize& room);
// font, shrunk from its pixel size until text fits into room (or down to kMinFitPixelSize).
QFont fittedFont(const QFont& font, const QString& text, const QSize& room);

// Whether text fits into room with its lines broken between words (and between the characters
// of Chinese and Japanese) to the width of room: no word wider than room, all lines within its
// height.
bool wrappedTextFits(const QFont& font, const QString& text, const QSize& room);
// How a text is laid into its box: its font and whether its lines are broken to the box's width.
struct TextFit {
    QFont font;
    bool wrapped = false;
};
// The size and lines of text in room, from font's own size down to kMinFitPixelSize: on its own
// lines while that gives up at most a quarter of the size, else broken to room's width where
// that keeps it larger. When nothing fits even at kMinFitPixelSize: that size, broken.
TextFit fitText(const QFont& font, const QString& text, const QSize& room);
// How many fits fittedFont and fitText have measured on this process's threads so far: a font,
// text and room they were asked before is answered as it was then, without measuring again.
int textFitsMeasured();

// A text a widget paints itself: its box, the font it is drawn in (already fitted) and how it
// is aligned in the box. The widgets that paint texts list them, so that what is checked is
// what is drawn.
struct BoxedText {
    QString text;
    QFont font;
    QRect box;
    int alignment = 0;
    bool wrapped = false;  // its lines are broken to the box's width
};
// Makes a boxed text laid into box from the font base (fitText: smaller, or broken over lines).
BoxedText boxedText(const QString& text, const QFont& base, const QRect& box, int alignment);
// Whether t fits its box as it is drawn.
bool boxedTextFits(const BoxedText& t);
// Draws t with the painter's pen.
void drawBoxedText(QPainter& p, const BoxedText& t);

// The room a label's or a check box's text has: the label's contents less margin and indent,
// the check box less its indicator.
QRect textRoom(const QLabel* label);
QRect textRoom(const QCheckBox* box);
// The room of a line edit's one line of text, less its frame and text margins.
QRect textRoom(const QLineEdit* edit);

// Paints a button or check box as its style draws it but without its text (opt holds the text),
// then the text in colour and the widget's font, broken to the width of room and aligned in it.
void paintWithWrappedText(QWidget* w, int element, QStyleOptionButton opt, const QRect& room, int alignment,
                          const QColor& colour);

// Whether a label's text fits its room as the label draws it (broken to its width when the label
// wraps words).
bool labelTextFits(const QLabel* label);

// The text on one line: a line edit shows no second line, so its line breaks become blanks.
QString singleLine(const QString& text);

// Keeps the text of a label or a check box inside its box from now on: whenever it is resized,
// gets a new text or is painted, its font is the font it has now, shrunk as far as the text
// needs, and a label breaks its lines where that keeps the text larger (fitText). A later
// setFont from outside becomes the new full size. A widget whose font comes from a style sheet
// (which setFont cannot change) is left alone; a label its owner made word-wrapping is left to it.
void keepTextFitting(QLabel* label);
// A check box that can draw its text broken to its width passes wrap, which is told whether to.
void keepTextFitting(QCheckBox* box, std::function<void(bool wrapped)> wrap = {});
// For a line edit the placeholder is fitted while the field is empty; typed text keeps the size.
void keepTextFitting(QLineEdit* edit);
