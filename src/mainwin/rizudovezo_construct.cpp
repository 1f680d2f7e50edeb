// The main window's construction: the second half of the start-up. main() creates the window and
// runs construct(), which opens the databases, loads the parameters, finds and opens the
// cameras, creates the shared boxes, the I/O board link, the camera views, the fixed widgets,
// the folders, the result-image writer and the statistics, and makes the window ready.
//
// The steps are numbered; a service that joins the start-up adds its step where it belongs.
#include "mainwin/rizudovezo.h"
#include "mainwin/recordrows.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "archive/copy2movedisk.h"
#include "archive/diskmanager.h"
#include "archive/savefialimagethread.h"
#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/picturebands.h"
#include "core/changejournal.h"
#include "core/controlport.h"
#include "core/durablefile.h"
#include "core/judgementrows.h"
#include "core/keptpolarity.h"
#include "core/polarityrows.h"
#include "core/setaside.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "core/leds.h"
#include "core/version.h"
#include "engine/cameramanager.h"
#include "mainwin/customionamewidget.h"
#include "mainwin/indexbutton.h"
#include "mainwin/iostatus.h"
#include "netsvc/modbusserver.h"
#include "params/paramdbcheck.h"
#include "params/setupproof.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "platform/sys/commandrunner.h"
#include "settings/hardwareconfigurationwidget.h"
#include "settings/widgetchangecamera.h"
#include "settings/helpwidget.h"
#include "stats/countgroup.h"
#include "stats/resstatisticsparam.h"
#include "stats/statisticswidget.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/floatslider.h"
#include "widgets/keypads.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/passwordbox.h"
#include "widgets/productalarmwarnbox.h"
#include "widgets/splashframe.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QDebug>
#include <QScreen>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

enum SysFunc { kStandard = 0, kTwoColour = 1, kTurntable = 2, kMultiDetect = 3 };

// The set-up a stuck restore moved aside, opened read only as the program's PARAM.db connection
// ("dbIn"): it is read, never written.
bool openMovedParam(const QString& file, QSqlQuery* query)
{
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("dbIn"))
        ? QSqlDatabase::database(QStringLiteral("dbIn"), false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return false;
    *query = QSqlQuery(db);
    setupproof::examine(*query);
    return true;
}

enum TextRow {
    kRowCameraUnavailable = 39,
    kRowDatabaseFailed = 135,
    kRowReady = 150,
    kRowParamFileError = 160,
    kRowSysFuncName = 384,  // + sysFunc: "Standard", "Two-color", "Turntable"
    kRowMultiDetName = 472,
    kRowFindCameras = 649,
    kRowLoadInterface = 650,
    kRowMode = 722,
};

constexpr int kEnglish = 1;  // the text table's English column

const QString kStatusStyle = QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#ff9900;}");

void splash(int step, const QString& what)
{
    if (g_splashframe)
        g_splashframe->flushstep(step, what);
}

// The copy of from laid as to by the durable writer (a cut leaves no half file), then "sync" and
// "reboot". laid runs once the copy is there, before the restart is asked for. An empty from
// copies nothing (the file is laid already). The restart ends the program; until then the
// start-up goes on.
void layAndReboot(const QString& from, const QString& to, const std::function<void()>& laid)
{
    QString why;
    if (!from.isEmpty() && !copyFileDurably(from, to, &why))
        qCritical().noquote() << "the copy of" << from << "as" << to << "failed:" << why;
    if (laid)
        laid();
    CommandRunner& run = CommandRunner::instance();
    run.shell(QStringLiteral("sync"));
    run.shell(QStringLiteral("reboot"));
}

// The operator reads what start-up found in the shared box, then the copy of from as to, "sync"
// and "reboot" follow (a missing database: the shipped copy is laid in its place).
void tellAndReboot(const QString& message, const QString& from, const QString& to, const std::function<void()>& laid = nullptr)
{
    if (gpWarnBox) {
        gpWarnBox->setText(message);
        gpWarnBox->exec();
    }
    layAndReboot(from, to, laid);
}

