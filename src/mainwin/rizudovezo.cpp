#include "mainwin/rizudovezo.h"

#include "core/globals.h"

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
}

RiZuDovezo::~RiZuDovezo()
{
    if (gpWin == this)
        gpWin = nullptr;
}

bool RiZuDovezo::openParamDatabase()
{
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("dbIn"))
        ? QSqlDatabase::database(QStringLiteral("dbIn"), false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    db.setDatabaseName(QStringLiteral("PARAM.db"));
    if (!db.open())
        return false;
    paramQuery = QSqlQuery(db);
    return true;
}

void RiZuDovezo::InsertRecord(const QString& remarks, const QString& type)
{
    Q_UNUSED(remarks);
    Q_UNUSED(type);
}

void RiZuDovezo::FLushAll()
{
}

void RiZuDovezo::Run()
{
}

void RiZuDovezo::SlotSystemPara()
{
}

void RiZuDovezo::TimerLCD()
{
}

bool RiZuDovezo::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}
