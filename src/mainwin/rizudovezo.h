#pragma once
// The main window. It holds the running system: parameter sets, camera views, shared boxes
// and keypads, the I/O board link, the pages and the inspection cycle.
#include "mainwin/triggerset.h"

#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QRgb>
#include <QSharedPointer>
#include <QSqlQuery>
#include <QVector>
#include "core/outputword.h"

#include <QWidget>

class QSettings;
class QTimer;
class OperationLog;
class WarnBox;
class ChooseBox;
class NumberInput;
class NumCharInput;
class PasswordBox;
class DrawROIWidget;
class CammerWidget;
class ControlPort;
class SaveImageWorker;
class QLabel;
class QThread;
class ColorButton;
class FloatSlider;
class ModbusServer;
class VersionDownloadDialog;
struct _cameraInfo;

// The rights level of the operator, kept in RiZuDovezo::rightsLevel.
enum RightsLevel {
    Unlogged = 0,      // no password entered, or a wrong one
    PrimaryUser = 1,   // the user password
    AdvancedUser = 2,  // the factory code
};

// Values of RiZuDovezo::resultState and runState that the screens compare against.
constexpr int kNgLatched = 2;    // resultState: an NG result latched
constexpr int kAreaSetting = 3;  // resultState: area setting or alarm-image view
constexpr int kStopped = 3;      // runState: stopped

class RiZuDovezo : public QWidget {
    Q_OBJECT
public:
    explicit RiZuDovezo(QWidget* parent = nullptr);
    ~RiZuDovezo() override;

    // Opens PARAM.db of the program folder on the connection "dbIn" and points paramQuery at it.
    bool openParamDatabase();

    // ---- construction, rights and layout ----
    // The start-up's second half (rizudovezo_construct.cpp): run once by main right after the
    // window exists. The steps are numbered in the file; a service that joins the start-up adds
    // its step there. The plain constructor only gives the members their first values, which is
    // what tests of single behaviours build.
    void construct();
    // The labels of the bottom right corner, over the strip: version, system function and the
    // export status (two lines of room). Part of the construction; the gallery builds them alone.
    void buildCornerLabels();
    // The first detection a cycle evaluates after start-up, by system function, product
    // detection and mould side.
    static int startingDetection(int sysFunc, int isDetectProd, int moldSide);
    // Builds the camera views of the cameras in `cameras`, in order, at most 8; a camera that
    // does not open leaves no gap. Returns the cameras that opened (numCamera of them).
    QVector<_cameraInfo> buildCameraViews(const QVector<_cameraInfo>& cameras);
    // Writes what must survive a restart: the operation log closed, count.ini on disk, the
    // statistics of the day saved. Part of the flush before a reboot or power-off.
    void flushStores();
    // Waits until the counters of the last CountWrite, and the kept withholds as they stand, are
    // on disk (they share one writer thread); false after timeoutMs.
    static bool waitCountsWritten(int timeoutMs = 10000);
    // Tests: hold is run by that writer before each write (a slow disk).
    static void setCountWriteHold(void (*hold)());

    QThread* imageWorkerThread = nullptr;  // thread of the result-image writer; parent the window
    QSharedPointer<ModbusServer> modbusServer;  // the Modbus/TCP server, made by construct()
    QSqlDatabase paramDb;                  // connection "dbIn" on PARAM.db
    QDir alarmDirs[8][8][2];               // per camera and detection: [0] NG, [1] OK result folder
    QTimer* logoutTimer = nullptr;         // rights back to 0 after autoLogoutTime s without a press
    QTimer* drawHintTimer = nullptr;       // hides the editing hint over the camera views, 3000 ms
    QTimer* fpsTimer = nullptr;            // run LED and repaint, every 1000 ms
    ColorButton* helpButton = nullptr;
    // The corner labels (export status, mode, version) stand in the screen's bottom right corner
    // from this far above its foot; the side menu's rows end above them.
    static constexpr int kCornerLabelsRise = 150;
    QLabel* versionLabel = nullptr;        // "Ver:" and the version
    QLabel* modeLabel = nullptr;           // the system function
    QLabel* statusLabel = nullptr;         // export status; empty
    FloatSlider* zoomSlider = nullptr;     // zoom of a single camera view, 1.00 .. 5.00
    // Pages the commands check for being open; null until their screens exist.
    QWidget* helpWidget = nullptr;       // the help viewer (HelpWidget), full screen
    QWidget* hardwareWidget = nullptr;   // the hardware configuration viewer; no control opens it
    QWidget* changeCameraWidget = nullptr;
    QWidget* ioNameWidget = nullptr;
    QWidget* indexButton = nullptr;
    int zoomPivotX = 0, zoomPivotY = 0;    // image point under the last touch (the view writes it)
    int panLastX = 0, panLastY = 0;        // last pan position