// A PARAM.db that is there but holds no whole set-up (noise, cut short, a table without its
// columns) is set aside, never deleted, and the active parameter group's PARAM.db laid in its
// place where that is whole, else the shipped one, which then stands in: nothing is judged until
// the operator sets up again. The operator is told in the box; the row that says so is returned
// (the operation log opens later).
QString replaceDamagedParam(const QString& why)
{
    qCritical().noquote() << "PARAM.db holds no whole set-up:" << why;
    const QString shipped = QStringLiteral("./paraGroup/default/PARAM.db");
    const QString aside = setAsideDamagedFile(QStringLiteral("PARAM.db"));
    const QString asideName = QFileInfo(aside).fileName();
    const QString groupFolder = WizardPara::activeGroupFolder();
    const QString group = groupFolder + QStringLiteral("/PARAM.db");
    const bool ownGroup = QFileInfo(group).absoluteFilePath() != QFileInfo(shipped).absoluteFilePath();
    QString source;
    int row = judgementrows::kRowParamUnrestorable;
    if (aside.isEmpty()) {
        // it could not be moved: nothing is laid over it
    } else if (ownGroup && paramDatabaseWhole(group)) {
        source = group;
        row = judgementrows::kRowParamFromGroup;
    } else if (paramDatabaseWhole(shipped)) {
        source = shipped;
        row = judgementrows::kRowParamFromShipped;
    }
    const auto rowIn = [&](int lan) {
        const QString t = gaLanStr[row][lan];
        return row == judgementrows::kRowParamFromGroup ? t.arg(asideName, QFileInfo(groupFolder).fileName())
            : row == judgementrows::kRowParamFromShipped ? t.arg(asideName)
                                                         : t;
    };
    const auto messageIn = [&](int lan) { return gaLanStr[kRowParamFileError][lan] + QStringLiteral("\r\n") + rowIn(lan); };
    // The language is a row of the damaged file: the box speaks the operator's language where the
    // set-aside file or the active group's still holds it, else the shipped language and English.
    int language = aside.isEmpty() ? storedLanguage(QStringLiteral("PARAM.db")) : storedLanguage(aside);
    if (language < 0 && ownGroup)
        language = storedLanguage(group);
    QString message;
    if (language >= 0) {
        message = messageIn(language);
    } else {
        language = std::max(0, storedLanguage(shipped));
        message = messageIn(language);
        if (language != kEnglish)
            message += QStringLiteral("\r\n\r\n") + messageIn(kEnglish);
    }
    gLan = language;  // the box's button; the load sets it from the file laid in its place
    if (source.isEmpty()) {
        // Nothing whole to restart with: a restart would only come back here. The appliance runs
        // on and judges nothing.
        setupstandin::begin(aside.isEmpty() ? QStringLiteral("PARAM.db") : aside);
        if (gpWarnBox) {
            gpWarnBox->setText(message);
            gpWarnBox->exec();
        }
    } else {
        // The shipped set-up stands in from the moment it is laid (the state names that file).
        tellAndReboot(message, source, QStringLiteral("PARAM.db"), [&] {
            if (source == shipped) {
                setupstandin::begin(aside);
                keptpolarity::markLaid();
            }
        });
    }
    return rowIn(language);
}

const QString kShippedParam = QStringLiteral("./paraGroup/default/PARAM.db");

// The shipped set-up's system parameters, read from its PARAM.db without changing it (nor the
// language, which the load also sets); null when it does not read whole. Asked for only when no
// polarity is kept, where the live parameters are the shipped copy's or the defaults.
std::unique_ptr<WizardPara> shippedParameters()
{
    if (!paramDatabaseWhole(kShippedParam))
        return nullptr;
    const QString name = QStringLiteral("shippedPolarity");
    std::unique_ptr<WizardPara> para;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(kShippedParam);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            const int language = gLan;
            QSqlQuery query(db);
            para.reset(new WizardPara);
            para->loadFrom(query);
            gLan = language;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return para;
}

