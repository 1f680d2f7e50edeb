// How the result a camera view is about to store came about, and the alarm-clear text printed on
// that one result image.
#include "camview/cammerwidget.h"

#include "core/globals.h"

void CammerWidget::setDetectType(DETECT_TYPE type)
{
    detectType = type;
}

namespace {

// The alarm-clear text of a result that came about as `type`.
QString clearText(DETECT_TYPE type)
{
    // Row 120 "Alarm clear method:" followed by how it was cleared.
    auto cleared = [](int how) { return gaLanStr[120][gLan] + gaLanStr[how][gLan]; };
    switch (type) {
    case DT_SKIPPED:
        return cleared(47);  // "Don't Detect"
    case DT_TEMPLATE_ADDED:
        return cleared(48);  // "Add As Temp"
    case DT_RECHECK_NG:
        return CammerWidget::tr("重新检测NG");
    case DT_RECHECK_OK:
        return cleared(61);  // "Re-detected"
    case DT_MANUAL_NG:
        return CammerWidget::tr("手动抓拍NG");
    case DT_MANUAL_OK:
        return CammerWidget::tr("手动抓拍OK");
    default:
        return QString();
    }
}

}  // namespace

QString CammerWidget::UpdateFailImage()
{
    const QString text = clearText(detectType);
    detectType = WAIT_DETECT;
    return text;
}

QStringList CammerWidget::alarmClearTexts()
{
    QStringList texts;
    for (DETECT_TYPE type : {DT_SKIPPED, DT_TEMPLATE_ADDED, DT_RECHECK_NG, DT_RECHECK_OK, DT_MANUAL_NG, DT_MANUAL_OK})
        texts << clearText(type);
    return texts;
}

void CammerWidget::DeleteAllFailImage() {}
