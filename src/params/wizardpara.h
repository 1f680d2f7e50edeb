#pragma once
// The system parameter set: every machine-wide setting of the appliance as plain public fields.
// Every subsystem reads the live set through gpWPara; the settings dialog edits gpWParaBak and
// copies it back over the live one on confirmation.
//
// Two sets are compared member by member (operator==): the settings find their changes that way.
// The numbers and arrays compare by value, the settings password as a NUL-terminated text, the
// other texts by value; what the running program fills in for itself (the group folder, the
// contents of ./config.json, the CPU identity) is no setting and left out.
//
// Layout: no base class, no virtual members; copying is plain memberwise assignment. The bytes
// between fields and after the last one are zero in every instance (the constructors clear them),
// so tests may still take two copies of one set as equal byte for byte.
#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <type_traits>

class QSqlQuery;

class WizardPara {
public:
    // ---- camera image settings, per camera c = 0..7 ----
    int exposeTime[8] = {};      // exposure
    int adjustPlus[8] = {};      // gain
    int sharp[8] = {};           // sharpness
    int contrast[8] = {};
    int gamma[8] = {};
    int saturation[8] = {};
    int noise3D[8] = {};         // 3D noise reduction level, 0..8
    int noise2D[8] = {};         // 2D noise reduction on/off