    // Rights (rizudovezo_rights.cpp). 1 without asking while passwords are off; otherwise the
    // level, after running the password box when it is 0.
    int CheckPassword();
    bool CheckRoot();  // the factory level, asked for unless it is held
    // Whether the settings, the ROI editor, the camera order or the I/O names page is visible.
    bool pageOpen() const;
    // Area setting: resultState 3, the side menu (and with hideStrip the I/O strip) hidden, the
    // ROI editor opened on source (-1 the live frames, 4 the NG records). Nothing changes while
    // there is no editor to open.
    void enterArea(bool hideStrip, int source);
    virtual bool openEditor(int source);

    // Layout and zoom (rizudovezo_layout.cpp).
    struct Cell {
        int left, top, right, bottom;  // both ends included
    };
    // The rectangles of the n camera views for the shown camera (n: side by side) on a W x H
    // screen, and the cell size the views' scales are taken from. A view without a rectangle is
    // hidden. n = 1 fills the screen.
    static QVector<Cell> cameraCells(int W, int H, int n, int shown, int* cellW, int* cellH);
    // The part of the window the camera views take: the whole screen, or everything above the
    // status strip while it is shown (no lamp, name or date stands over a view's results).
    QRect viewRegion() const;
    // Gives every view the scales of a cw x ch cell: its texts and touches (per screen pixel) and
    // its picture (per image pixel).
    void setViewScales(int cw, int ch);
    void updateMScale(int x, int y);
    void showhideMscale();
    void showhideMscale(bool on);
    void showhideHelp(bool on);
    void showhideVersion(bool on);

public slots:
    void MScale(float s);
    void MScaleSetToMin();
    void ChangeCammer();
    // Lays the views out again when the part they may take changes: the editor's column opens,
    // closes or changes sides where that moves the views (see columnLeavesViews), or the status
    // strip is shown or hidden.
    void fitViews();
    // Where the views stand beside the open column: whenever it would stand over any shown view
    // (at every camera count, and over a camera shown alone), for what it covers of a picture is a
    // result the operator cannot see. They then stand in the part of the view region the column
    // leaves, whose left edge goes to *left and width to *width, in *columns columns: the count
    // whose cells lie nearest the shape of the camera's picture (one above the other for two views
    // on a 1024 x 768 screen without the strip, side by side above it; one for a view shown alone).
    // False when the views keep the whole view region.
    bool columnLeavesViews(int* left, int* width, int* columns = nullptr) const;
    // The views the layout shows: all of them side by side, or one alone.
    int shownViews() const;
    // The cells of n views in a part of the view region `width` wide and `height` high from
    // `left`, in `columns` columns, and their size.
    static QVector<Cell> cellsBeside(int left, int width, int height, int n, int columns, int* cellW, int* cellH);
    void SlotReturn();
    void SlotAdjustArea();
    void CheckArea(bool fromTrain);
    void CheckArea();
    void SlotShowAlarmImgae();
    void SlotHelp();
    void TimerLogout();
    void SlotDrawHint();
    void SlotFPS();
public:
    // ---- end of construction, rights and layout ----

    QSqlQuery paramQuery;              // statements of the parameter store, on "dbIn"
    int halfSelect = 1;                // pair of detections the next trigger addresses (1 left, 0 right)
    int editDetect = 0;                // detection shown in the ROI editor
    int currentDetect = 0;             // detection being evaluated
    int backlightOff = 0;              // 1 while the LCD backlight is off
    QTimer* backlightTimer = nullptr;  // backlight time-out
    QWidget* ioStatusWidget = nullptr; // I/O status strip
    int rightsLevel = Unlogged;        // a RightsLevel, written by the password box
    int productionCount = 0;
    int productionAlarm = 0;
    // Field the on-screen keypads type into. Guarded: a field may be deleted while it is still
    // the current editor (a password field stays current without focus).
    QPointer<QLineEdit> currentEditor;

    // ---- what the camera views read (rizudovezo_camview.cpp) ----
    CammerWidget* cameraWidgets[8] = {};     // camera views by camera index 0 .. numCamera - 1
    SaveImageWorker* imageWorker = nullptr;  // the result-image writer; lives in its own thread
    int resultState = 0;               // 0 idle, 1 OK shown, 2 NG latched, 3 area setting or alarm-image view
    bool latchRestored = false;        // the NG latch standing came back from kKeptLatchFile at start-up
    bool latchFromBoard = false;       // ... or from closing the board held withheld, no kept reason for it
    QWidget* paraWidget = nullptr;     // the settings dialog; null until it exists
    // Entry i is opaque grey i: the colour table of 8-bit frames, templates and masks.
    QVector<QRgb> grayColorTable = grayColors();
    static QVector<QRgb> grayColors();
    // Closes the databases and writes what is pending before a restart or power-off.
    virtual void FLushAll();

