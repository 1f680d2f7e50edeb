/*
 * Gives each test its own surroundings: a parameter database reached through the connection
 * "dbIn", the global boxes and language, and a view with its parameter set. SetUp leaves cammer0
 * empty, so a test stores rows first and then calls load. The row helpers look the connection up
 * by name and do not open it themselves.
 */
#include "cammerfixture.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <new>

void CammerFixture::SetUp()
{
    fillLanguageTable();
    savedLan = gLan;
    gLan = 1;
    win = std::make_unique<RiZuDovezo>();
    ASSERT_TRUE(win->openParamDatabase());
    sql(QStringLiteral("pragma synchronous=off"));  // the tests need no durability, only speed
    ASSERT_TRUE(sql(QStringLiteral("create table cammer0 (name TEXT, value TEXT)")));
    gpWarnBox = new WarnBox;
    gpChooseBox = new ChooseBox;
    view = std::make_unique<CammerWidget>(0);
    view->setFrameGeometry(1024, 768, false);
    set.reset(new CammerSingleton(0, view.get()));
}

void CammerFixture::TearDown()
{
    // The set was built with a pointer to the view, so it goes first.
    set.reset();
    view.reset();
    delete gpWarnBox;
    delete gpChooseBox;
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
    // Drops the statement held on the connection before that is closed.
    win->paramQuery = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
    win.reset();
    gLan = savedLan;
}

// A failure is recorded but the test runs on; wrap the call in ASSERT_TRUE to stop there.
bool CammerFixture::sql(const QString& statement)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    const bool ok = q.exec(statement);
    EXPECT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    return ok;
}

void CammerFixture::setRow(const QString& name, const QString& value, const QString& table)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    // SQL cannot bind a table name, so only the values are bound.
    q.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(table));
    q.addBindValue(name);
    q.addBindValue(value);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

QMap<QString, QString> CammerFixture::rows(const QString& table)
{
    QMap<QString, QString> out;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    // A failed select gives an empty map, just like an empty table.
    if (q.exec(QStringLiteral("select name, value from %1").arg(table)))
        while (q.next())
            out[q.value(0).toString()] = q.value(1).toString();
    return out;
}

int CammerFixture::rowCount(const QString& name, const QString& table)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    q.prepare(QStringLiteral("select count(*) from %1 where name=?").arg(table));
    q.addBindValue(name);
    // -1 tells a failed query from 0 matching rows.
    return (q.exec() && q.next()) ? q.value(0).toInt() : -1;
}

void CammerFixture::load() { set->LoadDatafromFile(view.get()); }

// The address stays the same, so `set` still owns the memory, but loaded values are gone until the
// next load.
CammerSingleton& CammerFixture::renew(int camera, CammerWidget* owner)
{
    // trivially destructible: the old set needs no destructor call
    return *new (set.get()) CammerSingleton(camera, owner ? owner : view.get());
}