// The outputs' polarity from the start on, given to the link before the board hears its first
// word: the live parameters' where they are the set-up the operator taught, read whole from
// PARAM.db; else the polarity kept from that set-up (PARAM.db missing or unreadable, the shipped
// copy standing in, a restore left half done); else that of the set-up a restore left half done
// moved aside (`ranOn`: the live parameters are read from it), which the machine last ran on;
// else the shipped set-up's. When the taught set-up is not in place the operator is told in the
// log and the operation log.
void startPolarity(bool taughtInPlace, bool ranOn)
{
    using keptpolarity::Source;
    const auto standIn = [ranOn]() -> std::unique_ptr<WizardPara> {
        return ranOn ? std::make_unique<WizardPara>(*gpWPara) : shippedParameters();
    };
    const keptpolarity::Sources sources = keptpolarity::atStart(*gpControlIO, taughtInPlace ? gpWPara : nullptr, standIn);
    const auto shipped = [ranOn](Source s) { return s == Source::StandIn && !ranOn; };
    const auto from = [&](Source s) {
        return s == Source::Taught ? "the taught set-up"
               : s == Source::Kept ? "kept"
               : shipped(s)        ? "the shipped set-up"
                                   : "the set-up a restore moved aside";
    };
    const InputPolarity& in = gpControlIO->inputPolarity();
    qInfo("the inputs' polarity: inverted 0x%03X, input 3 drives %d (%s)", unsigned(in.inverted), in.in3Drives,
          from(sources.inputs));
    const boardout::Polarity& pol = gpControlIO->polarity();
    qInfo("the outputs' polarity: inverted 0x%03X, alarm %s, output 3 follows %d (%s)", unsigned(pol.inverted),
          pol.alarmSilent ? "silent" : "sounds", pol.out3Follows, from(sources.outputs));
    if (!gpWin)
        return;
    // A kept polarity that does not read leaves what the board held unknown: the start holds
    // every output some detection withholds and tells it (restoreKeptLatch).
    if (sources.keptUnreadable) {
        gpWin->startDoubtFile = QString::fromLatin1(keptpolarity::kFile);
        gpWin->startDoubtWhy = QStringLiteral("its fields do not read as they were kept");
    }
    using namespace polarityrows;
    const std::pair<Source, int> said[] = {
        {sources.outputs, shipped(sources.outputs) ? kRowPolarityShipped : kRowPolarityKept},
        {sources.inputs, shipped(sources.inputs) ? kRowInputPolarityShipped : kRowInputPolarityKept}};
    for (const auto& s : said) {
        if (s.first == Source::Taught)
            continue;
        const QString row = langTextClamped(s.second);
        qWarning().noquote() << row;
        gpWin->InsertRecord(row, QStringLiteral("info"));
    }
}

// Keypads are shared by every screen; one that is deleted (a screen deleting its children)
// is replaced at once by a fresh one without parent. The replacement is not watched again.
void watchNumPad(NumberInput* pad)
{
    QObject::connect(pad, &QObject::destroyed, [] {
        gpNumPad = nullptr;
        numPad();  // a fresh one, wired to the password box like the first
    });
}

void watchNumCharPad(NumCharInput* pad)
{
    QObject::connect(pad, &QObject::destroyed, [] {
        gpNumCharPad = nullptr;
        numCharPad();
    });
}