    // ---- what the camera views paint: cycle state, layout and zoom, editor tools ----
    int viewsBesideColumn = -1;         // left edge of the part the column leaves the views; -1: whole screen
    QRect viewsLaidIn;                  // the view region the views were last laid out in
    int shownCamera = 0;                // camera shown alone; numCamera while all are shown side by side
    int runState = 1;                   // 1 detecting, 3 stopped
    int displayPhase = 3;               // 1 a delay is counting, 2 evaluated, 3 idle
    int reCheckMode = 0;                // an automatic re-check is pending or running
    int reCheckCounts[8] = {};          // re-checks left per detection (pair position in functions 1 and 2)
    QTimer* showTimer = nullptr;        // the 2000 ms result display; running while a result is shown
    QTimer* detectTimers[8] = {};       // per detection the repeating 100 ms delay timer
    float detectCountdown[8] = {};      // per detection the remaining delay, seconds
    int drawTool = 0;                   // ROI editor tool: 0 none, 1 rectangle, 2 polygon, 4 ring
    bool polygonPending = false;        // the polygon tool draws free hand
    bool copyAreaMode = false;          // ROI editor: a tap copies the selected ROI there
    int pixelValue = 0;                 // RGB of the image pixel under the last touch
    double viewOffsetX = 0;             // pan of the zoomed single view, screen pixels
    double viewOffsetY = 0;
    double viewScale = 1.0;             // zoom, 1.0 none
    int doorTriggerFlag = 0;            // 1 while a detection started by the safety door runs
    DrawROIWidget* drawRoiWidget = nullptr;  // the ROI editor screen
    // ---- end of what the camera views paint ----
    // The update download dialog the version page opened (a child of this window while it lives).
    VersionDownloadDialog* versionDialog = nullptr;

public slots:
    void Run();             // one pass of the inspection cycle
    void SlotSystemPara();  // opens the settings with a fresh edit copy
    void TimerLCD();        // backlight time-out

    // ---- production counters and operation log (rizudovezo_counters.cpp, rizudovezo_record.cpp) ----
public:
    // The construction's share of them: the workspace folder and countSettings, the "dbRecord"
    // connection, the archive folder, time.txt and the first day check, checkDateTimer
    // started, the counters read back. Called once by the construction; RECORD.db must exist.
    void InitCountAndRecord();
    // Whether RECORD.db opens as the operation log: a database that passes its quick check and
    // holds the log's table. False with why (for the log) otherwise.
    static bool recordDatabaseWhole(QString* why);
    // RECORD.db is no whole log and cannot be set aside (why): the rows of the run go to
    // RECORD.db.kept beside it (a whole one is written on, anything else there is set aside and
    // the empty log laid). Returns the row that tells the operator, which says whether the rows
    // are kept at all.
    static QString keepRecordBeside(const QString& why);
    // Rows an earlier run kept in RECORD.db.kept go back to RECORD.db: the kept log takes the
    // place of a missing RECORD.db, or its rows are appended to a whole one. Returns the row that
    // says so, empty when nothing went back. The rows go to RECORD.db afterwards.
    static QString takeBackKeptRecord();
    // The file the day's rows go to: "RECORD.db", or "RECORD.db.kept" (keepRecordBeside).
    static QString recordFile();

    QSettings* countSettings = nullptr;  // ./cnt_net/workspace/count.ini; parent the application
    // Connection "dbRecord" on RECORD.db, the log of the day, for its readers (the log page, the
    // HTTP API): the rows are written by the operation log's own thread (mainwin/operationlog.h).
    QSqlDatabase recordDb;
    QDir recordDir;                      // ./RECORD: one archive file per past day, <yyyy-MM-dd>.db
    QTimer* checkDateTimer = nullptr;    // SlotCheckDate every 60000 ms
    // The day RECORD.db holds (kept in time.txt), as the writer's thread has it.
    QString recordDay() const;
    // Waits until the rows handed over so far are written; false after timeoutMs (rows wait).
    bool waitRecordsWritten(int timeoutMs = 10000);
    OperationLog* recordLog = nullptr;   // the rows' writer (its thread); the window's own

public slots:
    // Appends one row to the operation log; type is the kind ("info", "operate", "run", "set",
    // "API"). Virtual: tests record the rows instead.
    virtual void InsertRecord(const QString& remarks, const QString& type);
    void InsertRecord(const QString& remarks);  // a row with an empty kind
    void CountRead();    // counters from count.ini (missing or bad entries read as 0)
    // Counters to count.ini. The values are taken now; the file is written by a thread of its
    // own (a synced write can hold a busy disk for hundreds of milliseconds, and the cycle, the
    // HTTP and Modbus handlers share this thread), the latest values first when writes pile up.
    void CountWrite();
    void ClearRecord();   // deletes every row of the current day
    void SlotCheckDate(); // closes the day when the date has changed: archive, fresh RECORD.db
public:
    // One statistics record for the evaluated detection currentDetect (sendRecord).
    void AddStatistics();
signals:
    void sendRecord(int detectIndex, int hour, QList<bool> cameraOk, bool lastOfCycle);
    // ---- end of production counters and operation log ----

