#pragma once
// The settings dialog: a full-screen page of 1800 x 950 pixels on which the operator edits the
// system parameter set. Its controls load from and write into the edit copy gpWParaBak only;
// the main window copies the live set into it before showing the dialog, and Confirm is the one
// place that takes the edit copy over into the live set. The camera image settings of page 1 are
// also handed to the camera at once, as the operator watches the live picture.
//
// Pages (pageIndex): 0 system, 1 camera, 2 network (no controls of its own), 3 input/output,
// 4 advanced, 5 operation log. Every hide returns to page 0; every show reloads every control.
// The dialog is split by concern: wizardparawidget.cpp (frame, page model, system page,
// loading, painting), wizardparawidget_camera.cpp (camera page and its live setters),
// wizardparawidget_io.cpp (input/output page), wizardparawidget_advance.cpp (advanced page),
// wizardparawidget_usb.cpp (export to and update from a USB disk, factory reset),
// wizardparawidget_fit.cpp (the dialog on a screen smaller than itself).
#include <QDir>
#include <QFont>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>

class RiZuDovezo;
class CammerWidget;
class CameraInterface;
class ColorButton;
class CheckBox;
class ComboBox;
class FuzzyComboBox;
class IOWidget;
class EditBox;
class Edit;
class ModifyTimeWidget;
class ChooseCaliNumWidget;
class OperationLogPage;
class QListWidgetItem;
class QScrollArea;
class QListWidget;
class QTableView;
class QSqlQueryModel;
class WizardPara;

