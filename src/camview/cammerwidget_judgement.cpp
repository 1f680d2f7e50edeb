// What a detection of this camera is judged on, and why it is not when something of it could not
// be read or did not come: the one answer the cycle asks for before the engine runs.
#include "camview/cammerwidget.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "params/cammersingleton.h"
#include "params/roiparamranges.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <opencv2/core.hpp>

#include <algorithm>


namespace {

QString text(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}

bool validDetection(int d) { return d >= 0 && d < CammerWidget::kDetections; }

}  // namespace

QString CammerWidget::setupFaultWhy(int d) const
{
    if (!validDetection(d))
        return text(judgementrows::kRowCountReset);
    const QString standIn = setupstandin::setAsideName();
    if (!standIn.isEmpty())
        return text(judgementrows::kRowShippedStandsIn).arg(standIn);
    if (runParams) {
        const CammerSingleton& s = *runParams;
        switch (s.loadFault(d)) {
        case CammerSingleton::LoadCountOutOfRange:
            return text(judgementrows::kRowCountReset);
        case CammerSingleton::LoadRoiMissing:
            return text(judgementrows::kRowRoiMissing).arg(s.loadFaultRoi(d) + 1);
        case CammerSingleton::LoadPolygonPoints:
            return text(judgementrows::kRowPolygonPoints).arg(s.loadFaultRoi(d) + 1);
        default:
            break;
        }
        const int count = std::clamp(s.roiCount[d], 0, int(kRois));
        for (int j = 0; j < count; ++j) {
            switch (s.roiFault(d, j)) {
            case CammerSingleton::RoiUsable:
                break;
            case CammerSingleton::RoiUnknownType:
                return text(judgementrows::kRowUnknownType).arg(j + 1).arg(s.roiType[d][j]);
            case CammerSingleton::RoiUnknownShape:
                return text(judgementrows::kRowUnknownShape).arg(j + 1).arg(s.shapeType[d][j]);
            case CammerSingleton::RoiTooSmall:
            default:
                return text(judgementrows::kRowTooSmall).arg(j + 1).arg(CammerSingleton::kMinRoiSpan);
            }
            // A judged ROI's mask holds at least the pixels of the smallest rectangle.
            const cv::Mat& mask = runMasks[d][j];
            const int least = CammerSingleton::minRoiPixels(screenScaleX, screenScaleY);
            const int pixels = mask.empty() || mask.type() != CV_8UC1 ? 0 : cv::countNonZero(mask);
            if (CammerSingleton::judgedRoiType(s.roiType[d][j]) && pixels < least)
                return text(judgementrows::kRowNoPixels).arg(j + 1).arg(pixels).arg(least);
            // Its parameters are values the editor offers: one outside can let pass what every
            // value the operator could choose would find.
            const int params[3] = {s.param1[d][j], s.param2[d][j], s.param3[d][j]};
            int value = 0;
            const int k = roiparams::firstOutOfRange(s.roiType[d][j], params, gpWPara && gpWPara->showAllParam, &value);
            if (k >= 0) {
                const roiparams::Range& r = roiparams::rangeOf(s.roiType[d][j], k);
                return text(judgementrows::kRowParamOutOfRange).arg(j + 1).arg(k + 1).arg(value).arg(r.lo).arg(r.hi);
            }
        }
    }
    if (!unreadableTemplates[d].isEmpty()) {
        const int k = unreadableTemplates[d].first();
        return text(judgementrows::kRowTemplateUnreadable).arg(k + 1).arg(templateFile(d, k));
    }
    if (ignoreMaskUnreadable[d])
        return text(judgementrows::kRowIgnoreUnreadable).arg(ignoreMaskFile(d));
    return QString();
}

bool CammerWidget::frameCameSince(qint64 moment) const
{
    return frameTakenConnected() && lastFrameMs >= 0 && lastFrameMs >= moment;
}

qint64 CammerWidget::frozenForMs() const
{
    const WizardPara* p = gpWPara;
    if (!opened || !cameraConnected || isSimulated || (p && p->externalTrig) || lastFrameMs < 0)
        return -1;
    return Clock::monotonicMs() - lastFrameMs;
}

void CammerWidget::templateSlotReplaced(int d, int k)
{
    if (validDetection(d))
        unreadableTemplates[d].removeAll(k);
}