QLabel* fixedLabel(QWidget* parent, const QString& caption, const QString& style, int x, int y)
{
    auto* label = new QLabel(caption, parent);
    label->setFixedSize(240, 30);
    label->move(x, y);
    label->setStyleSheet(style);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

int RiZuDovezo::startingDetection(int sysFunc, int isDetectProd, int moldSide)
{
    if (sysFunc == kMultiDetect)
        return 0;
    int d = isDetectProd == 1 ? 0 : 1;
    if ((sysFunc == kTwoColour || sysFunc == kTurntable) && moldSide == 1)
        d += 2;
    return d;
}

QVector<_cameraInfo> RiZuDovezo::buildCameraViews(const QVector<_cameraInfo>& cameras)
{
    QVector<_cameraInfo> kept;
    numCamera = 0;
    const int tried = qMin(cameras.size(), 8);
    for (int i = 0; i < tried; ++i) {
        auto* view = new CammerWidget(this, numCamera, cameras.at(i));
        if (!view->opened) {
            qWarning().noquote() << "Camera" << cameraSerialNumber(cameras.at(i)) << "does not open; it gets no view";
            delete view;
            cameraWidgets[numCamera] = nullptr;
            continue;
        }
        cameraWidgets[numCamera] = view;
        kept.append(cameras.at(i));
        ++numCamera;
    }
    if (cameras.size() > 8)
        qWarning().noquote() << cameras.size() << "cameras found; only the first 8 are used";
    return kept;
}

void RiZuDovezo::buildCornerLabels()
{
    const int W = gShowW, H = gShowH;
    // The version and the mode stand over the camera picture, on the band the picture's texts have.
    const QString cornerStyle =
        QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;%1}").arg(textBandStyle());
    versionLabel = fixedLabel(this, QStringLiteral("Ver:") + QString::fromLatin1(kVersionText), cornerStyle, W - 240, H - 50);
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    const int funcRow = func == kMultiDetect ? kRowMultiDetName : kRowSysFuncName + func;
    modeLabel = fixedLabel(this, langTextClamped(kRowMode) + langTextClamped(funcRow), cornerStyle, W - 240, H - 85);
    // The export status takes two lines where one would shrink it below a readable size; its
    // lower line stands where the one line stood.
    statusLabel = fixedLabel(this, QString(), kStatusStyle, W - 240, H - kCornerLabelsRise);
    statusLabel->setFixedHeight(60);
}