class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    explicit WizardParaWidget(RiZuDovezo* parent);
    ~WizardParaWidget() override;

    // Dialog size; the dialog is centred on the screen. Every place of a control is given in the
    // dialog of this size, also on a smaller screen (below).
    static constexpr int kWidth = 1800;
    static constexpr int kPageButtonsTop = 845;  // the page buttons and Confirm along the bottom
    static constexpr int kHeight = 950;
    static constexpr int kTitleHeight = 50;      // the title band along the top
    // The page's two halves: the controls from this x on form its right half.
    static constexpr int kRightHalf = 900;

    // On a screen smaller than the dialog (1024 x 768) the dialog fills the screen: the title band
    // at the top, the page buttons and Confirm in one row along the foot, and between them the
    // page in an area that scrolls up and down, with the page's right half below its left half.
    // Each half keeps the places and sizes of the full dialog, so every control keeps its size and
    // its text size; the areas are null on a screen that holds the whole dialog.
    QScrollArea* pageArea = nullptr;
    QWidget* pageHolder = nullptr;   // what pageArea scrolls: the two halves one below the other
    QWidget* leftHalf = nullptr;     // the page's controls left of kRightHalf, in dialog coordinates
    QWidget* rightHalf = nullptr;    // those from kRightHalf on, in dialog coordinates
    bool fitted() const { return pageArea != nullptr; }
    // Whether the dialog of kWidth x kHeight does not fit the screen gShowW x gShowH.
    static bool screenTooSmall();

    // ---- state ----
    int pageIndex = 0;            // page shown; 0 after construction and after every hide
    int currentCamera = 0;        // camera whose image settings page 1 edits
    int showMode = 0;             // simple display of the camera page; 0 on every show
    bool reapplyCameras = false;  // automatic shading was switched off; Confirm reads and clears it
    QSqlDatabase recordDb;        // connection "dbList", for the operation-log page
    QSqlQueryModel* recordModel = nullptr;  // the operation-log table's model (the log page's), null until used
    QDir groupDir;                // ./paraGroup
    IOWidget* ioWidget = nullptr;  // the multi-detection detection-group page, shown over the dialog
    ModifyTimeWidget* timeWidget = nullptr;    // clock-setting box, no parent
    ChooseCaliNumWidget* caliWidget = nullptr; // calibration-point box, no parent, never shown
    bool multiDetect = false;     // built for the multi-detection function (live sysFunc 3)

    // ---- page buttons and Confirm ----
    ColorButton* commonButton = nullptr;
    ColorButton* cameraButton = nullptr;
    ColorButton* networkButton = nullptr;
    ColorButton* ioButton = nullptr;
    ColorButton* advanceButton = nullptr;
    ColorButton* confirmButton = nullptr;

    // ---- page 0: system ----
    EditBox* trigDelayBox[8] = {};     // 2..7 only in the multi-detection function
    EditBox* reCheckNumBox = nullptr;
    EditBox* reCheckDelayBox = nullptr;
    EditBox* filterSizeBox = nullptr;
    EditBox* defectAreaBox = nullptr;
    EditBox* colorAreaMinBox = nullptr;  // never shown
    EditBox* colorAreaMaxBox = nullptr;  // never shown
    CheckBox* detectProdCheck = nullptr;
    CheckBox* semiAutoCheck = nullptr;
    CheckBox* motionCorrectCheck = nullptr;  // checked = motionCorrect 0, unchecked = -1
    CheckBox* pswUsedCheck = nullptr;
    CheckBox* tempAutoUpdateCheck = nullptr;
    ColorButton* resetCountButton = nullptr;
    ComboBox* languageCombo = nullptr;
    ColorButton* shutDownButton = nullptr;

    // ---- page 1: camera ----
    ColorButton* restoreButton = nullptr;
    ColorButton* whiteBalanceButton = nullptr;
    ColorButton* showModeButton = nullptr;
    ColorButton* switchCameraButton = nullptr;
    ColorButton* reorderButton = nullptr;
    EditBox* exposeBox = nullptr;
    EditBox* gainBox = nullptr;
    EditBox* sharpBox = nullptr;
    EditBox* contrastBox = nullptr;
    EditBox* gammaBox = nullptr;
    EditBox* saturationBox = nullptr;
    EditBox* noise3DBox = nullptr;
    EditBox* speedBox = nullptr;
    CheckBox* autoWDRCheck = nullptr;
    CheckBox* noise2DCheck = nullptr;
    CheckBox* vMirrorCheck = nullptr;
    CheckBox* hMirrorCheck = nullptr;
    CheckBox* noLensOptCheck = nullptr;  // never shown
    CheckBox* colorCheck = nullptr;
    CheckBox* grayHueCheck = nullptr;
    CheckBox* externalTrigCheck = nullptr;
    CheckBox* freezeCheck = nullptr;
    CheckBox* showAllParamCheck = nullptr;
    CheckBox* defectAlgCheck = nullptr;
    CheckBox* spotAlgCheck = nullptr;
    CheckBox* ignoreAlgCheck = nullptr;
    CheckBox* locateAlgCheck = nullptr;
    CheckBox* blackAreaCheck = nullptr;
    CheckBox* whiteAreaCheck = nullptr;
    CheckBox* whiteNumCheck = nullptr;
    CheckBox* blackNumCheck = nullptr;
    CheckBox* matchBrightnessCheck = nullptr;
    CheckBox* angleCorrectCheck = nullptr;
    CheckBox* similarityCheck = nullptr;
    CheckBox* colorSpotCheck = nullptr;  // never shown

    // ---- page 3: input/output ----
    EditBox* reInspectDelayBox = nullptr;
    EditBox* preCutBox = nullptr;
    EditBox* ejectorPulseBox = nullptr;
    EditBox* clampPulseBox = nullptr;
    EditBox* out4PulseBox = nullptr;
    EditBox* shakeEraseBox = nullptr;
    EditBox* okMoldNumBox = nullptr;
    EditBox* shieldPinBox = nullptr;
    EditBox* iTimeBox = nullptr;  // never shown
    ComboBox* in4UseCombo = nullptr;
    ComboBox* out4UseCombo = nullptr;
    ComboBox* outInitCombo[9] = {};
    ComboBox* comCombo = nullptr;
    ComboBox* sysFuncCombo = nullptr;
    ComboBox* moldSideCombo = nullptr;
    ColorButton* customIOButton = nullptr;
    ColorButton* ioNameButton = nullptr;
    CheckBox* prodAlarmOut5Check = nullptr;  // "output O5"; clicked runs DoChangePage
    CheckBox* stopCutOut4Check = nullptr;

    // ---- page 4: advanced ----
    Edit* groupNameEdit = nullptr;
    ColorButton* groupBackupButton = nullptr;
    FuzzyComboBox* groupList = nullptr;
    ColorButton* groupRestoreButton = nullptr;
    ColorButton* groupDeleteButton = nullptr;
    ColorButton* exportDataButton = nullptr;
    ColorButton* updateAppButton = nullptr;
    ColorButton* modifyTimeButton = nullptr;
    ColorButton* recordButton = nullptr;
    ColorButton* exitButton = nullptr;
    ColorButton* imgSaveSetButton = nullptr;  // lies above "Exit"
    ColorButton* calibrateButton = nullptr;
    EditBox* maxOffsetBox = nullptr;
    EditBox* rotateAngleBox = nullptr;
    EditBox* accuracyBox = nullptr;
    EditBox* zoomLayersBox = nullptr;
    EditBox* amplifyBox = nullptr;
    EditBox* minSpotBox = nullptr;
    EditBox* screenOffBox = nullptr;
    EditBox* autoLogoutBox = nullptr;
    EditBox* picNumNGBox = nullptr;
    EditBox* picNumOKBox = nullptr;
    EditBox* tempNumBox = nullptr;
    Edit* pswEdit[3][2] = {};         // rows: settings, no-detection, alarm password
    ColorButton* pswButton[3] = {};   // "Change PWD" of each row
    CheckBox* showFactoryCheck = nullptr;
    CheckBox* showSnapshotCheck = nullptr;
    CheckBox* saveTestImagesCheck = nullptr;
    CheckBox* showRoiRealtimeCheck = nullptr;  // never shown
    CheckBox* useLogCheck = nullptr;           // never shown
    ColorButton* restoreFactoryButton = nullptr;
    ColorButton* versionButton = nullptr;

    // ---- page 5: operation log ----
    QListWidget* recordList = nullptr;
    QTableView* recordTable = nullptr;
    OperationLogPage* logPage = nullptr;  // fills the list and the table

    // Painting helper: a font of the family at the given pixel size.
    static QFont QFont_Pix(const QString& family, int pixelSize);
    // The plug-in camera object of view `camera`, or null while there is no view or its camera
    // is not open.
    CameraInterface* openCamera(int camera) const;
    CammerWidget* cameraView(int camera) const;
    // The painted labels of the input/output page's choices now shown: where and what.
    QList<QPair<QRect, QString>> ioPageLabels() const;

