#pragma once
#include <QApplication>

class QTimer;

// The application object of the appliance. Every event of the program passes its notify(),
// which turns touches into the operator-activity rules: a press restarts the automatic logout
// and the screen-off time, a press while the backlight is off only wakes the screen, and while
// the cameras are simulated a press held 5 s runs the touch calibration and restarts the machine.
class MApplication : public QApplication {
    Q_OBJECT
public:
    MApplication(int& argc, char** argv);
    ~MApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
    // Cancels a long press in progress (the settings' network dialogs call it when they close,
    // so that the press that opened them does not count).
    void manualStopTscTimeup();

    static MApplication* _instance;

    QTimer* tscTimer = nullptr;  // the 5 s long press
    bool tscArmed = false;       // the long press completed: the next release calibrates
    static qint64 lasttouch;       // ms since the epoch of the last handled press; 0
    static bool ts_first_enable;   // the first press after start has been recorded

private:
    void longPressDone();
    bool press(QObject* receiver, QEvent* event);
    void release();
};

// Times of the calibration long press, for its log line ("yyyyMMdd_hhmmss.zzz").
extern QString ts_create;
extern QString ts_firstpress;
extern QString ts_calibrate;
extern int ts_calibrate_times;
