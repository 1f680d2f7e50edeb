#pragma once
// The I/O names page of the multi-detection function: for every input and output terminal of the
// I/O board the machine function it is wired to ("Mol op", "Al clam", ...). The names label the
// I/O configuration page's input choices and detection boxes. A child of the main window, opened
// from the settings dialog, which it shows again on Confirm; there is no cancel.
#include <QWidget>

class RiZuDovezo;
class WizardParaWidget;
class IOWidget;
class ComboBox;
class ColorButton;
class QLabel;

class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomIONameWidget(RiZuDovezo* parent);

    // Selects in every choice the function the I/O configuration page's copies hold.
    void init();

    WizardParaWidget* paraWidget = nullptr;
    IOWidget* ioWidget = nullptr;
    ComboBox* inputBoxes[8] = {};   // input column i: input choice i, item index = function
    ComboBox* outputBoxes[8] = {};  // output column i: terminal 1 for i = 0, else OutputNo[i - 1]
    QLabel* inputLabels[8] = {};
    QLabel* outputLabels[8] = {};
    ColorButton* confirmButton = nullptr;

public slots:
    void accept();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