    // ---- inspection cycle ----
    // The cycle runs in the GUI thread: Run (rizudovezo_cycle.cpp) reads the input edges, pulls
    // frames and scans the triggers; TimerUp and RunAlgorithm run a detection on every camera
    // (rizudovezo_cycle_detect.cpp); CheckNG turns the results into outputs, the NG latch, counts and
    // result images (rizudovezo_outputs.cpp); start, stop, camera loss and the flush are in
    // rizudovezo_cycle_control.cpp. Input indexes run 0..8: the ninth is the eighth input terminal.
public:
    static constexpr int kInputs = 9;
    struct stru_outputInfo {
        int output = 0;  // output index
        int value = 0;   // 1 active, 0 inactive
    };

    // Creates the cycle's timers and connects them (precise timers, none started): the plain
    // constructor calls it; the construction calls it again once the board link exists, which
    // then connects the link's output changes to the next pass.
    void InitCycle();
    // Input i active now (latched input word after its polarity), kept in inputTriggered[i].
    int CheckInput(int i);
    void RunAlgorithm(int camera, int detect);
    void addSaveImage(int camera);
    void mulitOutputInit();
    void LostCamera();
    bool CameraCheck();
    void CameraSetSpeed();
    // What the pulse handlers and CheckNG share: output o of detection d in the multi-detection
    // function (the last detection always on the eighth output terminal).
    static int multiOutput(int d);

    // What may allow mould closing (output 0), allow ejection (output 1) or end the alarm
    // (output 2). Every such write goes through releaseWhenEarned.
    enum class Earned {
        JudgedOk,          // an OK of CheckNG (also the editor's skip and re-check, the automatic skip)
        PulseEnd,          // the end of an output pulse that a result started
        CycleStart,        // a cycle start where the product detection never withholds the ejector
        Start,             // detection started: by the operator, at start-up, after a template capture
        Stop,              // the operator's stop: the outputs' stop state
        LimitConfirmed,    // the production limit's box confirmed
        TemplatesChecked,  // the operator has seen the templates a capture took (BackTrain)
        AlarmSilenced,     // the operator turned to a latched NG's templates: the alarm output ends
        DoorOpened,        // the safety door opened: the operator is at the mould, the alarm output ends
    };
    // The one place outputs 0-2 are released, and only when earned: an OK judged on frames taken
    // while every camera of the detection was connected, outside a capture, not stopped, no
    // latch, no limit box open (the operator's commands within the same bounds). `level` is the
    // releasing level (1 for the OK pulses on output 1). Returns whether it released; a refused
    // release leaves the output as it is. Outputs above 2 are set as asked. Every write of
    // outputs 0-2 outside it only withholds; rizudovezo_outputs.cpp lists them all.
    bool releaseWhenEarned(int n, Earned why, int level = 0);

    // Whether an NG of detection position pos judged now latches (not a pulse signal, no re-check
    // left, not latched already, not during a template check).
    bool ngLatchesNow(int pos) const;

    // The NG latch survives a restart in a small file of the program folder (kKeptLatchFile):
    // which detection, which cameras. The latch's cut is published first, then the file is
    // written off the GUI thread; it goes after the latch's end (an OK, the operator's start) is
    // published.
    static const char* const kKeptLatchFile;
    static constexpr int kRowLatchRestored = 870;  // "NG alarm kept through a restart: %1"
    static constexpr int kRowLatchFromBoard = 954;  // "Mould closing was withheld when the program ended...: %1"
    // Keeps the latch of detection d on `cameras` (bit k: camera k NG); nothing is written when
    // the file holds that already.
    void keepLatch(int d, uint cameras);
    void dropKeptLatch();
    // Start-up: what was kept comes back before the board hears a word: a kept latch latched
    // (mould cut, alarm, the NG page) with its operation-log row, an NG that waited for its
    // re-check waiting again, the production limit with its box. Nothing happens without the
    // file. True when a latch came back.
    bool restoreKeptLatch();
    // How the run before ended (previousEnd), then this run's own mark written.
    void readPreviousEnd();
    // Latches detection d on `cameras` as it stood before the restart: their NG page, the
    // latch's outputs, `row` in the operation log.
    void latchAtStart(int d, uint cameras, const QMap<int, QString>& pictures, const QString& row);

