// Member-wise comparison of two system parameter sets.
#include "params/wizardpara.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Taken for array members, since it is more specialised than the overload below. N is deduced from
// both arguments, so two arrays of different length do not compile.
template <typename T, std::size_t N>
bool same(const T (&a)[N], const T (&b)[N])
{
    // Compares the elements; a plain == on two arrays would compare their addresses, and two
    // separate sets would never be equal.
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

template <typename T>
bool same(const T& a, const T& b)
{
    return a == b;
}

// The settings password up to its NUL; a buffer without one ends at its size.
bool samePassword(const char (&a)[100], const char (&b)[100])
{
    // The parameters are references to arrays, so sizeof gives 100 and not the size of a pointer;
    // the scan stops there when no NUL is found.
    const std::size_t la = strnlen(a, sizeof a);
    const std::size_t lb = strnlen(b, sizeof b);
    // The length test comes first, so memcmp stays inside both texts. Bytes after the NUL do not
    // count: "12" followed by different leftovers has length 2 on both sides and is equal. Two
    // empty passwords are equal too.
    return la == lb && std::memcmp(a, b, la) == 0;
}

} // namespace

// Stops at the first member that differs. Tables filled by deriveDetectTables, such as trigInput
// and detectSlotNum, count as well, so a set can differ from another only because its tables were
// not derived yet. sysFuncNew is compared besides sysFunc, so a newly chosen system function alone
// makes two sets unequal. storedFault and the global gLan are not compared. A member added to the
// class is ignored here until it gets its own MM_SAME.
bool WizardPara::operator==(const WizardPara& o) const
{
// Expands to a complete if statement with its semicolon, which lets the uses stand side by side
// without separators. The return leaves operator== itself.
#define MM_SAME(m) \
    if (!same(m, o.m)) \
        return false;
    // Camera image settings.
    MM_SAME(exposeTime) MM_SAME(adjustPlus) MM_SAME(sharp) MM_SAME(contrast) MM_SAME(gamma)
    MM_SAME(saturation) MM_SAME(noise3D) MM_SAME(noise2D)
    // Detections and I/O.
    MM_SAME(trigInDelay) MM_SAME(trigInput) MM_SAME(spareIO) MM_SAME(inInitState) MM_SAME(outInitState)
    MM_SAME(isSemiAuto) MM_SAME(isDetectEnabled) MM_SAME(stopClampWhenStop) MM_SAME(motionCorrect)
    MM_SAME(cutEjectorWhenClamp) MM_SAME(isPswUsed) MM_SAME(isTempAutoUpdate) MM_SAME(isDetectProd)
    MM_SAME(spare1) MM_SAME(tempNum) MM_SAME(picNumNG) MM_SAME(picNumOK) MM_SAME(screenOffTime)
    MM_SAME(cameraSpeed) MM_SAME(amplify) MM_SAME(autoLogoutTime) MM_SAME(reCheckNum) MM_SAME(reCheckDelay)
    MM_SAME(ejectorPulse) MM_SAME(clampPulse) MM_SAME(out4Pulse) MM_SAME(iTime) MM_SAME(shakeEraseTime)
    MM_SAME(reInspectDelay) MM_SAME(filterSize) MM_SAME(defectArea) MM_SAME(colorAreaMin)
    MM_SAME(colorAreaMax) MM_SAME(accuracy) MM_SAME(zoomLayers) MM_SAME(noEjectorCtrlProd)
    MM_SAME(ejectorPulseOnProdNg) MM_SAME(moldNgClosePulse) MM_SAME(in4Use) MM_SAME(cutClampAfterMoldOk)
    MM_SAME(cutEjectorAfterProdOk) MM_SAME(okNgPulse) MM_SAME(cutEjectorOnProdAlarm)
    MM_SAME(cutClampOnMoldAlarm) MM_SAME(moldNgTimedRelease) MM_SAME(noDetectRelease)
    MM_SAME(prodNgNoEjector) MM_SAME(inputResetReCheck) MM_SAME(noAlarmSound) MM_SAME(noEjectorWhenStop)
    MM_SAME(resampleNoCut) MM_SAME(stopCutOut4) MM_SAME(prodAlarmOut5) MM_SAME(moldAlarmOut4)
    MM_SAME(pswNoCheck) MM_SAME(pswAddTemp) MM_SAME(pswStopDetect) MM_SAME(doorClearAlarm)
    // ROI types and editor options.
    MM_SAME(isDefectAlg) MM_SAME(isSpotAlg) MM_SAME(isIgnoreAlg) MM_SAME(isLocateAlg) MM_SAME(showAllParam)
    MM_SAME(doorTrigDetect) MM_SAME(spare2) MM_SAME(useStatistics) MM_SAME(out4Use) MM_SAME(maxOffset)
    MM_SAME(spare3) MM_SAME(ngTemplate) MM_SAME(showRoiRealtime) MM_SAME(useLog) MM_SAME(spare4)
    MM_SAME(matchBrightness) MM_SAME(angleCorrect) MM_SAME(freezeAfterAlarm) MM_SAME(addAllCamTemp)
    MM_SAME(sampleSeparately) MM_SAME(prodNgDoorSkip) MM_SAME(shieldPin) MM_SAME(cameraDisconnect)
    MM_SAME(okMoldNum) MM_SAME(continueArea) MM_SAME(rectToQuad) MM_SAME(continueCopyArea) MM_SAME(imageZoom)
    MM_SAME(polygonOpenStart) MM_SAME(skipOkCamReCheck) MM_SAME(comIndex) MM_SAME(isColor) MM_SAME(isColors)
    MM_SAME(isGrayHue) MM_SAME(noLensOpt) MM_SAME(minSpot) MM_SAME(showSnapshot) MM_SAME(showFactoryParam)
    MM_SAME(separateSignal)
    // System function.
    MM_SAME(sysFunc) MM_SAME(sysFuncNew) MM_SAME(moldSide) MM_SAME(preCut) MM_SAME(autoWDR)
    MM_SAME(isBlackArea) MM_SAME(isWhiteArea) MM_SAME(isWhiteNum) MM_SAME(isBlackNum) MM_SAME(isColorSpot)
    MM_SAME(isSimilarity) MM_SAME(rotateAngle) MM_SAME(reserved)
    // Passwords.
    if (!samePassword(password, o.password))
        return false;
    // These two are compared as whole values through same(); only the fixed char buffer above
    // needs the cut at its NUL.
    MM_SAME(nocheckPassword) MM_SAME(alarmPassword)
    // USB image archive.
    MM_SAME(days) MM_SAME(lostUpanAlarm) MM_SAME(useDiskSaveImage) MM_SAME(ngShowSwitch) MM_SAME(spare5)
    // Multi-detection function.
    MM_SAME(detectNum) MM_SAME(detectTrigGroup) MM_SAME(trigGroupInput) MM_SAME(trigGroupCutMode)
    MM_SAME(detectTrigGroupUsed) MM_SAME(spare6) MM_SAME(inFunc) MM_SAME(outFunc) MM_SAME(detectSlotNum)
    MM_SAME(isSequential) MM_SAME(externalTrig) MM_SAME(spareA) MM_SAME(spareB) MM_SAME(hMirror)
    MM_SAME(vMirror)
    // Active parameter group (its folder is the program's own).
    MM_SAME(groupName) MM_SAME(groupIndex) MM_SAME(spare7)
#undef MM_SAME
    return true;
}
