#pragma once
// The texts beside the ROIs: on the camera view (its limit text) and on the stored result
// pictures (their labels). Pure functions of an ROI's type, parameters and the system settings.
//
// Packed parameters are read unsigned: lo16 and hi16 are a parameter's low and high 16 bits,
// b0 and b1 its low two bytes.
#include <QString>

class WizardPara;

// The live parameter set gpWPara, or a default set while there is none (a view without the main
// window's parameters).
const WizardPara& labelParams();

// ---- result pictures ----
// The parameter text of a label by RoiType: the default area limit for a defect ROI while
// showAllParam is off, the minimum score of a similarity ROI, "p1--p2" of a spot ROI, "lo16--hi16"
// of parameter 2 for the white and black counts, "colorAreaMin, colorAreaMax" for colour spots,
// parameter 2 otherwise.
QString resultParamText(int roiType, int p1, int p2, const WizardPara& wp);
// "n: parameter text / value " (trailing blank) while the detection has at most 10 ROIs,
// "n: value" above.
QString resultLabel(int n, int roiCount, const QString& paramText, int value);

// ---- camera view ----
// The limit text L by RoiType; templateSource: the ROI editor shows the templates (its long
// forms with the hidden parameters).
QString viewLimitText(int roiType, int p1, int p2, int p3, bool templateSource, const WizardPara& wp);
// The number of the running re-check in the status line of detection d: its re-check count less
// the re-checks left (`left`, per detection). In the two-colour and turntable functions both
// are kept per pair position (d & 1); only two positions have a re-check count, any other
// detection has none.
int reCheckOrdinal(int d, const WizardPara& wp, const int (&left)[8]);
// "n: L / value " while the detection has fewer than 37 ROIs, "n: value" from 37 on.
QString viewRoiText(int n, int roiCount, const QString& limit, int value);
// The same without a value, for an area whose verdict is not shown (not judged, or an NG kept
// through a restart whose picture was not kept): "n: L" while fewer than 37 ROIs, "n" from 37 on.
QString viewRoiTextUnjudged(int n, int roiCount, const QString& limit);
