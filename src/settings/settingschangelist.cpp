/*
 * Compares two parameter sets field by field and builds one string that tells the differences.
 * settingsChangeList makes a Builder holding both sets, whose text begins with the heading and
 * grows by a phrase wherever old and new differ. Plain int settings are driven by tables of Line
 * entries; arrays, flags with special wording and the password are handled by single calls between
 * the tables. The order of the calls is the order of the phrases. Neither set is changed, and two
 * equal sets give the heading alone.
 */
#include "settings/settingschangelist.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "params/wizardpara.h"

#include <cstring>

namespace {

// Rows of the UI text table. The captions used in the Line tables are mostly written there as bare
// row numbers.
enum TextRow {
    kHead = 235, kDelay = 236, kExposure = 237, kGain = 238, kReCheck = 239, kSwitchTo = 240,
    kValue = 245, kSharp = 246, kContrast = 247, kPassword = 249, kActive = 250, kDeactive = 251,
    kProhibitClamp = 252, kAllowClamp = 253, kProd = 263, kMold = 264, kGamma = 365, kColor = 270,
    kLeftMold = 376, kRightMold = 377, kAllMolds = 383, kStopClamp = 179, kUseStatistics = 554,
};

QString num(int v)
{
    return QString::number(v);
}

// A setting with its caption row and how its line reads.
enum Kind { Value, Switch };
struct Line {
    // A pointer to an int member, so one entry can read the same field from both sets. Array
    // elements do not fit this type and go through value() or formatted().
    int WizardPara::*member;
    int caption;
    // Value prints the old and the new number, Switch only the new state.
    Kind kind;
};

// Holds references, not copies: both sets must outlive it, which they do inside
// settingsChangeList.
class Builder {
public:
    Builder(const WizardPara& live, const WizardPara& edit) : a(live), b(edit), text(langTextClamped(kHead)) {}

    // ", <caption> is changed from <old> to <new>"
    void value(int oldV, int newV, const QString& caption)
    {
        // The three texts go into one arg() call, which fills all places in a single pass, so a
        // percent sign inside a caption is not taken for a placeholder.
        if (oldV != newV)
            text += langTextClamped(kValue).arg(caption, num(oldV), num(newV));
    }
    // ", <caption> is changed to active|deactive"
    void switched(bool changed, const QString& caption, bool active)
    {
        // The caller decides what counts as changed and as active, which lets flags with inverted
        // values or several fields use the same wording.
        if (changed)
            text += langTextClamped(kSwitchTo).arg(caption) + langTextClamped(active ? kActive : kDeactive);
    }
    // With filterSize going from 3 to 5, the Value branch adds the caption of row 22 with 3 and 5.
    // A Switch compares the raw ints, so a step from 1 to 2 also adds a phrase, reading active.
    void line(const Line& l)
    {
        const int oldV = a.*(l.member), newV = b.*(l.member);
        if (l.kind == Value)
            value(oldV, newV, langTextClamped(l.caption));
        else
            switched(oldV != newV, langTextClamped(l.caption), newV != 0);
    }
    void lines(std::initializer_list<Line> list)
    {
        for (const Line& l : list)
            line(l);
    }
    // A line of a row with %1 the subject, %2 and %3 old and new.
    void formatted(int row, const QString& subject, int oldV, int newV)
    {
        if (oldV != newV)
            text += langTextClamped(row).arg(subject, num(oldV), num(newV));
    }

    const WizardPara& a;
    const WizardPara& b;
    QString text;
};

// The length is limited to the array, so a password that fills it without a terminator is still
// read within bounds. Bytes after the first NUL do not count: leftovers behind the same text are
// no change. Two empty passwords are equal.
bool samePasswords(const WizardPara& a, const WizardPara& b)
{
    const std::size_t la = strnlen(a.password, sizeof a.password);
    const std::size_t lb = strnlen(b.password, sizeof b.password);
    return la == lb && std::memcmp(a.password, b.password, la) == 0;
}

} // namespace