    // ---- what withholds the outputs (rizudovezo_keptlatch.cpp) ----
    // Every output is active while a reason holds it (core/outputword.h); the link derives the
    // word from the reasons. Those a power cut must not end are kept in kKeptLatchFile with the
    // latch, written once their cut is published: the latch, an NG waiting for its re-check, the
    // production limit, a stop that cuts the mould, templates not yet checked.
    struct KeptWithholds {
        int reCheckDetect = -1;   // the detection whose NG waits for its re-check (-1: none)
        uint reCheckCameras = 0;  // its NG cameras
        int reCheckLeft = 0;      // re-checks still to run
        bool limit = false;       // the production limit reached, its box not yet confirmed
        bool stop = false;        // stopped with "stop cuts the mould"
        bool check = false;       // captured templates not yet checked by the operator
        boardout::Outputs cycleOutputs = 0;  // what the cycle under way withholds to its verdicts
        uint cycleDetects = 0;               // bit d: detection d under way
    };
    KeptWithholds kept;
    // The outputs a latched NG of detection d holds: mould closing, the alarm, the product's
    // ejection, the multi-detection output.
    boardout::Outputs latchOutputs(int d) const;
    // The outputs an NG of detection d waiting for its re-check holds.
    boardout::Outputs reCheckOutputs(int d) const;
    // Whether an NG of detection position pos judged now waits for an automatic re-check.
    bool ngWaitsForReCheck(int pos) const;
    // Each setter sets its reason on the link, which publishes the word at once, then hands what
    // must survive a power cut to the kept file's writer.
    void setReCheckWait(int d, uint cameras, int left);
    void endReCheckWait();
    void setProductionLimit(bool reached);
    void setStopCut(bool on);
    void setTemplateCheck(bool on);
    void setCameraLost(bool lost);
    // What a detection of the running function withholds until its own verdict, in the order a
    // cycle judges them; whether its NG latches (the one place: CheckNG asks it too).
    boardout::Detections detections() const;
    bool ngLatchesInMode(int d) const;
    // The cycle under way: the outputs its own levels withhold whose detections are still to be
    // judged (where outputs are pulses, the detections whose delay runs), and those detections.
    struct CycleUnderWay {
        boardout::Outputs outputs = 0;
        uint detects = 0;
    };
    CycleUnderWay cycleUnderWay() const;
    // Keeps the cycle under way as it stands now, when that changed (after its word is out): at a
    // dispatch, a verdict, every change of the published word. Until the start has decided on
    // what the run before kept, that stays as it was read, and this run's cycle is kept beside it.
    void keepCycleUnderWay();
    // The start-up, before the board hears a word: a cycle may have been under way when the
    // program ended (its trigger read, its cuts on the board, no verdict). Until a pass has read
    // the board's inputs, the start withholds every output a detection withholds. That pass takes a
    // stage still on as an edge, whose cycle holds its own cuts to its verdict, or finds none.
    void holdUntilInputsRead();
    bool startHold = false;  // from holdUntilInputsRead() until a pass has read the board's inputs
    qint64 startInputsReadMs = -1;  // external triggering: when a pass first found the inputs read
    uint dispatchedSinceStart = 0;  // bit d: detection d dispatched since the start
    // Multi-detection: the detections a start left pending behind its latch (bit d), each judged
    // after the latch's release, as its stage would judge it, until dispatched: their outputs
    // wait for those verdicts, not for a stage the machine, standing, may never give again.
    uint pendingBehindLatch = 0;
    // A stage the machine signalled while a detection the appliance started itself counted (its
    // edge kept), overtaken by that detection's latch: its detections (bit d) wait behind the
    // latch, and the outputs they withhold (stageHeld) are held until their own verdicts. Until
    // the latch's own chain is over they are apart from pendingBehindLatch: a verdict of that chain
    // is not the stage's, and frees none of them.
    uint stageBehindLatch = 0;
    boardout::Outputs stageHeld = 0;
    bool keepStageBehindLatch(int y);  // false: no stage of its own, the latch takes the edge
    // Kept with the latch (kKeptLatchFile) and brought back behind the restored latch: held again,
    // judged after the release as without a restart.
    void restoreStageBehindLatch();
    // What the machine's stages not yet taken withhold (behind a latch, or their signal kept for a
    // pass free to scan it): freed only by their own detections' verdicts, never by another's.
    boardout::Outputs heldForStages() const;
    // Multi-detection: what the trigger of detection k withholds (its group's cut mode).
    boardout::Outputs triggerCuts(int k) const;
    // What the machine's stage on input y withholds at its signal: the cuts of the cycle or of the
    // detection it starts. A stage kept while the appliance's own detection counts withholds them
    // as it is kept (keptCut, bit y: the edge on input y waited for a pass free to scan it), not
    // only once the scan takes it.
    boardout::Outputs stageCuts(int y) const;
    uint keptCut = 0;
    uint underWayBeforeStart = 0;  // bit d: detection d was under way when the run before ended
    void judgePendingBehindLatch();
    // From the start (its hold, or a kept cycle brought back) until it has decided on what the run
    // before left: what the run before kept is not rewritten meanwhile (keepCycleUnderWay).
    bool startUndecided = false;
    CycleUnderWay undecidedCycle;  // a cycle this run started meanwhile, kept beside the run before's
    // When the start's hold ends: what the board held from the run before (or, when it said
    // nothing before the start spoke, everything it may have held), what a cycle kept under way
    // withheld, that no kept reason explains and no stage still on judges again, is held to the
    // verdicts of its own detections: the first of them latches on every camera (boardout::
    // decideStart).
    void latchWhatTheBoardHeld();
    // Applies a start's decision: its holds and pending detections, then its latch (or NG pulse)
    // with `row` in the operation log; `viewRow` is what the views show of it (0: the latch's).
    void applyStartDecision(const boardout::StartDecision& d, const QString& row, int viewRow);
    // An NG of detection d signalled as its mode signals one that never latches.
    void pulseNgAtStart(int d, const QString& row);
    // What the start could not read whole (a kept file): its name and why; empty: none.
    QString startDoubtFile;
    QString startDoubtWhy;
    // How the run before ended (core/runmark.h), read before this run marks its own; why its mark
    // did not read, where it did not.
    boardout::PreviousEnd previousEnd = boardout::PreviousEnd::Clean;
    QString previousEndWhy;
    int latchDoubtRow = 0;  // the view row of a latch a doubt made (0: none)
    bool pulsedAtStart = false;  // the start signalled an NG for a cycle the run before left unjudged
    uint allCameras() const;
    // The outputs a cycle started by input y withholds until its verdict (mould closing, and the
    // ejection when a product detection is pending): none where outputs are pulses.
    boardout::Outputs startCuts(int y, bool productPending) const;
    // The latch's alarm silenced by the operator: the latch holds its cuts only.
    void silenceLatchAlarm();
    // Publishes the word derived from the reasons as they stand (after a polarity change).
    void publishOutputs();
    // The production limit's box confirmed: the count starts again, the limit's cut and alarm end.
    void confirmProductionLimit();
    // Hands the file as the latch and `kept` say to the writer thread; removed when nothing is
    // kept. keptWritten hears each write of it: one that failed is told to the operator (a box
    // and an operation-log row) and tried again.
    void writeKept();
    void keptWritten(const QString& path, bool ok, bool removal, const QString& why);
    // The operation log's writer: the day closed (the readers' connection follows the file), rows
    // that cannot be written now or a row refused (told in the shared box), rows written again.
    void recordDayChanged(const QString& day, const QString& file);
    void recordTrouble(const QString& why, int waiting, int refused);
    void recordWritesAgain(int written);
    // Before a change of day reaches the writer, the readers' connection lets the file go (the
    // day's log is archived only when no connection has it open); it opens again when the
    // writer has closed the day or kept it.
    void letRecordGoForDay(const QString& day);
    void recordDayKept(const QString& day);
    QString recordReaderDay;  // the day of the file the readers' connection has open
    bool recordTroubleTold = false;
    bool recordRefusedTold = false;
    // count.ini's writes: one that failed is told to the operator (the shared box and an
    // operation-log row, once until a write succeeds) and the counts as they stand then are
    // written again every countRetryMs until they are on the disk.
    void countsWritten(const QString& path, bool ok, bool removal, const QString& why);
    bool countsUnwritten = false;
    QTimer* countRetryTimer = nullptr;
    static int countRetryMs;  // 5000
    bool keptUnwritten = false;  // the kept reasons are not on the disk as they stand
    QTimer* keptRetryTimer = nullptr;

