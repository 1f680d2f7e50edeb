#pragma once
// A PARAM.db in the test's program folder with an empty table sysparam, on its own connection.
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class ParamDb {
public:
    explicit ParamDb(const QString& file = QStringLiteral("PARAM.db"), bool createTable = true);
    ~ParamDb();

    QSqlQuery& query() { return m_query; }
    QSqlDatabase database() const;

    void setRow(const QString& name, const QString& value);
    void setRows(const QMap<QString, QString>& rows);
    void removeRow(const QString& name);
    QMap<QString, QString> rows();  // name -> value
    int count(const QString& name);  // rows named so

private:
    QString m_connection;
    QSqlQuery m_query;
};

// Collects the Qt messages (info and warnings) emitted while it lives.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    QStringList lines() const;
    bool contains(const QString& text) const;
};
