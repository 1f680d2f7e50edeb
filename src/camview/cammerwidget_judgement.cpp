// What a detection of this camera is judged on, and why it is not when something of it could not
// be read or did not come: the one answer the cycle asks for before the engine runs.
#include "camview/cammerwidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/storedrows.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/roiparamranges.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <opencv2/core.hpp>

#include <algorithm>


namespace {

bool judgedDetection(int d) { return d >= 0 && d < CammerWidget::kDetections; }

}  // namespace

QString CammerWidget::setupFaultWhy(int d, int* area) const
{
    int scratch = -1;
    int& named = area ? *area : scratch;
    named = -1;
    if (!judgedDetection(d))
        return langTextClamped(judgementrows::kRowCountReset);
    const QString standIn = setupstandin::standsInFor(cameraIndex, d);
    if (!standIn.isEmpty())
        return standIn;
    // Rows that read whole but are not the rows saved are told after what is wrong in them: the
    // area or the value named says more than that something changed.
    QString notSaved;
    if (gpWPara) {
        const QString why = gpWPara->storedFaultWhy();
        if (gpWPara->storedFault.kind == WizardPara::StoredNotSaved)
            notSaved = why;
        else if (!why.isEmpty())
            return why;
    }
    if (runParams) {
        const CammerSingleton& s = *runParams;
        const int j = s.loadFaultRoi(d);
        const CammerSingleton::LoadFaultDetail f = s.loadFaultDetail(d);
        switch (s.loadFault(d)) {
        case CammerSingleton::LoadNone:
            break;
        case CammerSingleton::LoadCountOutOfRange:
            return langTextClamped(judgementrows::kRowCountReset);
        case CammerSingleton::LoadDetectRowDamaged:
            return langTextClamped(storedrows::kRowDetectRowDamaged);
        case CammerSingleton::LoadRoiMissing:
            named = j;
            return langTextClamped(judgementrows::kRowRoiMissing).arg(j + 1);
        case CammerSingleton::LoadPolygonPoints:
            named = j;
            return langTextClamped(judgementrows::kRowPolygonPoints).arg(j + 1);
        case CammerSingleton::LoadNotANumber:
            named = j;
            return langTextClamped(storedrows::kRowRoiNotNumber).arg(j + 1).arg(f.field + 1).arg(QString::fromUtf8(f.text));
        case CammerSingleton::LoadFieldCount:
            named = j;
            return langTextClamped(storedrows::kRowRoiFieldCount).arg(j + 1).arg(f.count).arg(f.expected);
        case CammerSingleton::LoadDoubleRow:
            named = j;
            return langTextClamped(storedrows::kRowDoubleRow).arg(f.count).arg(QString::fromUtf8(f.text));
        case CammerSingleton::LoadRowBeyondCount:
            return langTextClamped(storedrows::kRowRowBeyondCount).arg(QString::fromUtf8(f.text)).arg(f.count);
        case CammerSingleton::LoadNotSaved:
            if (notSaved.isEmpty())
                notSaved = langTextClamped(storedrows::kRowAreasNotSaved);
            break;
        case CammerSingleton::LoadValueOutOfRange:
        default:
            named = j;
            return langTextClamped(storedrows::kRowRoiValueOutOfRange).arg(j + 1).arg(f.field + 1).arg(f.value).arg(f.lo).arg(f.hi);
        }
        const int count = std::clamp(s.roiCount[d], 0, int(kRois));
        for (int j = 0; j < count; ++j) {
            named = j;
            int pixels = 0;
            switch (s.judgeable(d, j, runMasks[d][j], screenScaleX, screenScaleY, &pixels)) {
            case CammerSingleton::RoiUsable:
                break;
            case CammerSingleton::RoiUnknownType:
                return langTextClamped(judgementrows::kRowUnknownType).arg(j + 1).arg(s.roiType[d][j]);
            case CammerSingleton::RoiUnknownShape:
                return langTextClamped(judgementrows::kRowUnknownShape).arg(j + 1).arg(s.shapeType[d][j]);
            case CammerSingleton::RoiTooFewPixels:
                return langTextClamped(judgementrows::kRowNoPixels).arg(j + 1).arg(pixels).arg(
                    CammerSingleton::minRoiPixels(screenScaleX, screenScaleY));
            case CammerSingleton::RoiTooSmall:
            default:
                return langTextClamped(judgementrows::kRowTooSmall).arg(j + 1).arg(CammerSingleton::kMinRoiSpan);
            }
            // Its parameters are values the editor offers: one outside can let pass what every
            // value the operator could choose would find. The slider is named as the panel names it.
            const int params[3] = {s.param1[d][j], s.param2[d][j], s.param3[d][j]};
            int value = 0;
            const int k = roiparams::firstOutOfRange(s.roiType[d][j], params, gpWPara && gpWPara->showAllParam, &value);
            if (k >= 0) {
                const roiparams::Range& r = roiparams::rangeOf(s.roiType[d][j], k);
                return langTextClamped(judgementrows::kRowParamOutOfRange)
                    .arg(j + 1)
                    .arg(langTextClamped(roiparams::captionRow(s.roiType[d][j], k)))
                    .arg(value)
                    .arg(r.lo)
                    .arg(r.hi);
            }
        }
        named = -1;
    }
    if (!notSaved.isEmpty())
        return notSaved;
    // The templates and the mask are the files saved last, where their folder was proven.
    if (!setupFileFaults[d].isEmpty()) {
        const QString name = setupFileFaults[d].firstKey();
        const QString path = name.isEmpty() ? detectionFolder(d) : detectionFolder(d) + QLatin1Char('/') + name;
        return langTextClamped(setupFileFaults[d].first()).arg(path);
    }
    if (!unreadableTemplates[d].isEmpty()) {
        const int k = unreadableTemplates[d].first();
        return langTextClamped(judgementrows::kRowTemplateUnreadable).arg(k + 1).arg(templateFile(d, k));
    }
    if (ignoreMaskUnreadable[d])
        return langTextClamped(judgementrows::kRowIgnoreUnreadable).arg(ignoreMaskFile(d));
    return QString();
}

bool CammerWidget::frameCameSince(qint64 moment) const
{
    return frameTakenConnected() && lastFrameMs >= 0 && lastFrameMs >= moment;
}

qint64 CammerWidget::frozenForMs() const
{
    const WizardPara* p = gpWPara;
    if (!opened || !cameraConnected || isSimulated || lastFrameMs < 0)
        return -1;
    if (p && p->externalTrig) {
        // Frames come only with the machine's trigger: a picture is stale only when it is older
        // than the frames of the last cycle, whose trigger this camera missed.
        const qint64 cycleFrames = gpWin ? gpWin->triggerSetMoment() : -1;
        if (cycleFrames < 0 || lastFrameMs >= cycleFrames)
            return -1;
    }
    return Clock::monotonicMs() - lastFrameMs;
}

void CammerWidget::templateSlotReplaced(int d, int k)
{
    if (judgedDetection(d))
        unreadableTemplates[d].removeAll(k);
}
