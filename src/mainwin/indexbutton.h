#pragma once
// The side menu: a 240-pixel column on the right edge of the main window with the logo and the
// operator's commands (multi-screen, start/stop, system parameters, resample, area setting,
// statistics and the manual snapshots). It is shown or hidden whole: a press on a camera view
// shows it and arms a two-minute collapse, the logo toggles it, pages that take the screen hide
// it. Which optional buttons it offers follows the live parameters.
#include <QWidget>

class QPushButton;
class QTimer;
class ColorButton;
class ComboBox;
class RiZuDovezo;

class IndexButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexButton(RiZuDovezo* parent);
    ~IndexButton() override;

    // Mode 0 hides the column, 1 shows or hides it by `expanded`, any other mode leaves its
    // visibility alone. Every mode refreshes which buttons the parameters offer.
    void ShowHide(int mode);
    // A press on a camera view: expands a collapsed column; nothing when it is expanded.
    void checkShowHide();
    // Hidden, and the Snap choice refilled for the system function.
    void Reset();
    // Refills the Snap choice: the detections of the two-colour, turntable and multi-detection
    // functions; empty in the standard function.
    void ResetComboChooseManualTrig();
    // The detection chosen for Snap; -1 while the choice is empty.
    int CurChooseTrig() const;
    // A press on a camera view: restarts the two-minute collapse and, while no NG is latched and
    // no area is being set, brings the column back (or keeps it) and closes the number pad.
    void cameraPressed();

    ColorButton* startStopButton = nullptr;
    QTimer* collapseTimer = nullptr;
    bool expanded = false;
    QPushButton* logoButton = nullptr;
    ColorButton* reTrainButton = nullptr;
    ColorButton* areaButton = nullptr;
    ColorButton* systemParaButton = nullptr;
    ColorButton* multiScreenButton = nullptr;
    ColorButton* statisticsButton = nullptr;
    ColorButton* proSnapButton = nullptr;
    ColorButton* moldSnapButton = nullptr;
    ComboBox* snapCombo = nullptr;
    ColorButton* snapButton = nullptr;
    int logoHeight = 96;

    static constexpr int kCollapseMs = 120000;
    static constexpr int kWidth = 240;

public slots:
    void SlotShowHideTimeout();

protected:
    // Presses on the window's camera views reach cameraPressed() before the view handles them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
