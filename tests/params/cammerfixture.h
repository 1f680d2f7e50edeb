#pragma once
// A program folder with PARAM.db open on the main window's connection, table cammer0, a camera
// view whose frame fills the 1024 x 768 screen (divisors 1), the shared message and question
// boxes, the English texts, and one camera parameter set on the heap.
#include "camview/cammerwidget.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "support/screensize.h"

#include <QMap>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

class CammerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Rows of a camera table (name -> value; a repeated name keeps its last value).
    void setRow(const QString& name, const QString& value, const QString& table = QStringLiteral("cammer0"));
    QMap<QString, QString> rows(const QString& table = QStringLiteral("cammer0"));
    int rowCount(const QString& name, const QString& table = QStringLiteral("cammer0"));
    bool sql(const QString& statement);

    // Loads the set from the table (answering no message box).
    void load();
    // Constructs `set` anew in its own memory (a fresh 100 MB set costs seconds of page faults
    // here, re-using the memory costs milliseconds).
    CammerSingleton& renew(int camera = 0, CammerWidget* owner = nullptr);

    mmtest::ScopedScreenSize screen{1024, 768};
    std::unique_ptr<RiZuDovezo> win;
    std::unique_ptr<CammerWidget> view;
    std::unique_ptr<CammerSingleton> set;
    int savedLan = 0;
};
