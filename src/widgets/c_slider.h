#pragma once
// A horizontal slider that jumps to where a touch is lifted, and a picture label that reports a
// press. No screen builds either at present.
#include <QLabel>
#include <QPixmap>
#include <QSlider>

class C_Slider : public QSlider {
    Q_OBJECT
public:
    explicit C_Slider(QWidget* parent = nullptr);
    ~C_Slider() override;

    // The value a release at x gives on a slider w pixels wide: positions within w / 50 of an
    // end snap to that end.
    static int valueAt(int x, int w, int minimum, int maximum);

signals:
    void cChgValue(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, QPixmap pixmap);
    ~Label() override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
