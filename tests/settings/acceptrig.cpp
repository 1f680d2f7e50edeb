/*
 * Sets up and takes down what a Confirm test needs around the settings dialog: a warning box and a
 * statistics object behind their global pointers, the same base values in the running and the
 * edited set, and fresh copies of the shipped databases in the working directory. A test changes
 * values, clicks through confirm, then reads back database rows or file bytes. The base fixture's
 * SetUp must come first, because the databases are opened through its window.
 */
#include "acceptrig.h"

#include "core/globals.h"
#include "stats/resstatisticsparam.h"
#include "support/logrows.h"
#include "support/modalanswer.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QTimer>

void AcceptTest::SetUp()
{
    SettingsTest::SetUp();
    warnBox = std::make_unique<WarnBox>();
    gpWarnBox = warnBox.get();
    baseSet(para);
    baseSet(editCopy);
    savedStats = ResStatisticsParam::instance;
    stats = new ResStatisticsParam;
    // The timer is a child of stats and is deleted with it. It gets an interval but is not started
    // here.
    stats->saveTimer = new QTimer(stats);
    stats->saveTimer->setInterval(60000);
    ResStatisticsParam::instance = stats;
    layDatabases();
}

void AcceptTest::TearDown()
{
    // The base goes down first, while the warning box and the statistics behind the global
    // pointers still exist.
    SettingsTest::TearDown();
    gpWarnBox = nullptr;
    warnBox.reset();
    ResStatisticsParam::instance = savedStats;
    delete stats;
    stats = nullptr;
    QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
}

void AcceptTest::baseSet(WizardPara& p)
{
    for (int c = 0; c < 8; ++c) {
        p.exposeTime[c] = 30;
        p.adjustPlus[c] = 20;
        p.sharp[c] = 30;
        p.contrast[c] = 40;
        p.gamma[c] = 50;
        p.saturation[c] = 60;
        p.noise3D[c] = 2;
    }
    p.cameraSpeed = 7;
    p.filterSize = 3;
    p.defectArea = 100;
    p.minSpot = 3;
    p.maxOffset = 100;
    p.motionCorrect = -1;
    p.tempNum = 10;
    p.picNumNG = 100;
    p.picNumOK = 100;
    p.screenOffTime = 600;
    p.isDefectAlg = 1;
    p.trigInDelay[0] = 5;
    p.trigInDelay[1] = 8;
    p.reCheckNum[1] = 1;
    p.reCheckDelay = 10;
}

void AcceptTest::layDatabases()
{
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/");
    // The query is dropped before its connection is closed, and the connection is closed before
    // the file under it is replaced.
    win->paramQuery = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
    QFile::remove(QStringLiteral("PARAM.db"));
    QFile::remove(QStringLiteral("RECORD.db"));
    ASSERT_TRUE(QFile::copy(shipped + QStringLiteral("paraGroup/default/PARAM.db"), QStringLiteral("PARAM.db")));
    ASSERT_TRUE(QFile::copy(shipped + QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db")));
    // QFile::copy carries the permissions over, so a read-only shipped file would leave a database
    // that cannot be written.
    QFile::setPermissions(QStringLiteral("PARAM.db"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(QStringLiteral("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(win->openParamDatabase());
    ASSERT_TRUE(para.SaveDatatoFile());
}

QList<QStringList> AcceptTest::sqlite(const QString& db, const QString& query)
{
    // Pending log rows are waited for first, or a row just logged could be absent from the result.
    mmtest::waitForLogRows();
    mmtest::SqlShellOptions readOnly;
    readOnly.readOnly = true;
    QString error;
    const QString text = mmtest::sqlShellText(db, query, readOnly, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QList<QStringList> rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('|'));
    return rows;
}

QList<QStringList> AcceptTest::records()
{
    return sqlite(QStringLiteral("RECORD.db"),
                  QStringLiteral("SELECT recordtime, recordpassword, remarks, recordtype FROM RECORD"));
}

QByteArray AcceptTest::fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString AcceptTest::paramRow(const QString& name)
{
    const auto rows = sqlite(QStringLiteral("PARAM.db"),
                             QStringLiteral("SELECT value FROM sysparam WHERE name='%1'").arg(name));
    return rows.isEmpty() ? QString() : rows.first().join(QLatin1Char('|'));
}

QStringList AcceptTest::confirm(int answer, int boxes)
{
    // This has to exist before the click, as a modal box holds up click() until it is answered.
    mmtest::ModalAnswer answers(answer, boxes);
    dialog->confirmButton->click();
    return answers.texts();
}

QString AcceptTest::T(int row)
{
    return gaLanStr[row][gLan];
}