void RiZuDovezo::construct()
{
    // 1. The members hold their first values (the constructor).
    // 2.
    splash(71, QStringLiteral("加载界面中..."));

    // 3. The window and the screen size every widget is laid out from.
    gpWin = this;
    LCDOnOff(1);
    setParent(nullptr);
    setWindowFlags(Qt::CustomizeWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.right() - screen.left() + 1;
    gShowH = screen.bottom() - screen.top() + 1;
    setFixedSize(gShowW, gShowH);

    // 4. The workspace folder and count.ini come with the operation log (step 9).
    // 5.
    gpWPara = nullptr;
    gisTempAlarm = false;

    // 6. Logout and screen-off timers; the application object restarts them on every press.
    logoutTimer = new QTimer(this);
    connect(logoutTimer, &QTimer::timeout, this, &RiZuDovezo::TimerLogout);
    // backlightTimer is made by the constructor.

    // 7.
    splash(75, QStringLiteral("加载数据..."));
    gpWarnBox = new WarnBox(nullptr);

    // 8. PARAM.db. A missing file is never created empty here: the start-up goes on with the
    //    defaults until the restart that the restore asks for. One that is there is read whole
    //    before anything is loaded from it; a damaged one is replaced (replaceDamagedParam).
    QStringList startupRows;  // for the operation log, once it is open
    QString paramWhy;
    // A restore the start-up could neither finish nor undo may have moved PARAM.db aside: nothing
    // is laid in its place (it would stand in the way of finishing or undoing the restore), and
    // nothing is judged (setupstandin).
    if (setupstandin::stuckChange())
        qCritical().noquote() << "a parameter group restore is left half done: PARAM.db is taken as it is, nothing is judged";
    else if (!QFileInfo::exists(QStringLiteral("PARAM.db")))
        // The shipped copy stands in from the moment it is laid: nothing is judged on it, and the
        // outputs keep the polarity of the set-up that was taught.
        tellAndReboot(langTextClamped(kRowParamFileError), kShippedParam, QStringLiteral("PARAM.db"), [] {
            if (QFileInfo::exists(QStringLiteral("PARAM.db"))) {
                setupstandin::begin(QStringLiteral("PARAM.db"));
                keptpolarity::markLaid();
            }
        });
    else if (!paramDatabaseWhole(QStringLiteral("PARAM.db"), &paramWhy))
        startupRows << replaceDamagedParam(paramWhy);
    else
        setupstandin::resume();
    // The restore that moved PARAM.db aside left the set-up the machine ran on where its journal
    // says: read from there (read only), so that the board's outputs keep the polarity the
    // machine is wired for. The defaults could invert an output: a cut mould closing "allowed", an
    // alarm sounding at rest and silent on the NG.
    const QString movedParam = setupstandin::stuckChange()
        ? ChangeJournal::movedTo(QStringLiteral("restore"), QStringLiteral("PARAM.db")) : QString();
    // The set-up the operator taught is in place when PARAM.db reads whole and is not the shipped
    // copy standing in (nor the set-up of a restore left half done).
    bool taughtInPlace = false;
    bool ranOnMoved = false;  // the parameters are read from where a restore left them
    if (QFileInfo::exists(QStringLiteral("PARAM.db"))) {
        if (!openParamDatabase())
            qCritical().noquote() << "PARAM.db does not open; the system parameters take their defaults";
        else
            taughtInPlace = keptpolarity::taughtSetUpInPlace(paramDatabaseWhole(QStringLiteral("PARAM.db")));
    } else if (!movedParam.isEmpty() && openMovedParam(movedParam, &paramQuery)) {
        ranOnMoved = true;
        qCritical().noquote() << "PARAM.db is missing; the system parameters and areas are read (read only) from"
                              << movedParam << "where the restore left them";
    } else {
        qCritical().noquote() << "PARAM.db is missing; the system parameters take their defaults";
    }
    paramDb = QSqlDatabase::database(QStringLiteral("dbIn"), false);

    // 9. RECORD.db (the operation log), with count.ini, the day file time.txt and the day check.
    //    One that is there but is no whole log is set aside (never deleted) and handled as a
    //    missing one, so that the rows of this run are kept. One that cannot be set aside stays
    //    as it is and the rows go beside it (a restart would only come back here); rows kept so
    //    by an earlier run go back into a whole RECORD.db.
    QString recordWhy;
    bool keptBeside = false;
    // Side files of the log's write-ahead mode whose log is gone would be taken for those of the
    // log laid in its place: they are set aside, as evidence, before it is laid.
    if (!QFileInfo::exists(QStringLiteral("RECORD.db"))) {
        for (const char* side : {"RECORD.db-wal", "RECORD.db-shm"}) {
            if (QFileInfo::exists(QLatin1String(side)))
                setAsideDamagedFile(QLatin1String(side));
        }
    }
    if (!QFileInfo::exists(QStringLiteral("RECORD.db")) && !QFileInfo::exists(QStringLiteral("RECORD.db.kept"))) {
        tellAndReboot(langTextClamped(kRowDatabaseFailed), QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db"));
    } else if (QFileInfo::exists(QStringLiteral("RECORD.db")) && !recordDatabaseWhole(&recordWhy)) {
        qCritical().noquote() << "RECORD.db is no whole operation log:" << recordWhy;
        QString asideWhy;
        const QString aside = setAsideDamagedFile(QStringLiteral("RECORD.db"), &asideWhy);
        if (!aside.isEmpty()) {
            // Rows an earlier run kept beside it take its place; else the empty log is laid.
            const bool keptBack = !takeBackKeptRecord().isEmpty();
            const QString row = keptBack
                ? langTextClamped(recordrows::kRowRecordAsideKeptBack).arg(QFileInfo(aside).fileName(), QStringLiteral("RECORD.db.kept"))
                : langTextClamped(judgementrows::kRowRecordSetAside).arg(QFileInfo(aside).fileName());
            tellAndReboot(langTextClamped(kRowDatabaseFailed) + QStringLiteral("\r\n") + row,
                          keptBack ? QString() : QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db"));
            startupRows << row;
        } else {
            const QString row = keepRecordBeside(asideWhy);
            if (gpWarnBox) {
                gpWarnBox->setText(row);
                gpWarnBox->exec();
            }
            startupRows << row;
            keptBeside = true;
        }
    }
    if (!keptBeside)
        startupRows << takeBackKeptRecord();
    startupRows.removeAll(QString());
    InitCountAndRecord();
    for (const QString& row : startupRows)
        InsertRecord(row, QStringLiteral("info"));

    // 10. The live parameters and the settings' edit copy.
    gpWPara = new WizardPara;
    gpWPara->LoadDatafromFile();
    gpWPara->loadCpuInfo();
    gpWPara->loadConfigFromJson();
    gpWParaBak = new WizardPara;
    relabelKeypads();  // the language is known now
    if (!loadQtTranslations(gLan))
        qWarning().noquote() << "Qt's own texts stay in English: no translation for language" << gLan;

    // 11. The first detection and the copies of the parameters the other parts read.
    currentDetect = startingDetection(gpWPara->sysFunc, gpWPara->isDetectProd, gpWPara->moldSide);
    gTempNum = gpWPara->tempNum;
    gPicNumNG = gpWPara->picNumNG;
    gPicNumOK = gpWPara->picNumOK;
    gisCOM = gpWPara->comIndex;
    gisGrayHue = gpWPara->isGrayHue;

    // 12. The cameras, found and ordered by their remembered serial numbers.
    CameraManager* cameras = CameraManager::getInstance();
    cameras->loadPlugins();
    cameras->loadCameraSN();
    cameras->findCameras();
    cameras->sortCamera();

    // 13. Shared choice box and keypads.
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpNumPad = new NumberInput(nullptr);
    watchNumPad(gpNumPad);
    gpNumCharPad = new NumCharInput(nullptr);
    watchNumCharPad(gpNumCharPad);

    // 14. The I/O board link; mould closing stays withheld until inspection runs.
    gpControlIO = new ControlPort;
    startPolarity(taughtInPlace, ranOnMoved);
    cycle::out(0, 1);  // withholds
    cycle::flush();

    // 15., 16. (grayColorTable is made with the window)
    splash(80, langTextClamped(kRowFindCameras));

    // 17. One view per camera that opens; the simulated cameras when none does.
    const QVector<_cameraInfo> found = cameras->cameras;
    cameras->cameras = buildCameraViews(found);
    if (numCamera == 0) {
        cameras->findSumulateCameras();
        buildCameraViews(cameras->cameras);
    }
    cameras->checkCameraCount();
    shownCamera = numCamera == 1 ? 0 : numCamera;

    // 18. The Modbus/TCP server, listening on port 502 at once, for the program's lifetime.
    splash(85, langTextClamped(kRowLoadInterface));
    modbusServer = QSharedPointer<ModbusServer>::create();
    splash(90, langTextClamped(kRowLoadInterface));

    // 19. Fixed widgets.
    const int W = gShowW, H = gShowH;
    helpButton = new ColorButton(QString(), this, 3);
    helpButton->setGeometry(5, 300, 70, 70);
    helpButton->setIcon(QIcon(QStringLiteral("./images/help.png")));
    helpButton->setIconSize(QSize(70, 70));
    connect(helpButton, &QPushButton::clicked, this, &RiZuDovezo::SlotHelp);
    buildCornerLabels();

    // 20. Pages (they join here as they are built), the zoom slider, the password box, layout.
    ioStatusWidget = new IOStatusWidget(this);
    indexButton = new IndexButton(this);
    viewOffsetX = viewOffsetY = 0;
    viewScale = 1.0;
    zoomPivotX = zoomPivotY = 0;
    zoomSlider = new FloatSlider(this);
    zoomSlider->setFixedSize(1000, 35);
    zoomSlider->move((W - 1000) / 2, H - 125);
    zoomSlider->scale = 100.0f;
    zoomSlider->slider->setRange(100, 500);
    connect(zoomSlider, &FloatSlider::updateValue, this, &RiZuDovezo::MScale);
    helpWidget = new HelpWidget(this);
    hardwareWidget = new HardwareConfigurationWidget(this);
    hardwareWidget->hide();
    changeCameraWidget = new WidgetChangeCamera(this);  // the camera order, for numCamera cameras
    changeCameraWidget->hide();
    gpPasswordBox = new PasswordBox(nullptr);
    paraWidget = new WizardParaWidget(this);  // the settings dialog, hidden until SlotSystemPara
    drawRoiWidget = new DrawROIWidget(this);
    drawRoiWidget->hide();
    auto* ioNames = new CustomIONameWidget(this);  // the I/O names page, after the settings dialog
    ioNameWidget = ioNames;
    ioNames->init();
    ioNames->hide();
    if (paraWidget)
        paraWidget->hide();
    helpWidget->hide();
    ChangeCammer();

    // 21. Result folders and detection folders of every camera in use.
    for (int c = 1; c <= numCamera; ++c) {
        for (int d = 1; d <= 8; ++d) {
            for (int kind = 0; kind < 2; ++kind) {
                const QString path = QStringLiteral("%1//camera%2//detect%3//%4")
                                         .arg(QStringLiteral("./alarmimage"))
                                         .arg(c)
                                         .arg(d)
                                         .arg(kind == 0 ? QStringLiteral("NG") : QStringLiteral("OK"));
                alarmDirs[c - 1][d - 1][kind] = QDir(path);
                if (!alarmDirs[c - 1][d - 1][kind].exists())
                    QDir().mkpath(path);
            }
            const QString detectDir = QStringLiteral("./cammer%1%2").arg(c).arg(d);
            if (!QDir(detectDir).exists())
                QDir().mkpath(detectDir);
            const QString testDir = QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(d);
            if (!QDir(testDir).exists())
                QDir().mkpath(testDir);
        }
    }

    // 22. (the cycle's timers join here)
    drawHintTimer = new QTimer(this);
    connect(drawHintTimer, &QTimer::timeout, this, &RiZuDovezo::SlotDrawHint);

    // 23. The older hand-off of result images: its flags cleared, its thread made, never started.
    //     Nothing reads its buffers, so they are not allocated.
    for (int c = 0; c < numCamera; ++c)
        for (int d = 0; d < 8; ++d)
            gisSaveFail[c][d][0] = gisSaveFail[c][d][1] = false;
    gpSaveFialImageThread = new SaveFialImageThread(this);

    // 24. The result-image writer in a thread of its own.
    ImageWriterThread* writer = startImageWriter(this, gpWPara->picNumOK, gpWPara->picNumNG);
    imageWorkerThread = writer;
    imageWorker = writer->worker;

    // 25. (the cycle's timers are made with the window)
    // 26. The operation log's archive folder, time.txt and the day check came with step 9.

    // 27. Statistics of the active parameter group.
    registerStatisticsTypes();
    ResStatisticsParam* statistics = ResStatisticsParam::getInstance();
    statistics->init(gpWPara->getCurGroupName(), gDNum);
    statistics->setTimer(gpWPara->useStatistics != 0);
    connect(this, &RiZuDovezo::sendRecord, statistics, &ResStatisticsParam::addRecord);
    // The statistics page: "All detect", then the names of the cycle's detections.
    {
        const int firstName = gpWPara->sysFunc == 0 ? 263 : gpWPara->sysFunc == 3 ? 477 : 372;
        QStringList names{gaLanStr[584][gLan]};
        for (int d = 0; d < gDNum; ++d)
            names << gaLanStr[firstName + d][gLan];
        StatisticsWidget* page = StatisticsWidget::getInstance();
        page->createWidget(names);
        connect(page, &StatisticsWidget::sigUpdateRecord, statistics, &ResStatisticsParam::slotUpdateRecord);
        connect(statistics, &ResStatisticsParam::sigLoadFinish, page, &StatisticsWidget::slotUpdateRecord);
    }

    // 28. Detection starts, the window watches presses, the cycle runs, the log is told.
    StartDetect();
    if (gpWPara->stopCutOut4)
        cycle::out(3, 0);
    cycle::flush();
    holdUntilInputsRead();
    // An NG latched when the program ended comes back latched before the board hears a word
    // (its thread starts after the construction): the part may still be in the mould.
    restoreKeptLatch();
    installEventFilter(this);
    gpWarnBox->hide();
    // The cycle clock starts here: the first cycle's period counts from now.
    lastCycleStart = cycle::clock10();
    if (numCamera > 0)
        runTimer->start(5);
    InitCycle();  // output changes re-arm the pass
    const QString ready = langTextClamped(kRowReady).arg(numCamera);
    InsertRecord(ready, QStringLiteral("info"));
    qInfo().noquote() << "ready:" << ready;

    // 29. Run LED, counters, screen-off.
    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &RiZuDovezo::SlotFPS);
    fpsTimer->start(1000);
    // (the counters were read back with the operation log, step 9)
    if (gpWPara->screenOffTime > 0)
        backlightTimer->start(gpWPara->screenOffTime * 1000);

    // 30. The shared boxes become part of the full-screen window.
    // (setParent drops a box's window type: it shows inside the window)
    gpWarnBox->setParent(this);
    gpChooseBox->setParent(this);
    gpChooseBox->setWindowFlags(gpChooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    gpNumPad->setParent(this);
    gpNumPad->hide();
    gpNumCharPad->setParent(this);
    gpNumCharPad->hide();
    gpPasswordBox->setParent(this);
    gpLostCameraWarnBox = new LostCameraWarnBox(nullptr);
    // The production limit's box too: a window of its own would stand over every question asked
    // inside this one (a stop asked while it waits could not be seen, let alone answered).
    gpProductAlarmWarnBox = new ProductAlarmWarnBox(nullptr);
    gpProductAlarmWarnBox->setParent(this);
    gpProductAlarmWarnBox->hide();

    // 31. (the cycle's remaining timers join here)
    // 32. The USB disk watcher (created here, started by main) hands every list of mounted USB
    // partitions to the image archive; its loop emits in a pool thread, so the list arrives
    // queued, in the GUI thread.
    if (!Copy2MoveDisk::_instance)
        Copy2MoveDisk::getInstance();
    if (!DiskManager::_instance)
        DiskManager::_instance = new DiskManager(nullptr);
    connect(DiskManager::_instance, &DiskManager::diskInfoChange, this,
            [](QVector<UPanInfo> list) { Copy2MoveDisk::getInstance()->diskInfoChange(list); });
    connectStatusNotices();

    // 33. The export path table.
    InitExportPaths();

    // What every camera cannot judge as set up (a template or the ignore points that do not read,
    // an area of an unknown type or of no usable shape, a count out of range, the shipped set-up
    // standing in): a row each, and the operator sees the list.
    reportSetupFaults();

    // Without any camera view nothing is inspected and mould closing stays withheld: the
    // operator is told so.
    if (numCamera == 0) {
        qCritical().noquote() << "No camera opened, not even a simulated one: nothing is inspected, output 0 stays cut";
        gpWarnBox->setText(langTextClamped(kRowCameraUnavailable));
        gpWarnBox->show();
    }
}

void RiZuDovezo::flushStores()
{
    if (recordDb.isValid())
        recordDb.close();
    // The rows handed to the operation log's thread are on the disk before the restart.
    if (!waitRecordsWritten())
        qWarning().noquote() << "Operation log: rows that wait are not yet on disk";
    if (countSettings && !waitCountsWritten())
        qWarning().noquote() << "count.ini: the last counts are not yet on disk";
    if (ResStatisticsParam::instance)
        ResStatisticsParam::instance->saveNowBlocking();
}
