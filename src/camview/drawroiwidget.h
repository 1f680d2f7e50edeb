#pragma once
// The ROI editor screen: a column 240 px wide and as high as the screen at the right (or left)
// screen edge; while it is open the camera views stand beside it (RiZuDovezo::columnLeavesViews). From it the operator chooses what the camera
// views show (the image source gSource), which camera and detection are edited, manages the
// template slots, handles a latched NG (add as template, skip, re-check) and saves the edited
// set-up. One instance, kept in RiZuDovezo::drawRoiWidget, opened by Reset and closed by Restart.
//
// The implementation is split by concern:
//   drawroiwidget.cpp            construction, page rules, opening and closing, modes
//   drawroiwidget_sources.cpp    image sources, camera and detection choices, record pictures
//   drawroiwidget_templates.cpp  adding and deleting templates, the next NG camera
//   drawroiwidget_save.cpp       comparing, logging and saving the edited set-up
//   drawroiwidget_recheck.cpp    skipping and re-checking a latched NG
//   drawroiwidget_draw.cpp       drawing tools, deleting ROIs and ignore points
//
// Image sources: -1 none (the running inspection), 0 template, 1 live, 2 recent NG, 3 OK
// records, 4 NG records.
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class ColorButton;
class ComboBox;
class QFont;
class QVBoxLayout;
class RiZuDovezo;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kRowHeight = 76;
    // The room under the column's last row.
    static constexpr int kFootMargin = 30;
    // The height of each of `rows` rows of the column on a screen gShowH high: kRowHeight where the
    // rows fit, else as high as the screen lets them all be (a page with many rows on a small
    // screen: the template page with two cameras on 1024 x 768 gets 51 px rows).
    static int rowHeightFor(int rows);
    static constexpr int kPicturesPerPage = 100;

    explicit DrawROIWidget(RiZuDovezo* parent);
    ~DrawROIWidget() override;

    // ---- members, in the order the other parts of the program know them ----
    QVBoxLayout* mainLayout = nullptr;
    QString picName;     // file name, without ".jpg", of the record picture shown
    QImage picImage;     // the record picture shown; painted while picCount > 0
    int picCamera = 0;   // camera of the record pictures
    int picDetect = 0;   // detection of the record pictures
    int picCount = 0;    // record pictures listed
    int picIsOk = 0;     // 1 the OK folder (source 3), 0 the NG folder (source 4)
    int picIndex = 0;    // the shown one, from 0
    ComboBox* cameraBox = nullptr;
    ColorButton* reCheckButton = nullptr;  // also clicked by the inspection cycle
    ColorButton* noCheckButton = nullptr;
    ColorButton* showIgnoreButton = nullptr;
    ColorButton* ignoreAlarmButton = nullptr;
    ColorButton* deleteIgnoreButton = nullptr;
    int viewTemplateToggle = 0;            // flipped by SlotChangeOp; nothing reads it
    ColorButton* showHideButton = nullptr; // moves the column to the other screen edge
    ColorButton* returnButton = nullptr;   // "End Set"
    ComboBox* sourceBox = nullptr;
    ComboBox* detectBox = nullptr;
    ComboBox* rangeBox = nullptr;          // page of the record pictures
    ColorButton* viewTemplateButton = nullptr;  // on no page
    ColorButton* drawRectButton = nullptr;
    ColorButton* drawCircleButton = nullptr;
    ColorButton* drawPolygonButton = nullptr;
    ColorButton* copyAreaButton = nullptr;
    ColorButton* drawHandButton = nullptr;
    ColorButton* deleteRoiButton = nullptr;
    ColorButton* deleteAllRoiButton = nullptr;
    ColorButton* prevPictureButton = nullptr;
    ColorButton* nextPictureButton = nullptr;
    ColorButton* deleteTemplateButton = nullptr;
    ColorButton* addTemplateButton = nullptr;
    ColorButton* helpButton = nullptr;     // on no page
    ColorButton* autoChangeButton = nullptr;
    bool panelOnLeft = false;
    bool freshEditCopy = false;   // the next switch to the template source copies the running sets again
    bool retrainCamera[8] = {};   // per camera: the engine is re-trained at the next save
    // Per camera: an edit PARAM.db did not take. It stays in the editing set when the editor
    // closes (an NG action closes it after its save), and the next opening shows it to be saved
    // again, as the operator was told; a save that stores it, "no" to the save question or an edit
    // equal to what is stored ends it.
    bool editKept[8] = {};
    QList<QString> picFiles;      // names of the record pictures, newest first
    int reCheckTimes = 1;         // number written into the re-check records

    // ---- opening, closing, modes (drawroiwidget.cpp) ----
    // Opens the editor: fresh editing copies of the running sets, the edited detection, the
    // live source with NG latched or the template source otherwise. b: flip the view-template
    // flag (no caller passes true). On an editor that is open already (an NG latching during
    // area setting or during its save question) the editing sets keep what the operator drew.
    void Reset(bool b);
    // Closes the editor back to the running inspection.
    void Restart();
    // Places every shown message box beside the column (WarnBox::place).
    void keepBoxesClear();
    // Button states of the drawing modes; after every tool change and source change.
    void setCheckable();

    // ---- image sources (drawroiwidget_sources.cpp) ----
    // Selects the source in the source choice (which then switches the source).
    void setSource(int source);
    // Refills the detection choice with n ordinals (multi-detection function).
    void ChangeDetectNum(int n);

    // ---- templates (drawroiwidget_templates.cpp) ----
    // Stores the frame of camera `camera` as a template of detection `detection`: its file first
    // (durably), then the slot. False, the operator told and nothing changed, when the file could
    // not be written.
    bool AddTemp(int camera, int detection);

    // ---- drawing (drawroiwidget_draw.cpp) ----
    void startDrawPloygn();

    // ---- skip and re-check (drawroiwidget_recheck.cpp) ----
    // Skips the current mould for every camera without a question (the cycle's skip input).
    void notCheckcur();

    // The detection choice's item texts for system function f and detection count n.
    static QStringList detectionNames(int sysFunc, int detectNum);
    // The detection name used in the records of detection d.
    static QString detectionName(int d);
    // Template slot a template is written to when every slot is used: the number k of the
    // oldest "template<k>.bmp" (k decimal, k >= 1) of `folder`; k at or above slotCount deletes that
    // file and gives slotCount - 1; no such file gives slotCount - 1 as well.
    static int oldestTemplateSlot(const QString& folder, int slotCount);

