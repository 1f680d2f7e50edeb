#pragma once
// The push button of the whole touch interface: dark and rounded with white text, orange while
// pressed or checked, grey while disabled.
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

    // Auto-repeat while held: the first repeat after 300 ms, then every 50 ms.
    void SetRepeat();
    void setPixmap(const QPixmap& pm);

    int sizeClass = 0;
    QPixmap pixmap;  // kept for callers; the button draws only its text
};
