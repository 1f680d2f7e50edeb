#pragma once
// The multi-detection I/O configuration page of the settings dialog. Detections are started by
// trigger groups: a group has one trigger input, takes a run of consecutive detections and has a
// cut mode that says which detection outputs are withheld while its detections run. One row of
// the page (IOCheckComBO) is one group: its input choice, one box per detection, its cut mode.
//
// The page edits copies and writes them into the settings' edit copy gpWParaBak on Confirm; the
// settings dialog applies and stores them. It is loaded from the live set once, when it is built:
// later openings show it as it was last left.
#include <QString>
#include <QWidget>

class WizardParaWidget;
class ComboBox;
class CheckBox;
class ColorButton;
class QLabel;
class QScrollArea;
class IOWidget;

class IOCheckComBO : public QWidget {
    Q_OBJECT
public:
    // A row with an optional name label and n detection boxes.
    IOCheckComBO(IOWidget* owner, const QString& name, int n);

    // Refills the input choice with the choices first .. n-1 and shows boxes 0..n-1.
    void SetIONum(int n, int first);
    // Refills the input choice with the choices a .. count-1 after the row above chose input a;
    // passes the change on to the next row.
    void updateTriginCombo(int a);
    // Box k checkable (yellow text) or, unchecked first, not checkable (grey text).
    void setCheckdisable(int k, bool enable);
    // Labels the input items and the detection boxes with the terminal functions' names.
    void resetName();
    void Slotclick(int k, int state);

    IOWidget* owner = nullptr;
    QLabel* nameLabel = nullptr;
    ComboBox* inputBox = nullptr;
    CheckBox* detectChecks[8] = {};
    ComboBox* cutModeBox = nullptr;
    int row = 0;         // the trigger group
    int inputIndex = 0;  // chosen input choice k
    int firstInput = 0;  // input choice of the first item of inputBox

signals:
    void clickeCheckBox(int row, int box, int state);
    void changeTrigin(int row, int inputIndex);

public slots:
    void Slotclick0(int state) { Slotclick(0, state); }
    void Slotclick1(int state) { Slotclick(1, state); }
    void Slotclick2(int state) { Slotclick(2, state); }
    void Slotclick3(int state) { Slotclick(3, state); }
    void Slotclick4(int state) { Slotclick(4, state); }
    void Slotclick5(int state) { Slotclick(5, state); }
    void Slotclick6(int state) { Slotclick(6, state); }
    void Slotclick7(int state) { Slotclick(7, state); }
    void SlotChangeTrigin(int index);
    void SlotChangeCutMode(int mode);

private:
    void fillInputs(int first, int last);  // items for the input choices first .. last
};

class IOWidget : public QWidget {
    Q_OBJECT
public:
    explicit IOWidget(WizardParaWidget* parent);

    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;

    // In a settings dialog smaller than the page (a 1024 x 768 screen) the page fills the dialog:
    // the title, the count and the order switch at the top, Reset and Confirm at the foot, and
    // between them the rows in an area that scrolls (sideways too, with many detections). Every
    // control keeps its size; the area is null where the dialog holds the whole page.
    QScrollArea* rowArea = nullptr;
    bool fitted() const { return rowArea != nullptr; }

    // Loads the page from the live parameter set (once, at construction).
    void initIOWidget();
    // Relabels every row with the terminal functions' names.
    void ResetIOName();
    // Every box unchecked and enabled, then the edited groups checked again with their constraints.
    void ResetOutput();

    // The name of input function f and output function f in the current language; a function
    // outside its table (a damaged PARAM.db) reads as function 0.
    static QString inputFunctionName(int f);
    static QString outputFunctionName(int f);

    WizardParaWidget* paraWidget = nullptr;
    ComboBox* detectNumBox = nullptr;
    CheckBox* notSequentialBox = nullptr;
    IOCheckComBO* rows[8] = {};
    ColorButton* confirmButton = nullptr;
    ColorButton* resetButton = nullptr;
    int detectCount = 2;
    int detectGroup[8] = {};
    int groupCutMode[8] = {};
    int inFuncCopy[8] = {};
    int outFuncCopy[8] = {};

public slots:
    void reset();
    void SlotChangeDetectNum(int index);
    void SlotClickCheckBox(int Detect, int NO, int state);
    void SlotChangeTrigin(int Detect, int index);
    void accept();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Rows i of `rows` lose (enable false) or regain boxes around the checked box (r, k).
    void applyConstraint(int r, int k, bool enable);
    // The fitted page: the rows' area and the buttons in the dialog's room.
    void buildRowArea();
    // The fitted page's scrolled rows as large as the rows shown.
    void sizeRowHolder();
};
