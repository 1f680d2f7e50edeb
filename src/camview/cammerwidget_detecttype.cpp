// How the result a camera view is about to store came about, and the alarm-clear text printed on
// that one result image.
#include "camview/cammerwidget.h"

#include "core/globals.h"

void CammerWidget::setDetectType(DETECT_TYPE type)
{
    detectType = type;
}

QString CammerWidget::UpdateFailImage()
{
    // Row 120 "Alarm clear method:" followed by how it was cleared.
    auto cleared = [](int how) { return gaLanStr[120][gLan] + gaLanStr[how][gLan]; };
    QString text;
    switch (detectType) {
    case DT_SKIPPED:
        text = cleared(47);  // "Don't Detect"
        break;
    case DT_TEMPLATE_ADDED:
        text = cleared(48);  // "Add As Temp"
        break;
    case DT_RECHECK_NG:
        text = tr("重新检测NG");
        break;
    case DT_RECHECK_OK:
        text = cleared(61);  // "Re-detected"
        break;
    case DT_MANUAL_NG:
        text = tr("手动抓拍NG");
        break;
    case DT_MANUAL_OK:
        text = tr("手动抓拍OK");
        break;
    default:
        break;
    }
    detectType = WAIT_DETECT;
    return text;
}

void CammerWidget::DeleteAllFailImage() {}
