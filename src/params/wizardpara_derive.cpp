// The detection tables and I/O signal names that follow from the system function.
#include "params/wizardpara.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"

#include <QFile>
#include <QTextStream>

namespace {

enum SysFunc { kStandard = 0, kTwoColour = 1, kTurntable = 2, kMultiDetect = 3 };

// UI texts used for the signal names.
enum TextRow {
    kOpen = 301, kSafety = 302, kBack = 303, kRsv = 304, kClamp = 305, kEjector = 306,
    kAlarm = 307, kLeftMold = 376, kRightMold = 377, kTransferMold = 378, kShiftLeft = 379,
    kResetKey = 380, kStartKey = 381, kShiftRight = 382,
};

// Names of the input and output functions of the multi-detection terminals; an index outside
// the table (only a damaged PARAM.db holds one) shows as a reserved signal.
QString inputName(int function)
{
    if (function < 0 || function >= 16)
        return langTextClamped(kRsv);
    return inputFunctionText(function);
}

QString outputName(int function)
{
    if (function < 0 || function >= 14)
        return langTextClamped(kRsv);
    return outputFunctionText(function);
}

bool validIndex(int i) { return i >= 0 && i < 8; }

}

void WizardPara::deriveDetectTables()
{
    switch (sysFunc) {
    case kStandard: {
        gDNum = 2;
        detectSlotNum = 4;
        isDetectEnabled[0] = isDetectProd;
        isDetectEnabled[1] = 1;
        trigInput[0] = 0;
        trigInput[1] = isSemiAuto ? 2 : 0;
        const int v = ejectorPulseOnProdNg ? 0 : 1;
        outInitState[5] = outInitState[6] = outInitState[7] = v;
        if (!prodAlarmOut5)
            outInitState[4] = v;
        break;
    }
    case kTwoColour:
    case kTurntable: {
        gDNum = 4;
        detectSlotNum = 4;
        if (static_cast<unsigned>(moldSide) > 3)
            moldSide = 0;
        const int p = isDetectProd ? 1 : 0;
        const bool turntable = sysFunc == kTurntable;
        // Input of the second detection of a pair: the shared "either" input, or input 2 in
        // semi-automatic mode on the turntable.
        auto second = [&](int own) { return (turntable && isSemiAuto) ? 2 : own; };
        if (moldSide == 0) {
            isDetectEnabled[0] = p; isDetectEnabled[1] = 1; isDetectEnabled[2] = 0; isDetectEnabled[3] = 0;
            if (gpWin)
                gpWin->halfSelect = 1;
            trigInput[0] = 0;
            trigInput[1] = turntable ? second(0) : 2;
        } else if (moldSide == 1) {
            isDetectEnabled[0] = 0; isDetectEnabled[1] = 0; isDetectEnabled[2] = p; isDetectEnabled[3] = 1;
            if (gpWin)
                gpWin->halfSelect = 0;
            trigInput[0] = turntable ? 3 : 0;
            trigInput[1] = turntable ? second(3) : 3;
        } else {
            isDetectEnabled[0] = p; isDetectEnabled[1] = 1; isDetectEnabled[2] = p; isDetectEnabled[3] = 1;
            trigInput[0] = turntable ? 255 : 0;
            trigInput[1] = turntable ? second(255) : 255;
        }
        break;
    }
    case kMultiDetect:
        gDNum = detectNum;
        detectSlotNum = detectNum;
        for (int d = 0; d < 8; ++d) {
            if (d >= detectNum) {
                isDetectEnabled[d] = 0;
                trigInput[d] = -1;
                continue;
            }
            // A group or input choice outside the tables (a damaged PARAM.db) leaves the
            // detection out of use instead of reading beyond the tables.
            const int group = detectTrigGroup[d];
            const bool usable = validIndex(group) && validIndex(trigGroupInput[group]);
            detectTrigGroupUsed[d] = (group == -1 || validIndex(group)) ? group : -1;
            if (!usable) {
                isDetectEnabled[d] = 0;
                trigInput[d] = -1;
            } else {
                isDetectEnabled[d] = 1;
                trigInput[d] = TriginNo[trigGroupInput[group]] - 1;
            }
        }
        break;
    default:
        break;
    }
}

void WizardPara::loadSignalNames()
{
    QFile file(QStringLiteral("name.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        setBuiltinSignalNames();
        return;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    for (int i = 0; i < 8; ++i)
        gaName[i] = in.atEnd() ? QString() : in.readLine();
}

void WizardPara::setBuiltinSignalNames()
{
    for (QString& name : gaName)
        name = langTextClamped(kRsv);

    switch (sysFunc) {
    case kStandard: {
        const int rows[] = {kOpen, kSafety, kBack, kRsv, kClamp, kEjector, kAlarm};
        for (int i = 0; i < 7; ++i)
            gaName[i] = langTextClamped(rows[i]);
        gaName[7] = moldAlarmOut4 ? QStringLiteral(" O 4") : langTextClamped(kRsv);
        break;
    }
    case kTwoColour: {
        const int rows[] = {kOpen, kSafety, kLeftMold, kRightMold, kClamp, kTransferMold, kAlarm};
        for (int i = 0; i < 7; ++i)
            gaName[i] = langTextClamped(rows[i]);
        break;
    }
    case kTurntable: {
        const int rows[] = {kShiftLeft, kResetKey, kStartKey, kShiftRight, kTransferMold, kEjector, kAlarm};
        for (int i = 0; i < 7; ++i)
            gaName[i] = langTextClamped(rows[i]);
        break;
    }
    case kMultiDetect:
        // Indexes 0..8 name input terminals 1..9, indexes 9..17 output terminals 1..9;
        // terminal 2 of the inputs is the safety door, terminal 3 of the outputs the alarm.
        gaName[0] = inputName(inFunc[0]);
        gaName[1] = langTextClamped(kSafety);
        for (int k = 1; k < 8; ++k)
            gaName[1 + k] = inputName(inFunc[k]);
        gaName[9] = outputName(outFunc[0]);
        gaName[10] = outputName(outFunc[1]);
        gaName[11] = langTextClamped(kAlarm);
        for (int k = 2; k < 8; ++k)
            gaName[10 + k] = outputName(outFunc[k]);
        break;
    default:
        break;
    }
}