    // What the engine judged while the operator checked the templates of a capture (CheckNG
    // judges nothing then): per camera and detection 0 none, 1 OK, 2 NG, the latest judgement.
    int checkVerdicts[8][8] = {};
    // The detection whose NG the check's end latches (-1: none) and its NG cameras.
    int checkNgDetect(uint* cameras) const;
    // The check's end: its NG comes back on its cameras and latches (true); the verdicts are
    // cleared either way.
    bool latchCheckNg();

    // The I/O board has been silent for a while (true) or answers again (false): said once on
    // the status strip, in the log and in the operation log.
    void boardLinkChanged(bool silent);
    static constexpr int kRowBoardSilent = 871;  // "I/O board not answering"
    // The I/O board has kept other outputs than wanted for a while (true) or holds the wanted
    // word again (false): said as a silence is.
    void boardRefusalChanged(bool refuses);

    // Seam of the engine: judges detection d of camera k (HomoTransShape, ShapeMatch, Run on the
    // view's engine), which sets the view's allOk and roiOk. Tests script the results.
    virtual void EvaluateCamera(int camera, int detect);

    uint pendingCameras[8] = {};        // per detection (pair position), bit k = camera k not yet evaluated
    bool cycleFreshFlags[8] = {};       // per camera, set at a cycle start, cleared by its evaluation
    bool cycleOutputFlags[8] = {};
    int detectArmed[8] = {};            // per detection, 1 from a cycle start
    int cycleReCheckDelay = 0;          // re-check delay of the running cycle, tenths
    int cyclePeriod = 0;                // between the last two cycle starts, tenths
    int lastCycleStart = 0;             // cycle clock of the last cycle start
    int triggerSource = 0;              // 0 normal trigger, 1 template re-capture, 2 manual trigger
    bool alarmHandled = false;
    bool anyCameraNG = false;
    bool camerasOk = true;              // false while a camera is lost
    bool inputTriggered[kInputs] = {};  // confirmed trigger edge waiting for the trigger scan
    int pendingTrigInput = -1;
    int chainTrigInput = -1;
    int forcedDetect = -1;
    // Bit d: detection d's delay was started by the appliance itself, not by the machine's
    // signal (judged behind a released latch, forced after a release, chained on one of those or
    // on a re-check's OK), or started late by an edge of the machine's that waited for one of
    // those. While only such delays count, the machine's edges wait (edgesWait) for the first pass
    // free to scan them.
    uint selfStarted = 0;
    bool edgesWait = false;
    bool chainSelfStarted = false;   // the chain waiting for the scan follows such a detection
    bool judgingSelfStarted = false; // the detection being judged was started so
    int manualDetect = 8;               // gDNum = none (InitCycle sets it)
    int multiDetect = 1;
    int shieldCount = 0;
    int shownDetect = 0;
    bool roiNgOutputs[4] = {};
    bool cycleCameraNG[8] = {};
    int delayedCutPending = 0;
    int delayedCutOutput = -1;
    QList<stru_outputInfo> outputQueue;
    cycle::TriggerSet cTrigImage;       // the frames of the external trigger being gathered
    int lastDelay = 0;                  // delay of the detection armed last, tenths
    bool saveTestImages = false;        // every run's raw frame into ./originalimage
    bool areaCheckQueued = false;       // the area check after a template re-capture waits for the pass to end

