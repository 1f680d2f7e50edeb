#pragma once
// Confirm of the settings dialog on the settings rig, with the program folder's databases laid as
// the appliance has them: PARAM.db from the shipped default group holding the live set, and an
// empty RECORD.db. The shared message box is answered by mmtest::ModalAnswer; the operation-log
// rows and the stored rows are read back with the sqlite3 tool.
#include "settingsrig.h"

#include "widgets/warnbox.h"

#include <QList>
#include <QStringList>
#include <memory>

class ResStatisticsParam;

class AcceptTest : public SettingsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Live values every detection algorithm test starts from: inside every range, defect
    // detection on, motion correction off.
    static void baseSet(WizardPara& p);
    // PARAM.db and RECORD.db into the program folder; the live set saved into PARAM.db.
    void layDatabases();
    // sqlite3 on a database of the program folder: the rows, columns split at '|'.
    static QList<QStringList> sqlite(const QString& db, const QString& query);
    // The rows of the operation log: time, rights text, remarks, kind.
    static QList<QStringList> records();
    static QByteArray fileBytes(const QString& path);
    // The stored text of a row of table sysparam.
    static QString paramRow(const QString& name);

    // Presses Confirm, answering `boxes` boxes with `answer` (the question: 1 yes, 0 no; messages
    // are confirmed); the texts the boxes showed.
    QStringList confirm(int answer, int boxes);
    static QString T(int row);

    std::unique_ptr<WarnBox> warnBox;
    ResStatisticsParam* stats = nullptr;  // the statistics singleton of the test, with a save timer
    ResStatisticsParam* savedStats = nullptr;
};
