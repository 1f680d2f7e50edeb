/*
 * Registers CountGroup with Qt's metatype system for queued signal arguments.
 */
#include "stats/countgroup.h"

void registerStatisticsTypes()
{
    qRegisterMetaType<CountGroup>("CountGroup");
}
