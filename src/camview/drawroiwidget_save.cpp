// Saving the edited set-up: the one place where ROI edits become effective. The running and the
// editing set of every camera are compared on their stored content; after one question the
// editing set of each camera that differs is stored in PARAM.db first. Only a set PARAM.db holds
// replaces the running one and gets its operation-log lines (one per added, deleted or changed
// ROI); a camera whose save failed keeps running on what is stored, keeps its edit in the editor
// and is named to the operator. The positioning models are rebuilt where needed, and every camera
// marked for it is re-trained (also after "no" and when nothing differed).
#include "camview/drawroiwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/savefailurerows.h"
#include "core/globals.h"
#include "engine/cammerrecongnize.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"

#include <QDebug>

namespace {
constexpr int kRowNoTemplate = 789;  // "%1 has no template: until "Resample", every mould is judged NG!"

QString shapeName(int kind)
{
    return langText(kind == CammerSingleton::ShapeRect ? 74 : kind == CammerSingleton::ShapeCircle ? 75 : 76);
}

// A spot ROI's grey band as the panel edits it and its label shows it: the minimum in the low
// byte of param3, the maximum in the byte above.
int minGray(int p3) { return p3 & 0xff; }
int maxGray(int p3) { return (p3 >> 8) & 0xff; }

bool positioning(int type) { return type == 3 || type == 10; }

// The added-function text of an ROI of `type`. Every value stands under its own caption, as the
// panel edits it and the changed-ROI lines name it: a defect ROI keeps its sensitivity in
// param1, its alarm area in param2 and its filter size in param3 (the row asks for sensitivity,
// filter size, area); a position ROI's three values are named as its changed line names them
// (accuracy param1, least match param2, search speed param3; the row asks for speed first).
QString addedText(const CammerSingleton& s, int d, int j)
{
    switch (s.roiType[d][j]) {
    case 0:
        return langText(78).arg(s.param1[d][j]).arg(s.param3[d][j]).arg(s.param2[d][j]);
    case 1:
        return langText(77).arg(minGray(s.param3[d][j])).arg(maxGray(s.param3[d][j])).arg(s.param1[d][j]).arg(s.param2[d][j]);
    case 2:
        return langText(17);
    case 3:
        return langText(79).arg(s.param3[d][j]).arg(s.param1[d][j]).arg(s.param2[d][j]);
    case 10:
        return langText(583);
    default:
        return QString();
    }
}

// The name of a function, as a deleted ROI and a changed function name it.
QString functionName(int type)
{
    switch (type) {
    case 0: return langText(25);
    case 1: return langText(15);
    case 2: return langText(17);
    case 3: return langText(21);
    case 7: return langText(521);
    case 8: return langText(626);
    case 9: return langText(710);
    case 10: return langText(583);
    default: return QString();
    }
}

// One "from %1 to %2" part: present only when the values differ.
QString part(int row, int before, int after)
{
    return before == after ? QString() : langText(row).arg(before).arg(after);
}

// The line of a changed ROI j (below both counts), empty when nothing worth a line changed.
QString changedLine(const CammerSingleton& o, const CammerSingleton& n, int d, int j, bool& positioningChanged)
{
    const int kind = n.shapeType[d][j];
    const bool moved = !sameStoredShape(o, n, d, j, kind);
    const int ot = o.roiType[d][j], nt = n.roiType[d][j];
    QString function;
    if (ot == nt) {
        function = langText(84);
    } else {
        function = langText(82) + functionName(ot == 10 ? 3 : ot) + langText(83);
        if (positioning(ot))
            positioningChanged = true;
    }
    QString detail;
    bool anyPart = false;
    auto parts = [&](int row, std::initializer_list<QString> list) {
        QStringList filled;
        for (const QString& s : list) {
            anyPart = anyPart || !s.isEmpty();
            filled << s;
        }
        QString t = langText(row);
        for (const QString& s : filled)
            t = t.arg(s);
        return t;
    };
    switch (nt) {
    case 0:
        detail = parts(97, {part(94, o.param1[d][j], n.param1[d][j]), part(95, o.param2[d][j], n.param2[d][j]),
                            part(96, o.param3[d][j], n.param3[d][j])});
        break;
    case 1:
        detail = parts(89, {part(85, minGray(o.param3[d][j]), minGray(n.param3[d][j])),
                            part(86, maxGray(o.param3[d][j]), maxGray(n.param3[d][j])),
                            part(87, o.param1[d][j], n.param1[d][j]), part(88, o.param2[d][j], n.param2[d][j])});
        break;
    case 3:
        detail = parts(93, {part(90, o.param1[d][j], n.param1[d][j]), part(91, o.param2[d][j], n.param2[d][j]),
                            part(92, o.param3[d][j], n.param3[d][j])});
        positioningChanged = true;
        break;
    case 2:
        detail = langText(17);
        break;
    case 10:
        detail = langText(583);
        break;
    default:
        break;
    }
    const bool paramsCount = anyPart && (nt == 0 || nt == 1 || nt == 3);
    if (!moved && !paramsCount)
        return QString();
    return langText(99).arg(shapeName(kind)).arg(j + 1).arg(function, detail, moved ? langText(98) : QString());
}
}  // namespace

