// The USB image archive's settings dialog, empty and filled.
#include "gallery.h"

#include "archive/saveimagesettingdailog.h"

#include <QJsonObject>

// Saves pictures of two separate dialogs in turn, the first before the second exists, so no
// filled-in value can show in it.
void archiveScenes(Gallery& g)
{
    SaveImageSettingDailog empty;
    empty.show();
    g.save(&empty, QStringLiteral("archivesettings_empty"));
    empty.hide();

    SaveImageSettingDailog filled;
    // Filled before show(), so the saved picture has these values.
    filled.init(QJsonObject{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 1}});
    filled.show();
    g.save(&filled, QStringLiteral("archivesettings"));
    filled.hide();
}
