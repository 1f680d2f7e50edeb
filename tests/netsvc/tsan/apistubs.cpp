// What the HTTP API reaches of the main window and the statistics: the record test runs without
// a main window (gpWin stays null) and sends no request, so none of these is ever called.
#include "mainwin/rizudovezo.h"
#include "stats/countquery.h"
#include "stats/resstatisticsdatabase.h"

void RiZuDovezo::CountWrite() {}

CountQuery::Params ResStatisticsDatabase::countParams(const QString&, const QString&, QString)
{
    return {};
}

void CountQuery::run(const Params&, QJsonObject&) {}

bool CountQuery::acceptable(const QDateTime&, const QDateTime&)
{
    return false;
}