signals:
    void sigExportDataStart();
    void sigExportDataFinish();

public slots:
    void WizardParaInit();
    void DoChangePage();
    void SlotToCommon();
    void SlotToCamera();
    void SlotToIO();
    void SlotToAdvance();
    void ResetReCheck1Text(const QString& text);
    void ResetEBoxTrigDelayPos(int n);
    bool checkOutputNum(int i);
    void SlotChangeSysFun(int index);
    int GetoutSet();
    void SlotChangeShowMode();
    void SlotShowIOWidget();
    void SlotShowCustomIONameWidget();
    void SlotToRecord();                          // "Op-Record": page 5 with today's log
    void SlotToVerion();                          // "Version": the update download from the server
    void SlotToNetwork();                         // "Network Param": the network settings dialog
    void UpdateRecord(QListWidgetItem* item);     // the log of the day chosen in the list

    // Camera page (wizardparawidget_camera.cpp).
    void SetExposeTime(int v);
    void SetAdjust(int v);
    void SetSharp(int v);
    void SetContrast(int v);
    void SetGamma(int v);
    void SetSaturation(int v);
    void Set3DNoise(int v);
    void set2DNoise();
    void SetHMirror();
    void SetVMirror();
    void SetColor();
    void SetAutoWDR(int state);
    void setCamerParamRange();
    void SlotChangeCamera();
    void SlotRestoreDefaultSettings();
    void SlotOnceWB();

    // Confirm (wizardparawidget_accept.cpp): the controls into the edit copy, the comparison with
    // the live set, the question, the detection tables, PARAM.db saved, and only once it holds the
    // change: the "set" log row, the copy into the live set, the re-apply and the dialog hidden.
    // Also run directly (group backup, system actions).
    void accept();
    // Before an action that ends the program: Confirm, then the live set saved. False when PARAM.db
    // does not hold them (the failure shown): the action stops there, since the program would come
    // back without them.
    bool settingsSavedBeforeTheEnd();
    // ---- parameter groups (wizardparawidget_groups.cpp) ----
public:
    // Set by the last Confirm whose change could not be saved into PARAM.db: nothing of the change
    // took effect, the dialog stays open with the edit copy as it was (Confirm asks again), and a
    // backup or a restarting system action that ran Confirm is refused.
    bool confirmNotSaved = false;
    // Every name of the group list, in list order, also while the name filter hides some.
    QStringList groupNames() const;
    // A name the operator may give a group: not empty, at most 64 characters, no "/", "\" or
    // control character, not beginning with "." or "-". ("default" is refused separately.)
    static bool groupNameAllowed(const QString& name);
    bool groupBusy = false;  // a backup is copying; the group buttons do nothing meanwhile
    // How long a group's copy may go without progress before it is ended and the change fails
    // (30 s; tests shorten it).
    static int groupCopyStillMs;