    // ---- detections and I/O ----
    int trigInDelay[9] = {};     // per detection: trigger to inspection, tenths; [8] unused
    int trigInput[9] = {};       // per detection: 0-based input bit, -1 none, 255 either of two
    int spareIO[9] = {};
    int inInitState[9] = {};     // per input: non-zero = active when its bit is 0
    int outInitState[9] = {};    // per output: non-zero inverts the output bit (close contact)
    int isSemiAuto = 0;
    int isDetectEnabled[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    int stopClampWhenStop = 0;
    int motionCorrect = 0;       // positioning of the ROIs: -1 off, 0 on
    int cutEjectorWhenClamp = 0;
    int isPswUsed = 0;           // settings are password protected
    int isTempAutoUpdate = 0;    // re-capture the template after an OK cycle
    int isDetectProd = 0;        // product detection (multi-detection: the 1st detection) enabled
    int spare1 = 0;
    int tempNum = 0;             // template slots per camera and detection, 1..100
    int picNumNG = 0;            // NG images kept per result folder
    int picNumOK = 0;            // OK images kept per result folder
    int screenOffTime = 0;       // seconds without a touch before the backlight goes off, 0 never
    int cameraSpeed = 0;
    int amplify = 0;             // 0..4, grey template training
    int autoLogoutTime = 0;
    int reCheckNum[2] = {};      // [1] automatic re-detection count; [0] never set
    int reCheckDelay = 0;        // tenths
    int ejectorPulse = 0;        // tenths
    int clampPulse = 0;          // tenths
    int out4Pulse = 0;           // tenths
    int iTime = 0;
    int shakeEraseTime = 0;      // input confirmation delay, tenths
    int reInspectDelay = 0;      // tenths
    int filterSize = 0;          // default morphology kernel of defect ROIs
    int defectArea = 0;          // default area limit of defect ROIs
    int colorAreaMin = 0;        // colour-spot ROIs
    int colorAreaMax = 1000;
    int accuracy = 5;            // shape positioning model, 0..10
    int zoomLayers = 5;          // shape positioning model, 0..10
    int noEjectorCtrlProd = 0;
    int ejectorPulseOnProdNg = 0;
    int moldNgClosePulse = 0;
    int in4Use = 0;              // input 4: 0 reserved, 1 open, 2 safety, 3 back
    int cutClampAfterMoldOk = 0;
    int cutEjectorAfterProdOk = 0;
    int okNgPulse = 0;
    int cutEjectorOnProdAlarm = 0;
    int cutClampOnMoldAlarm = 0;
    int moldNgTimedRelease = 0;
    int noDetectRelease = 0;
    int prodNgNoEjector = 0;
    int inputResetReCheck = 0;
    int noAlarmSound = 0;        // output 2 never switched on
    int noEjectorWhenStop = 0;
    int resampleNoCut = 1;
    int stopCutOut4 = 0;
    int prodAlarmOut5 = 0;
    int moldAlarmOut4 = 0;
    int pswNoCheck = 0;          // skipping a mould asks for nocheckPassword
    int pswAddTemp = 0;
    int pswStopDetect = 0;
    int doorClearAlarm = 0;

    // ---- ROI types offered and editor options ----
    int isDefectAlg = 0;
    int isSpotAlg = 0;
    int isIgnoreAlg = 0;
    int isLocateAlg = 0;
    int showAllParam = 0;        // defect ROIs use their own filter size and area
    int doorTrigDetect = 0;
    int spare2 = 0;
    int useStatistics = 0;
    int out4Use = 0;             // output 4: 0 reserved, 1 clamp, 2 ejector, 3 alarm
    int maxOffset = 0;           // positioning search offset, 1..8255
    int spare3 = 0;
    int ngTemplate[8] = {};      // per detection: the template is an NG image
    int showRoiRealtime = 0;
    int useLog = 0;
    int spare4 = 0;
    int matchBrightness = 0;
    int angleCorrect = 0;        // image alignment before the evaluation
    int freezeAfterAlarm = 0;
    int addAllCamTemp = 0;
    int sampleSeparately = 0;
    int prodNgDoorSkip = 0;
    int shieldPin = 0;           // ejector triggers ignored, 0..100
    int cameraDisconnect = 0;    // show the lost-camera box
    int okMoldNum = 0;           // mould detections until the production limit alarm
    int continueArea = 0;
    int rectToQuad = 0;
    int continueCopyArea = 0;
    int imageZoom = 0;
    int polygonOpenStart = 0;
    int skipOkCamReCheck = 0;
    int comIndex = 0;            // I/O board device /dev/ttyS<comIndex>
    int isColor = 0;
    int isColors[8] = {};        // per camera: colour camera
    int isGrayHue = 0;           // colour cameras work on grey
    int noLensOpt = 0;
    int minSpot = 0;
    int showSnapshot = 0;
    int showFactoryParam = 0;
    int separateSignal = 0;

    // ---- system function ----
    int sysFunc = 0;             // in force: 0 standard, 1 two-colour, 2 turntable, 3 multi-detection
    int sysFuncNew = 0;          // chosen in the settings, in force after the next start
    int moldSide = 0;            // 0 left, 1 right, 2 or 3 both
    int preCut = 0;              // tenths
    int autoWDR = 0;
    int isBlackArea = 0;
    int isWhiteArea = 0;
    int isWhiteNum = 0;
    int isBlackNum = 0;
    int isColorSpot = 0;
    int isSimilarity = 0;
    int rotateAngle = 0;         // positioning search rotation, 0..180 degrees
    int reserved = 0;            // scratch value of the reserved stored positions

    // ---- passwords ----
    char password[100] = {};     // settings password, 8-bit text, NUL-terminated
    QString nocheckPassword = QStringLiteral("3851");
    QString alarmPassword = QStringLiteral("3851");

    // ---- USB image archive ----
    int days = 31;
    int lostUpanAlarm = 0;
    int useDiskSaveImage = 0;
    int ngShowSwitch = 0;
    int spare5 = 0;

    // ---- multi-detection function ----
    int detectNum = 2;           // 2..8
    int detectTrigGroup[8] = {}; // per detection: trigger group, -1 = not in use
    int trigGroupInput[8] = {};  // per trigger group: index into TriginNo
    int trigGroupCutMode[8] = {};
    int detectTrigGroupUsed[8] = {};
    int spare6 = 0;
    int inFunc[8] = {};          // per input terminal: index into gInName
    int outFunc[8] = {};         // per output terminal: index into gOutName
    int detectSlotNum = 0;       // detection slots the cycle walks
    int isSequential = 0;
    int externalTrig = 0;        // cameras use their hardware trigger
    int spareA[16] = {};
    int spareB[16] = {};
    int hMirror[8] = {};
    int vMirror[8] = {};

    // ---- active parameter group ----
    QString groupName = QStringLiteral("default");
    QDir paraGroupDir = QDir(QString());
    int groupIndex = 0;          // index into the group list, -1 none
    int spare7 = 0;

    // ---- CPU identity and LCD support ----
    QJsonObject configJson;      // contents of ./config.json
    QString cpuVendor;
    QString cpuModelName;
    QString cpuProductLine;
    QString cpuSeries;
    QString cpuGeneration;
    int cpuGenerationNum = 0;

    // ---- what the load could not take whole: no setting, neither compared nor stored ----
    // The first numeric sysparam row that does not read whole (a field that is not a number, more
    // numbers than the row holds, or fewer than reach a value a judgement reads), or the first
    // value a judgement reads that lies outside what the settings pages set (a switch outside 0
    // and 1). While one stands no detection of any camera is judged; a save of the settings, which
    // writes every row whole from what the pages showed, ends it.
    struct StoredFault {
        int kind;      // StoredFaultKind
        int row;       // index of the row in the load's order
        int field;     // position in the row (from 0)
        int count, expected, value, lo, hi;
        int caption;   // UI row of the value's caption on its page, 0 when it has none
        char text[24]; // the field that is not a number (UTF-8, cut)
    };
    // StoredDoubleRow: the table holds `count` rows of the row's name (the editor's save writes
    // one); StoredNotSaved: the rows are not the rows saved last (setupproof).
    enum StoredFaultKind { StoredWhole = 0, StoredNotANumber, StoredFieldCount, StoredOutOfRange, StoredDoubleRow, StoredNotSaved };
    StoredFault storedFault = {};
    // Why nothing is judged on this set, in the operator's language; empty when it read whole.
    QString storedFaultWhy() const;

    WizardPara();
    WizardPara(const WizardPara& other);
    WizardPara& operator=(const WizardPara& other) = default;
    ~WizardPara() = default;

    // Member-wise comparison of the settings (see the top of this file).
    bool operator==(const WizardPara& other) const;
    bool operator!=(const WizardPara& other) const { return !(*this == other); }

    // Heap instances come from zero-filled storage.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // ---- storage in table sysparam of PARAM.db (on gpWin->paramQuery) ----
    // Reads sysadd.txt and every row, applies the range rules and derives the detection tables
    // and the I/O signal names.
    void LoadDatafromFile();
    // Writes every row (and the UI language) from the members; true when every row was written.
    bool SaveDatatoFile();
    // Makes sure row `name` exists (inserted holding "0").
    void SaveChkDBItem(const QString& name);

    // Same, on an explicit query (the main window's paramQuery in the running system).
    void loadFrom(QSqlQuery& query);
    bool saveTo(QSqlQuery& query);
    // The rows of sysparam the load never creates again: a PARAM.db without one of them does not
    // hold the whole set-up.
    static QStringList neverCreatedRows();
    // Every row the load reads, in its order.
    static QStringList loadedRows();
    // Why sysparam rows (name to value) would not be judged on as the load reads them (what
    // storedFaultWhy would say), empty when they read whole; missing rows are not looked at.
    static QString storedRowsFault(const QHash<QString, QString>& rows);
    // The UI language (0..3) the stored row system2 holds, -1 when the row does not read whole or
    // holds no language of the table.
    static int languageOfRow(const QString& system2);

    // ---- derived detection tables and I/O signal names ----
    // gDNum, detectSlotNum, isDetectEnabled, trigInput, detectTrigGroupUsed, outInitState[4..7]
    // and gpWin->halfSelect from the system function and its settings (corrects moldSide).
    void deriveDetectTables();
    // gaName from name.txt when it opens, else the built-in names.
    void loadSignalNames();
    // gaName: the built-in names of the system function, in the language gLan.
    void setBuiltinSignalNames();

    // ---- active parameter group ----
    QString getCurGroupName();
    void updateGroupName();
    // sysadd.txt replaced whole with groupIndex (a power cut leaves the old index or the new one),
    // then the name derived from it; false when the file could not be written (the name is left).
    bool SaveAddFile();
    // What sysadd.txt holds for an index.
    static QByteArray addFileText(int index);
    // The selectable groups: sub-folders of ./paraGroup but "default", sorted by character codes.
    static QStringList paraGroupList();
    // The folder of the active group as sysadd.txt names it ("./paraGroup/<name>"), read without
    // creating anything; the shipped one, "./paraGroup/default", when sysadd.txt names none.
    static QString activeGroupFolder();

    // ---- CPU identity and LCD support ----
    void loadCpuInfo();                         // /proc/cpuinfo
    void applyCpuInfo(const QString& cpuinfo);  // the same from its text
    void loadConfigFromJson();                  // ./config.json
    bool isSupportLCD();

private:
    void clearGaps();
    void loadAddFile();
    void applyRangeRules();
};

static_assert(std::is_standard_layout<WizardPara>::value,
              "WizardPara clears its gaps by layout; keep it a plain standard-layout class");
static_assert(!std::is_polymorphic<WizardPara>::value, "WizardPara must not have virtual members");

// The live set and the copy the settings edit; both created by the main window, never freed.
extern WizardPara* gpWPara;
extern WizardPara* gpWParaBak;

// The 18 I/O signal names of the status strip (name.txt or the built-in names).
extern QString gaName[18];