public slots:
    // drawroiwidget.cpp
    void SlotShowHide();
    void SlotReturn();
    void SlotChangeOp();
    void SlotHelp();
    void SlotAutoChange();
    void SlotTimerAutoC();
    void SlotChangePage();
    // drawroiwidget_sources.cpp
    void SlotChangeSource(int source);
    void SlotChangeCamera(int index);
    void SlotChangeDetect(int index);
    void SlotChangeRange(int page);
    void SlotTempLast();
    void SlotTempNext();
    void LoadPic();
    void GetTempTIme(int c, int d, int n);
    // drawroiwidget_draw.cpp: the drawing tools, deleting ROIs and ignore points. Declared and
    // connected here; ROI editing fills them.
    void SlotCopyArea();
    void SlotDrawHand();
    void SlotDrawRect();
    void SlotDrawCircle();
    void SlotDrawPloygn();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void SlotShowHideAlarmPoint();
    void SlotIgnoreAlarmPoint();
    void SlotDeleteIgnorePoint();
    // drawroiwidget_templates.cpp
    void SlotTempDeleteCur();
    // The slots of every template but the reference emptied in the views (Resample removed their
    // files before, as one change with the masks).
    void SlotTempDeleteAll();
    void SlotAddTemp();
    // drawroiwidget_recheck.cpp
    void SlotNoCheckCur();
    void SlotReCheck();
    // drawroiwidget_save.cpp
    // False when a camera's edit could not be stored: it keeps running on what PARAM.db holds,
    // and the edit waits in the editing set for the next save.
    bool SlotSaveData();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Hands the cameras and detections whose templates were all deleted to the remote platform
    // link ({"camera": [...], "detect": [...]}); tests record it instead.
    virtual void syncTempList(const QJsonObject& changed);


public:
    // The shared warning box (also the views' own: a template or mask not saved).
    static void warn(const QString& message);

private:
    RiZuDovezo* win;
    int comboFontSize = 33;
    // The last accepted "Re-detected" press (monotonic ms); the one editor keeps it for its life.
    qint64 lastReCheckMs = 0;
    bool reCheckPressed = false;

    ColorButton* button(int row, int width = kWidth);
    // The shared question box: true when answered yes (false without a box).
    static bool ask(const QString& question);
    // Every view's editing set and masks become copies of its running ones.
    void copyRunningToEditing();
    // picCamera and picDetect from the camera and detection choices, 0 where out of range.
    void pickRecordFolder();
    ComboBox* combo(const QFont& font, bool popupFont);
    void placeColumn();
    // Every row of the column `rows` rows' height (rowHeightFor).
    void fitRows(int rows);
    // After an NG action: a single camera shown, NG still latched, live source: show the next NG
    // camera; NG no longer latched: source -1.
    void followUp();
    void showNextNgCamera();
    // Shows template slot `slot` of the edited detection on the shown view.
    void showTemplate(int slot);
    // Previous (-1) or next (1) picture or template of the source shown.
    void stepPicture(int dir);
    // The record headers ("Detection %2 of camera %1") of the enabled detections of `cameras`
    // whose edited set has ROIs and whose template 0 is the built-in placeholder, one a line.
    QString detectionsWithoutTemplate(const bool (&cameras)[8]) const;
    // Re-cut of the current detection's permission, then the other cameras re-run and the
    // result evaluated anew (skip of one camera, re-check).
    void reCutAndReRun();
};