    QTimer* runTimer = nullptr;
    QTimer* confirmTimers[kInputs] = {};
    QTimer* reInspectTimer = nullptr;
    QTimer* reCheckTimer = nullptr;
    QTimer* outNGTimer = nullptr;
    QTimer* notAllowCloseTimer = nullptr;
    QTimer* notAllowThimbleTimer = nullptr;
    QTimer* sysFunc4OutputTimer = nullptr;
    QTimer* releaseTimer = nullptr;
    QTimer* outputQueueTimer = nullptr;
    QTimer* clearNGTimer = nullptr;

public slots:
    void TimerUp(int value);
    void TimerUp0();
    void TimerUp1();
    void TimerUp2();
    void TimerUp3();
    void TimerUp4();
    void TimerUp5();
    void TimerUp6();
    void TimerUp7();
    void CheckNG(bool isClearNG);
    void TimerShow();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerSysFunc4Output();
    void ReCheck();
    void SlotClearNGAlarm();
    void StartDetect();
    void SetStopDetect();
    void StopDetect();
    void SlotStartStop();
    void ResetRun();
private:
    void scanTriggers();  // step 12 of a pass that is not busy
    void applyMouldCut(int y);
    void doorDetection();
    void reInspectTimeout();
    void runOutputQueue();
    void endOfPass();
    // Ends the start's hold once a pass has read the board's inputs and no edge of them waits for
    // its confirmation; the pass publishes the word with its own cuts.
    void endStartHold();
    void queueAreaCheck();
    void connectCycleToBoard();
    void markCycleStart();  // cyclePeriod from the last cycle start to now; now is the last
    // Detection starts for the cameras in `cameras` (StartDetect: all of them): what another
    // camera judged in the running cycle stays, and so do the outputs it withheld.
    void startDetection(uint cameras);
    void resetRunOf(uint cameras);
    // The latch of an NG judged now (CheckNG), or of one kept through a restart; `row` is the
    // operation-log text.
    void latchNg(const bool camNg[8], const QString& row);
    QString alarmText(const bool camNg[8]) const;  // the latch's row: the NG cameras, "Alarm"
    // The models of detection `detect` of every camera built again from its templates (-1: every
    // enabled detection).
    void retrainModels(int detect);
    uint capturedCameras = 0;  // cameras whose templates the running capture took
    int keptLatchDetect = -1;  // what kKeptLatchFile holds (-1: no file)
    uint keptLatchCameras = 0;
    QString keptPictures[8];   // per camera of the kept latch: the result picture it was judged on
    ControlPort* boardLink = nullptr;  // the link whose output changes re-arm the pass
    // ---- end of inspection cycle ----

