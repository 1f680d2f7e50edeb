#pragma once
// The zoom slider of the main window: a plain slider whose integer position divided by scale
// gives a decimal value (shown with two decimals), a button that hides and shows the slider, and
// a 30 s timer that returns the value to the minimum when nobody moves it.
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

class FloatSlider : public QWidget {
    Q_OBJECT
public:
    explicit FloatSlider(QWidget* parent = nullptr);
    ~FloatSlider() override;

    void setValue(float value);
    void setToMinValue();
    // (Re)starts the reset timer: the value returns to the minimum 30 s from now.
    void startTimer();

    QSlider* slider = nullptr;
    QLabel* valueLabel = nullptr;
    QPushButton* toggleButton = nullptr;
    QTimer* resetTimer = nullptr;
    float value = 1.0f;
    float scale = 1.0f;  // slider position / scale = value

signals:
    void updateValue(float value);

private slots:
    void updateLabel(int position);

protected:
    void showEvent(QShowEvent* e) override;

private:
    float divisor() const;
    void showToggleIcon();
};