QString DrawROIWidget::detectionsWithoutTemplate(const bool (&cameras)[8]) const
{
    QStringList names;
    for (int c = 0; c < std::clamp(numCamera, 0, 8); ++c) {
        const CammerWidget* v = win->cameraWidgets[c];
        if (!cameras[c] || !v || !v->editParams || !gpWPara)
            continue;
        for (int d = 0; d < gDNum && d < CammerSingleton::kDetections; ++d) {
            if (gpWPara->isDetectEnabled[d] && v->editParams->roiCount[d] > 0 && v->templateIsPlaceholder(d))
                names << langText(73).arg(c + 1).arg(detectionName(d)).trimmed();
        }
    }
    return names.join(QStringLiteral("\r\n"));
}

bool DrawROIWidget::SlotSaveData()
{
    const int cameras = std::clamp(numCamera, 0, 8);
    bool stored = true;
    // 1.
    bool differ[8] = {};
    bool any = false;
    for (int c = 0; c < cameras; ++c) {
        const CammerWidget* v = win->cameraWidgets[c];
        if (v && v->runParams && v->editParams && !sameStoredContent(*v->runParams, *v->editParams))
            differ[c] = any = true;
    }
    for (int c = 0; c < cameras; ++c)
        editKept[c] = false;  // set again below for each camera whose edit PARAM.db refuses
    // 2. 3. An enabled detection that is to judge ROIs against the built-in placeholder instead of
    // a template judges every mould NG: the operator hears so before he saves.
    if (any) {
        const QString missing = detectionsWithoutTemplate(differ);
        if (!missing.isEmpty())
            warn(langText(kRowNoTemplate).arg(missing));
        if (ask(langText(72))) {
            QStringList notSaved;
            for (int c = 0; c < cameras; ++c) {
                if (!differ[c])
                    continue;
                CammerWidget* v = win->cameraWidgets[c];
                // Stored first: the edit reaches the running set, the view and the log only once
                // PARAM.db holds it (the save is one transaction: all of it or nothing). Only the
                // detections the operator changed are written: one he did not touch keeps its
                // stored rows, and what loading could not take of them.
                const unsigned savedDetections = CammerSingleton::differingDetections(*v->runParams, *v->editParams);
                if (!v->editParams->SaveDatatoFile(savedDetections)) {
                    qCritical().noquote() << "PARAM.db: the ROIs of camera" << c + 1
                                          << "could not be saved; the view keeps running on what is stored";
                    notSaved << QString::number(c + 1);
                    editKept[c] = true;
                    continue;
                }
                const CammerSingleton& o = *v->runParams;
                const CammerSingleton& n = *v->editParams;
                bool positioningChanged = false;
                for (int d = 0; d < gDNum && d < CammerSingleton::kDetections; ++d) {
                    const QString header = langText(73).arg(c + 1).arg(detectionName(d));
                    const int nOld = std::clamp(o.roiCount[d], 0, int(CammerSingleton::kRois));
                    const int nNew = std::clamp(n.roiCount[d], 0, int(CammerSingleton::kRois));
                    for (int j = 0; j < std::max(nOld, nNew); ++j) {
                        QString line;
                        if (j >= nOld) {
                            line = langText(80).arg(shapeName(n.shapeType[d][j])).arg(j + 1).arg(addedText(n, d, j));
                            positioningChanged = positioningChanged || positioning(n.roiType[d][j]);
                        } else if (j >= nNew) {
                            line = langText(81).arg(shapeName(o.shapeType[d][j])).arg(j + 1).arg(functionName(o.roiType[d][j]));
                            positioningChanged = positioningChanged || positioning(o.roiType[d][j]);
                        } else {
                            line = changedLine(o, n, d, j, positioningChanged);
                        }
                        if (!line.isEmpty())
                            win->InsertRecord(header + line, QStringLiteral("set"));
                    }
                }
                copyStoredContent(*v->runParams, *v->editParams);
                v->RestorMask();
                // What loading could not take is now stored as the operator saw it in the editor, in
                // the detections he changed; and his own areas replace a shipped set-up that stood
                // in for those (another detection or camera keeps it).
                v->runParams->clearLoadFaults(savedDetections);
                setupstandin::end(c, savedDetections);
                retrainCamera[c] = true;
                if (positioningChanged && v->engine && gpWPara) {
                    for (int d = 0; d < gDNum && d < CammerSingleton::kDetections; ++d) {
                        if (!gpWPara->isDetectEnabled[d])
                            continue;
                        v->engine->CreateHomoShape(d);
                        v->engine->CreateShape(d);
                    }
                }
            }
            if (!notSaved.isEmpty()) {
                stored = false;
                warn(langText(SaveFailureRow::kRoisNotSaved).arg(notSaved.join(QStringLiteral(", "))));
            }
        }
    }
    // 5. Re-training, in every case.
    for (int c = 0; c < cameras; ++c) {
        if (!retrainCamera[c])
            continue;
        retrainCamera[c] = false;
        CammerWidget* v = win->cameraWidgets[c];
        if (!v || !v->engine || !gpWPara)
            continue;
        for (int d = 0; d < gDNum && d < CammerSingleton::kDetections; ++d)
            if (gpWPara->isDetectEnabled[d])
                v->engine->VarTrain(d);
    }
    return stored;
}