QString settingsChangeList(const WizardPara& live, const WizardPara& edit)
{
    using W = WizardPara;
    Builder out(live, edit);
    const W& a = live;
    const W& b = edit;

    // Elements 0 and 1 of trigInDelay share one wording and differ by the subject put into it. Of
    // reCheckNum only element 1 is listed.
    out.formatted(kDelay, langTextClamped(kProd), a.trigInDelay[0], b.trigInDelay[0]);
    out.formatted(kDelay, langTextClamped(kMold), a.trigInDelay[1], b.trigInDelay[1]);
    out.formatted(kReCheck, langTextClamped(kMold), a.reCheckNum[1], b.reCheckNum[1]);
    out.lines({{&W::filterSize, 22, Value}, {&W::defectArea, 24, Value},
               {&W::isSemiAuto, 174, Switch}, {&W::isDetectProd, 175, Switch}});
    // Motion correction stores 0 for on and -1 for off.
    out.switched(a.motionCorrect != b.motionCorrect, langTextClamped(176), b.motionCorrect == 0);
    out.line({&W::isTempAutoUpdate, 400, Switch});

    // All eight entries are compared, whatever the number of cameras in use, and the text counts
    // from 1. A gain in element 1 going from 4 to 6 is reported with "2", "4" and "6". The phrases
    // are grouped by entry, not by kind of setting.
    for (int c = 0; c < 8; ++c) {
        const QString k = num(c + 1);
        out.formatted(kExposure, k, a.exposeTime[c], b.exposeTime[c]);
        out.formatted(kGain, k, a.adjustPlus[c], b.adjustPlus[c]);
        out.formatted(kSharp, k, a.sharp[c], b.sharp[c]);
        out.formatted(kContrast, k, a.contrast[c], b.contrast[c]);
        out.formatted(kGamma, k, a.gamma[c], b.gamma[c]);
    }
    out.line({&W::cameraSpeed, 244, Value});
    // The per-camera colour boxes; the line follows the colour box of the page.
    out.switched(std::memcmp(a.isColors, b.isColors, sizeof a.isColors) != 0, langTextClamped(kColor), b.isColor != 0);
    // Each entry gives the field, its caption row and how it reads. The rows follow no pattern, so
    // a new setting needs its own row looked up, and its place here fixes its place in the text.
    out.lines({{&W::isGrayHue, 271, Switch}, {&W::matchBrightness, 582, Switch}, {&W::autoWDR, 388, Switch},
               {&W::noLensOpt, 337, Switch}, {&W::externalTrig, 519, Switch}, {&W::isDefectAlg, 196, Switch},
               {&W::isSpotAlg, 197, Switch}, {&W::isIgnoreAlg, 198, Switch}, {&W::isLocateAlg, 199, Switch},
               {&W::angleCorrect, 583, Switch}, {&W::showAllParam, 200, Switch}, {&W::isBlackArea, 390, Switch},
               {&W::isWhiteArea, 391, Switch}, {&W::isWhiteNum, 520, Switch}, {&W::isBlackNum, 625, Switch},
               {&W::isSimilarity, 397, Switch},
               {&W::comIndex, 269, Value}, {&W::iTime, 336, Value}, {&W::preCut, 166, Value},
               {&W::ejectorPulse, 168, Value}, {&W::clampPulse, 169, Value}, {&W::in4Use, 203, Value},
               {&W::out4Use, 334, Value}});
    // Each of the four output states has its own caption, and the last row does not follow on from
    // the third.
    const int initRows[4] = {273, 274, 275, 281};
    for (int i = 0; i < 4; ++i)
        out.value(a.outInitState[i], b.outInitState[i], langTextClamped(initRows[i]));
    // The mould side has no caption of its own: its three choices stand for it.
    out.value(a.moldSide, b.moldSide, QStringList{langTextClamped(kLeftMold), langTextClamped(kRightMold), langTextClamped(kAllMolds)}.join(QLatin1Char('/')));
    out.line({&W::cutEjectorWhenClamp, 178, Switch});
    // Written out because switched() can only end in active or deactive, while this setting has
    // its own pair of words: a non-zero new value takes kProhibitClamp, 0 takes kAllowClamp.
    if (a.stopClampWhenStop != b.stopClampWhenStop)
        out.text += langTextClamped(kSwitchTo).arg(langTextClamped(kStopClamp)) + langTextClamped(b.stopClampWhenStop ? kProhibitClamp : kAllowClamp);
    out.lines({{&W::noEjectorCtrlProd, 192, Switch}, {&W::ejectorPulseOnProdNg, 190, Switch},
               {&W::moldNgClosePulse, 659, Switch}, {&W::cutClampAfterMoldOk, 193, Switch},
               {&W::doorClearAlarm, 195, Switch}, {&W::doorTrigDetect, 265, Switch}, {&W::okNgPulse, 202, Switch},
               {&W::tempNum, 185, Value}, {&W::picNumNG, 186, Value}, {&W::picNumOK, 187, Value},
               {&W::amplify, 188, Value}, {&W::autoLogoutTime, 189, Value}, {&W::maxOffset, 213, Value},
               {&W::screenOffTime, 243, Value}, {&W::minSpot, 181, Value}, {&W::rotateAngle, 403, Value},
               {&W::pswNoCheck, 194, Switch}, {&W::pswAddTemp, 341, Switch}, {&W::isPswUsed, 170, Switch},
               {&W::useStatistics, kUseStatistics, Switch}});
    // Tells only that the password changed. Neither the old nor the new one goes into the text,
    // since it ends up in the operation log.
    if (!samePasswords(a, b))
        out.text += langTextClamped(kPassword);
    return out.text;
}