    // ---- side menu, status strip, export paths and status notices ----
    // (indexbutton.cpp, iostatus.cpp, rizudovezo_export.cpp)
public:
    // One data category the settings' export offers: its shown name and the path it copies.
    struct stru_pathMap {
        QString name;
        QString path;
    };
    QList<stru_pathMap> exportPaths;  // in the order the export offers them
    QString exportAllName;            // the all-files category, outside the table
    QString exportAllPath;
    // Fills the export path table (the construction's last step).
    void InitExportPaths();
    // The names of the table, in table order (without the all-files name).
    QStringList getPathContext() const;
    // The paths of the named categories in the given order; only "./*" when the all-files name is
    // among them. A name without an entry adds nothing.
    QStringList getExportPathByContext(const QStringList& names) const;
    // The export status text of a statistics export that has written done of total days.
    static QString exportProgressText(int total, int done);
    // Connects the archive's disk notices and the export status texts (construction).
    void connectStatusNotices();
    // Shows row on the start/stop button of the side menu (127 while detecting, 136 stopped).
    void setStartStopRow(int row);

public slots:
    void SlotMuliManualTrig();
    void SlotExportDataStart();
    void SlotExportDataFinish();
    void SlotExportProgress(int total, int done);
    void SlotDiskStateChange(bool present);
    // ---- end of side menu, status strip, export paths and status notices ----

    // ---- NG acknowledgement, re-check and re-training (rizudovezo_ngack.cpp) ----
public slots:
    void BackTrain();        // leaves template training for detection
    void SlotReTrain();      // "Resample": new templates from the next frames
    void SlotManualTrig(int detect);
    void SlotManualTrig0();  // "Pro snapshot"
    void SlotManualTrig1();  // "Mold snapshot"
public:
    // The cycle's hand-offs to the ROI editor, run from the event loop after the pass: a
    // question or password box of the editor never holds a pass open, and passes never nest.
    void queueEditorSkip();     // DrawROIWidget::notCheckcur
    void queueEditorReCheck();  // a click of DrawROIWidget::reCheckButton
    // ---- end of NG acknowledgement ----

    // ---- what a detection is judged on (rizudovezo_judgement.cpp) ----
public:
    // How long a detection whose delay is over waits for every camera's frame, and how often it
    // looks meanwhile, in ms.
    static constexpr int kFrameWaitMs = 1000;
    static constexpr int kFrameWaitTickMs = 10;
    // Why camera k cannot judge detection d now, in the operator's language, empty when it can:
    // the view's set-up (CammerWidget::setupFaultWhy), the camera connected, and a frame of it that
    // came in at or after moment. The one question asked before the engine runs.
    QString notJudgeableWhy(int k, int d, qint64 moment, int* area = nullptr);
    // Seam of the cameras: camera k has delivered a frame at or after moment (Clock::monotonicMs),
    // pulling what came since the last pull. Tests script their frames.
    virtual bool cameraFrameSince(int k, qint64 moment);
    // Camera k does not judge detection d: NG, why on its view, in the log and in a "run" row.
    void refuseCamera(int k, int d, const QString& why, int area = -1);
    // The detections every camera cannot judge as set up: a row each and one box (start-up).
    void reportSetupFaults();
    // The moment the frames of the run in progress must have come in at or after; -1 outside a
    // run of TimerUp (a re-check then needs a frame newer than the one judged last).
    qint64 runFrameMoment = -1;
    // Under external triggering, since when the frames of the last cycle count (when the set of
    // frames that started it opened): a camera whose newest frame is older missed its trigger. -1
    // before the first cycle.
    qint64 triggerSetMoment() const { return externalSetMoment; }
private:
    // Whether detection d (a delay timer's index), whose delay is over, may run now: every camera
    // delivered a frame since it became due, or kFrameWaitMs have passed. Otherwise its timer
    // looks again every kFrameWaitTickMs and false comes back. waited: this is such a look.
    bool framesDue(int d, bool& waited);
    bool awaitingFrames(int d) const;
    // When a detection due now became due: the start of the pass it runs in, the first frame of
    // an external-trigger set, or now.
    qint64 dueMoment(qint64 now) const;
    // Waits (up to kFrameWaitMs) for a frame of camera k newer than the one it judged last.
    bool newerFrame(int k);
    qint64 frameMoment[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // per delay timer: when it became due
    int frameWaitDoor[8] = {};       // doorTriggerFlag of a run that waits for frames
    bool manualCutsPending[8] = {};  // a manual run that waits: its NG cuts come with its result
    // A manual run is becoming due: its frames are those taken for it, never an external set's.
    bool manualRunDue = false;
    qint64 passStartMs = -1;         // Clock::monotonicMs at the start of the pass running, -1 outside
    qint64 externalSetMoment = -1;   // external triggering: since when the running cycle's frames count
    qint64 takenSetMoment = -1;      // when the set of frames taken in this pass opened, -1 none
    void manualNgCuts(int n);        // the cuts of a manual run that latched an NG
    // ---- end of what a detection is judged on ----

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Where no view stands (under the status strip, between its lamps and texts) the window is
    // dark, as the pictures around it.
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Shared boxes and keypads, created by the main window and never deleted.
extern WarnBox* gpWarnBox;
extern ChooseBox* gpChooseBox;
extern NumberInput* gpNumPad;
extern NumCharInput* gpNumCharPad;
extern PasswordBox* gpPasswordBox;
extern WarnBox* gpLostCameraWarnBox;
extern WarnBox* gpProductAlarmWarnBox;