public slots:
    void ParaGroupUpdateList();                     // the list again from ./paraGroup
    void SlotParaGroupFilter(const QString& text);  // the name field's text filters the list
    void SlotParaGroupChange(int index);            // a picked group's name into the name field
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();
private:
    void connectGroupControls();
    QString chosenGroup() const;     // the list's chosen name when restore or delete may act on it, else empty
    void setActiveGroup(int index);  // live index (sysadd.txt holds it), name derived, both into the edit copy and statistics
public slots:
    // ---- end of parameter groups ----

    // System actions (wizardparawidget_system.cpp): power, exit, language, clock, touch
    // calibration, counters, operation log, passwords, image archive, camera order.
    void SlotShutDown();
    void SlotExit();
    void SlotChangeLan(int index);
    void SlotModifyTime();
    void SlotCalibration();
    void ResetTotal();
    void SlotClearRecord();  // no control runs it
    void ChangePwd();
    void ChangeNotCheckPwd();
    void ChangeAlarmPwd();
    void SlotSaveImageSetting();
    void SlotTuneCamera();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // One control with the page it belongs to and when it is shown there.
    enum Shown { Always, Factory, Never, Custom };
    struct Control {
        QWidget* widget;
        int page;
        Shown shown;
        int width = 0;  // the width it is laid down with
    };
    // One editor or box bound to an int of the edit copy; load sets the control from it.
    struct Binding {
        QWidget* widget;
        std::function<int&(WizardPara&)> member;
    };

    void buildFrame();
    void buildFittedFrame();   // wizardparawidget_fit.cpp
    // The widget a page control placed at x goes on: the dialog, or on a smaller screen the
    // page half that x lies in.
    QWidget* hostFor(int x);
    // On a smaller screen: the halves' heights to their controls now shown, the right half below
    // the left one, and the scrolled area back at the top when another page is shown.
    void placeHalves();
    int placedPage = -1;       // the page placeHalves last laid out
    friend class WizardPageHalf;
    void buildSystemPage();
    void buildCameraPage();
    void buildIOPage();
    void buildAdvancePage();
    void buildRecordPage();
    void connectSystemActions();                      // wizardparawidget_system.cpp
    void fitBoxesToRoom();
    void loadCameraImage();   // the per-camera editors and boxes of currentCamera
    void loadCameraBoxes();   // the per-camera boxes only (they do not signal on load)

    EditBox* editBox(int page, Shown shown, const char* name, int row, int min, int max, int unitRow, int type,
                     int scale, int x, int y, int w, int h, bool narrow = false);
    CheckBox* checkBox(int page, Shown shown, const char* name, int row, int x, int y, int w, int h);
    ColorButton* button(int page, Shown shown, const char* name, int row, int x, int y, int w, int h);
    ComboBox* comboBox(int page, Shown shown, const char* name, const QStringList& items, int x, int y, int w, int h);
    void bind(QWidget* w, std::function<int&(WizardPara&)> member);
    void paintPageHeader(class QPainter& p);
    // The simple display's dark panel behind the controls of `host` shown.
    void paintSimplePanel(class QPainter& p, QWidget* host);
    // A per-camera box of the camera page was clicked: its value into the edit copy's entry of
    // currentCamera, then the camera view's setter (none for the colour box).
    void boxClicked(int (WizardPara::*member)[8], CheckBox* box, void (CammerWidget::*call)());

    // Steps of Confirm (wizardparawidget_accept.cpp).
    void readControls(WizardPara& edit);
    // Step 9 in two halves: the tables of the edit copy's system function as they are stored
    // (changes only the set), and what the running system takes from them once they are stored
    // (detections per cycle, the cycle's flags, the signal names, the ROI editor, the statistics).
    // `asEdited` is the edit copy before its tables were derived.
    static void deriveDetectionTables(WizardPara& edit);
    void applyDetectionState(const WizardPara& asEdited, const WizardPara& derived);
    void finishAccept();

    RiZuDovezo* win = nullptr;
    QList<Control> controls;
    QList<Binding> bindings;

    // ---- USB export, update from a USB disk, factory reset (wizardparawidget_usb.cpp) ----
public slots:
    void SlotExportData();         // "Export DT"
    void SlotUpdateApp();          // "Update PG"
    void SlotRestoreFactorySet();  // "restore factory set"
public:
    // Set while a data export copies (read and written in the GUI thread only).
    static bool exportRunning;
    // While an export runs, says so (the "Exporting" row) and returns true: the actions that
    // restart the appliance or copy from the disk wait for it.
    bool refusedWhileExporting();
private:
    void connectUsbActions();
};
