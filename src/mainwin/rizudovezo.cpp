/*
 * Sets up and tears down the main window's bare frame, and handles its parameter store, backlight
 * time-out and presses. The constructor connects the background writers before InitCycle creates
 * the cycle's timers. Their signals are queued, so the slots run on the window's thread and hold
 * no writer up. The parameter store is opened by a separate call, which reports failure instead of
 * throwing.
 */
#include "mainwin/rizudovezo.h"
#include "params/setupproof.h"

#include "archive/diskmanager.h"
#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/latestwriter.h"
#include "core/leds.h"
#include "mainwin/operationlog.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"

#include <QEvent>
#include <QFile>
#include <QSqlDatabase>
#include <QTimer>

WarnBox* gpWarnBox = nullptr;
ChooseBox* gpChooseBox = nullptr;
NumberInput* gpNumPad = nullptr;
NumCharInput* gpNumCharPad = nullptr;
PasswordBox* gpPasswordBox = nullptr;
WarnBox* gpLostCameraWarnBox = nullptr;
WarnBox* gpProductAlarmWarnBox = nullptr;

RiZuDovezo::RiZuDovezo(QWidget* parent)
    : QWidget(parent)
{
    gpWin = this;
    backlightTimer = new QTimer(this);
    backlightTimer->setSingleShot(true);
    connect(backlightTimer, &QTimer::timeout, this, &RiZuDovezo::TimerLCD);
    installEventFilter(this);
    // The kept file's writes are heard on this thread, in the order they were made.
    connect(&LatestWriter::instance(), &LatestWriter::written, this, &RiZuDovezo::keptWritten, Qt::QueuedConnection);
    connect(&LatestWriter::instance(), &LatestWriter::written, this, &RiZuDovezo::countsWritten, Qt::QueuedConnection);
    recordLog = new OperationLog();
    connect(recordLog, &OperationLog::dayChanged, this, &RiZuDovezo::recordDayChanged, Qt::QueuedConnection);
    connect(recordLog, &OperationLog::dayKept, this, &RiZuDovezo::recordDayKept, Qt::QueuedConnection);
    connect(recordLog, &OperationLog::trouble, this, &RiZuDovezo::recordTrouble, Qt::QueuedConnection);
    connect(recordLog, &OperationLog::writesAgain, this, &RiZuDovezo::recordWritesAgain, Qt::QueuedConnection);
    InitCycle();
}

RiZuDovezo::~RiZuDovezo()
{
    // The log has no parent, so it is deleted here; its destructor first writes the waiting rows
    // as far as it can.
    delete recordLog;
    if (boardLink && boardLink == gpControlIO)
        boardLink->setStageCuts(nullptr);
    // A window registered later keeps its place in gpWin.
    if (gpWin == this)
        gpWin = nullptr;
}

bool RiZuDovezo::openParamDatabase()
{
    // Adding a connection under a name already in use would replace it and invalidate its queries,
    // so an existing one is reused; false keeps it from opening before the file name is set.
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("dbIn"))
        ? QSqlDatabase::database(QStringLiteral("dbIn"), false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    db.setDatabaseName(QStringLiteral("PARAM.db"));
    if (!db.open())
        return false;
    paramQuery = QSqlQuery(db);
    // Before anything is loaded from it: a load inserts the rows it misses.
    setupproof::examine(paramQuery);
    return true;
}

void RiZuDovezo::TimerLCD()
{
    // Called directly, this also cancels a time-out still pending.
    backlightTimer->stop();
    LCDOnOff(0);
}

bool RiZuDovezo::eventFilter(QObject* watched, QEvent* event)
{
    // A press that reaches the main window itself closes an open keypad; the focus stays.
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on the keypad itself must not close it, hence the test of watched.
        if (gpNumPad && gpNumPad->isVisible() && watched != gpNumPad)
            gpNumPad->hide();
        if (gpNumCharPad && gpNumCharPad->isVisible() && watched != gpNumCharPad)
            gpNumCharPad->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void RiZuDovezo::mouseReleaseEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    QWidget::mouseReleaseEvent(event);
}
