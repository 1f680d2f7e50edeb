/*
 * Turns an ROI's type, packed parameters and measured value into the short texts drawn beside it.
 * Text is built in two steps: resultParamText or viewLimitText formats the limit, then resultLabel
 * or one of the viewRoiText functions puts the ROI number before it, dropping the limit when a
 * detection has many ROIs. The settings come in as an argument, which labelParams can supply, so
 * the formatters themselves read no global state.
 */
#include "camview/roilabels.h"

#include "core/globals.h"
#include "engine/param_roi.h"
#include "params/roiparamranges.h"
#include "params/wizardpara.h"

namespace {

int lo16(int p) { return roiparams::half16(p, false); }
int hi16(int p) { return roiparams::half16(p, true); }
int b0(int p) { return roiparams::byteOf(p, 0); }
int b1(int p) { return roiparams::byteOf(p, 1); }

QString range(long long a, long long b) { return QStringLiteral("%1--%2").arg(a).arg(b); }
QString colourArea(const WizardPara& wp) { return QStringLiteral("%1, %2").arg(wp.colorAreaMin).arg(wp.colorAreaMax); }

} // namespace

const WizardPara& labelParams()
{
    static const WizardPara defaults;
    // gpWPara is looked at on each call, so a set installed later replaces the defaults without
    // further action.
    return gpWPara ? *gpWPara : defaults;
}

QString resultParamText(int roiType, int p1, int p2, const WizardPara& wp)
{
    switch (roiType) {
    case ROI_DEFECT:
        return QString::number(wp.showAllParam == 0 ? wp.defectArea : p2);
    case ROI_SIMILARITY:
        return QString::number(p1);
    case ROI_SPOT:
        return range(p1, p2);
    case ROI_WHITE_COUNT:
    case ROI_BLACK_COUNT:
        // Both limits share one parameter: p2 = 0x00C80032 gives "50--200".
        return range(lo16(p2), hi16(p2));
    case ROI_COLOR_SPOT:
        return colourArea(wp);
    default:
        return QString::number(p2);
    }
}

QString resultLabel(int n, int roiCount, const QString& paramText, int value)
{
    if (roiCount > 10)
        return QStringLiteral("%1: %2").arg(n).arg(value);
    // The parameter text goes in before the value, so it must not contain a place marker such as
    // %1, or the next arg() would fill that instead.
    return QStringLiteral("%1: %2 / %3 ").arg(n).arg(paramText).arg(value);
}

QString viewLimitText(int roiType, int p1, int p2, int p3, bool templateSource, const WizardPara& wp)
{
    const bool showAll = wp.showAllParam != 0;
    switch (roiType) {
    case ROI_DEFECT:
        if (!templateSource)
            return QString::number(showAll ? p2 : wp.defectArea);
        if (!showAll)
            return QStringLiteral("%1, %2, %3").arg(p1).arg(wp.defectArea).arg(wp.filterSize);
        return QStringLiteral("%1,%2,%3").arg(p1).arg(p2).arg(p3);
    case ROI_SPOT:
        if (!templateSource)
            return range(p1, p2);
        return QStringLiteral("%1--%2,%3--%4").arg(p1).arg(p2).arg(b0(p3)).arg(b1(p3));
    case ROI_BLACK_AREA:
    case ROI_WHITE_AREA:
        if (!templateSource)
            return range(p2, p3);
        return QStringLiteral("%1, %2").arg(b0(p1)).arg(p2);
    case ROI_SIMILARITY:
        return QString::number(p1);
    case ROI_WHITE_COUNT:
    case ROI_BLACK_COUNT:
        if (!templateSource)
            return range(lo16(p2), hi16(p2));
        // With p1 = 128, p2 = 0x00C80032 and p3 = 5 this reads "128,50--200,5".
        return QStringLiteral("%1,%2--%3,%4").arg(b0(p1)).arg(lo16(p2)).arg(hi16(p2)).arg(p3);
    case ROI_COLOR_SPOT:
        return colourArea(wp);
    default:
        return QString::number(p2);
    }
}

QString viewRoiText(int n, int roiCount, const QString& limit, int value)
{
    if (roiCount >= 37)
        return QStringLiteral("%1: %2").arg(n).arg(value);
    return QStringLiteral("%1: %2 / %3 ").arg(n).arg(limit).arg(value);
}

QString viewRoiTextUnjudged(int n, int roiCount, const QString& limit)
{
    if (roiCount >= 37)
        return QString::number(n);
    return QStringLiteral("%1: %2").arg(n).arg(limit);
}

int reCheckOrdinal(int d, const WizardPara& wp, const int (&left)[8])
{
    // Under sysFunc 1 or 2, detection 5 uses position 1; otherwise d itself is the index and needs
    // the bounds check below.
    const int pos = (wp.sysFunc == 1 || wp.sysFunc == 2) ? (d & 1) : d;
    if (pos < 0 || pos >= 8)
        return 0;
    const int total = pos < 2 ? wp.reCheckNum[pos] : 0;
    // With a count of 3 and 2 left, the result is 1.
    return total - left[pos];
}
