#pragma once
// The push button of the whole touch interface: dark and rounded with white text, orange while
// pressed or checked, grey while disabled. A caption wider than the button is drawn in a smaller
// size until it fits, or over two lines where that keeps it larger; the button keeps its size.
#include <QPixmap>
#include <QPushButton>

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    // size picks the text size: 3 and 4 are the large classes used by dialogs and keypads.
    ColorButton(const QString& text, QWidget* parent = nullptr, int size = 0);
    ~ColorButton() override;

    // The font size in pixels a button of this size class gets in UI language lan.
    static int fontPixelSize(int size, int lan);
    // Room kept free between the caption and the left and right edges of the button.
    static constexpr int kTextMargin = 5;

    // Auto-repeat while held: the first repeat after 300 ms, then every 50 ms.
    void SetRepeat();
    void setPixmap(const QPixmap& pm);

    // Sets the caption and fits its size at once (a caption set through QAbstractButton is
    // fitted when the button is next painted).
    void setText(const QString& text);
    // Takes the text size of the current UI language again, after a change of language.
    void applyLanguage();
    // Where the caption must fit: the button less kTextMargin on the left and right.
    QRect textArea() const;
    // The text size in pixels the caption has now (the size class's, or smaller to fit).
    int textPixelSize() const { return appliedPixelSize; }
    // Whether the caption is drawn broken to the text area's width.
    bool captionWrapped() const { return wrappedCaption; }

    int sizeClass = 0;
    QPixmap pixmap;  // kept for callers; the button draws only its text

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void fitText();

    int basePixelSize = 0;     // the size class's size in the language of the last applyLanguage
    int appliedPixelSize = 0;  // the size in the style sheet now
    bool wrappedCaption = false;
};
