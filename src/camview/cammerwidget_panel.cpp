// The ROI parameter panel of a camera view: shown next to the selected ROI of the edited
// detection while the ROI editor is open. Three sliders edit the ROI's three parameters (the
// halves of packed ones by the min/max switch), buttons change the evaluation type, the NG
// output, the part the nudge buttons move, step to the next ROI under the touch point, and the
// fixed bottom row syncs, generates and fine-tunes. Every value lands in the editing set.
#include "camview/cammerwidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "core/imagegeometry.h"
#include "engine/cammerrecongnize.h"
#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/roiparamranges.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/slider.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowSyncTo = 787;  // the detection the ROIs are copied to

void showIf(QWidget* w, bool shown)
{
    if (w)
        w->setVisible(shown);
}

// The enable flag of an ROI type.
bool typeEnabled(int type)
{
    // Without a parameter set only ROI_DEFECT counts as enabled, so SlotChangeFunc still finds a
    // type to settle on.
    const WizardPara* p = gpWPara;
    if (!p)
        return type == ROI_DEFECT;
    switch (type) {
    case ROI_DEFECT: return p->isDefectAlg;
    case ROI_SPOT: return p->isSpotAlg;
    case ROI_IGNORE: return p->isIgnoreAlg;
    case ROI_POSITION: return p->isLocateAlg;
    case ROI_BLACK_AREA: return p->isBlackArea;
    case ROI_WHITE_AREA: return p->isWhiteArea;
    case ROI_SIMILARITY: return p->isSimilarity;
    case ROI_WHITE_COUNT: return p->isWhiteNum;
    case ROI_BLACK_COUNT: return p->isBlackNum;
    case ROI_COLOR_SPOT: return p->isColorSpot;
    case ROI_ANGLE_CORRECTION: return p->angleCorrect;
    default: return false;
    }
}

using roiparams::half16;
using roiparams::withHalf16;

// Stores the size to draw and restarts the 3000 ms timer. QTimer::start on a running timer begins
// the interval anew, so while a slider is being dragged the period counts from the last change.
void hint(int value)
{
    gDrawHint = value;
    if (gpWin && gpWin->drawHintTimer)
        gpWin->drawHintTimer->start(3000);
}


} // namespace

// Fills in the starting parameters of a type and returns false for an unknown one, which gets the
// defect values. ROI_SIMILARITY sets p1 only, so the caller must initialise p2 and p3 itself.
// Packed values hold two numbers: 6553601 is 100 * 65536 + 1, halves 100 and 1, and the spot's
// 12800 is 50 * 256 + 0, bytes 50 and 0.
bool CammerWidget::GetFuncInitParam(int type, int& p1, int& p2, int& p3)
{
    const int area = gpWPara ? gpWPara->defectArea : 0, filter = gpWPara ? gpWPara->filterSize : 0;
    switch (type) {
    case ROI_DEFECT: p1 = 45; p2 = area; p3 = filter; return true;
    case ROI_SPOT: p1 = 80; p2 = 500; p3 = 12800; return true;
    case ROI_IGNORE: p1 = 0; p2 = 0; p3 = 30; return true;
    case ROI_POSITION: p1 = 10; p2 = 0; p3 = 1; return true;
    case ROI_BLACK_AREA: p1 = 50; p2 = 0; p3 = 1000; return true;
    case ROI_WHITE_AREA: p1 = 200; p2 = 0; p3 = 1000; return true;
    case ROI_SIMILARITY: p1 = 80; return true;
    case ROI_WHITE_COUNT:
    case ROI_BLACK_COUNT: p1 = 128; p2 = 6553601; p3 = 1; return true;
    case ROI_COLOR_SPOT: p1 = p2 = p3 = 6553601; return true;
    case ROI_ANGLE_CORRECTION: p1 = p2 = p3 = 1; return true;
    default: p1 = 45; p2 = area; p3 = filter; return false;
    }
}

// sliderSensitivity stands for the whole panel: while it is null nothing has been created, and
// once it is set further calls do nothing.
void CammerWidget::buildPanel()
{
    if (!sliderSensitivity)
        createPanel();
}

// Call after buildPanel, and once: before the panel exists only the view's own click gets
// connected, and only that connection is unique. A second call would connect the buttons again,
// and a toggle such as SlotChangeParaShow would then run twice per click and cancel itself.
void CammerWidget::connectPanel()
{
    connect(this, &CammerWidget::clicked, this, &CammerWidget::SlotCheckDoubleClicked, Qt::UniqueConnection);
    if (!sliderSensitivity)
        return;
    connect(sliderSensitivity, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotSensitivity);
    connect(sliderArea, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotArea);
    connect(sliderMinWH, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotMinWH);
    connect(paramSwitchButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeParaShow);
    connect(funcButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeFunc);
    // This signal also fires when ShowHideROIPara sets the index from code. SlotOutN then writes
    // back the value just read from the same ROI, which changes nothing.
    connect(outputCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CammerWidget::SlotOutN);
    connect(objectButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeObject);
    connect(add10Button, &QPushButton::clicked, this, &CammerWidget::SlotAdd10);
    connect(add1Button, &QPushButton::clicked, this, &CammerWidget::SlotAdd1);
    connect(sub1Button, &QPushButton::clicked, this, &CammerWidget::SlotSub1);
    connect(sub10Button, &QPushButton::clicked, this, &CammerWidget::SlotSub10);
    connect(nextRoiButton, &QPushButton::clicked, this, &CammerWidget::SlotNextROI);
    connect(syncOffsetButton, &QPushButton::clicked, this, &CammerWidget::SlotSyncOffset);
    connect(syncParamButton, &QPushButton::clicked, this, &CammerWidget::SlotSyncParam);
    connect(syncRoiButton, &QPushButton::clicked, this, &CammerWidget::SlotSyncROI);
    connect(genRoiButton, &QPushButton::clicked, this, &CammerWidget::SlotGenROI);
    // A checkable button changes its state before it emits clicked, so ShowHideROIPara already
    // reads the new isChecked() here.
    connect(fineTuneButton, &QPushButton::clicked, this, &CammerWidget::ShowHideROIPara);
    connect(moveUpButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveT);
    connect(moveDownButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveB);
    connect(moveLeftButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveL);
    connect(moveRightButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveR);
    connect(moveAllButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveAll);
}

// Brings the whole panel in line with the current ROI, its type, shape and the modes. The slots
// that change the type, the edited part or the selection end by calling it. The order inside
// matters: visibility first, then placement, then slider values.
void CammerWidget::ShowHideROIPara()
{
    overlayShown = false;
    if (!sliderSensitivity || !editParams) {
        update();
        return;
    }
    if (compactPanel())
        placeCompactRows();  // the view's width may have changed since (the column moved)
    // Done before the ROI check because these two buttons act on the whole detection and stay
    // usable with no ROI selected.
    showIf(syncRoiButton, gSource == 0);
    showIf(genRoiButton, gSource == 0);
    const int d = editedDetection();
    const int i = currentRoi;
    QWidget* const rows[] = {sliderSensitivity, sliderArea, sliderMinWH, funcLabel, funcButton,
                             paramSwitchButton, objectButton, add10Button, add1Button, sub1Button,
                             sub10Button, nextRoiButton, syncOffsetButton, syncParamButton, outputCombo};
    QWidget* const moves[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveAllButton};
    // With no ROI selected the modes are reset along with the widgets, so the next selection
    // starts with fine tuning off, no move mode and part 0.
    if (!validRoi(i)) {
        for (QWidget* w : rows)
            w->hide();
        fineTuneButton->hide();
        fineTuneButton->setChecked(false);
        for (QWidget* w : moves)
            w->hide();
        moveMode = 0;
        editObject = 0;
        moveAllButton->setText(langText(12));
        update();
        return;
    }
    CammerSingleton& s = *editParams;
    const int shape = s.shapeType[d][i];
    QRect image;
    if (shape == CammerSingleton::ShapeRect)
        image = s.rect[d][i].imageRect;
    else if (shape == CammerSingleton::ShapeCircle)
        image = s.circle[d][i].imageRect;
    else if (shape == CammerSingleton::ShapePolygon)
        image = s.polygon[d][i].imageRect;
    // The rows the ROI covers in image pixels, with the bottom exclusive. QRect::bottom() is the
    // last row inside, so a rectangle from row 100 with height 50 gives 149 and, after the + 1,
    // 150. Other shapes give 0 and 0.
    const int top = shape == 1 || shape == 2 || shape == 4 ? image.top() : 0;
    const int bottom = shape == 1 || shape == 2 || shape == 4 ? image.bottom() + 1 : 0;

    const int type = s.roiType[d][i];
    // In move mode the parameter rows disappear; the fine-tuning button and its move buttons are
    // handled separately below and stay reachable.
    if (moveMode != 0) {
        for (QWidget* w : rows)
            w->hide();
    } else {
        const bool noSliders = type == ROI_IGNORE || type == ROI_POSITION;
        sliderSensitivity->setVisible(!noSliders);
        // A similarity ROI has one parameter, so it keeps the first slider only. A defect ROI
        // shows its other two only when showAllParam is set.
        const bool noLower = noSliders || type == ROI_SIMILARITY ||
                             (type == ROI_DEFECT && !(gpWPara && gpWPara->showAllParam));
        sliderArea->setVisible(!noLower);
        sliderMinWH->setVisible(!noLower);
        bool otherTypes = false;
        // Type 0 is left out on purpose of the test: the type button appears only if some type
        // from 1 upwards is enabled.
        for (int t = 1; t <= ROI_ANGLE_CORRECTION; ++t)
            otherTypes = otherTypes || typeEnabled(t);
        funcButton->setVisible(otherTypes);
        funcLabel->setVisible(otherTypes);
        for (QWidget* w : {static_cast<QWidget*>(objectButton), static_cast<QWidget*>(add10Button),
                           static_cast<QWidget*>(add1Button), static_cast<QWidget*>(sub1Button),
                           static_cast<QWidget*>(sub10Button), static_cast<QWidget*>(nextRoiButton),
                           static_cast<QWidget*>(syncOffsetButton), static_cast<QWidget*>(syncParamButton)})
            w->show();
        outputCombo->setCurrentIndex(s.roiOutput[i]);
        // The output is stored per ROI without a detection index, so it is offered for detection 0
        // only, the same condition SlotOutN checks.
        outputCombo->setVisible(d == 0 && gpWPara && gpWPara->ejectorPulseOnProdNg);
    }
    // Must come after the sliders were shown or hidden, because placePanel counts the hidden ones
    // to get the panel's height.
    placePanel(top, bottom);

    // resetSliders shows the lower part of packed parameters, so the page flag has to be false
    // before it runs. Otherwise a slider change would be written into the other half.
    paramPageSwitched = false;
    // A type outside the known range is displayed with the defect ranges and captions; the stored
    // type is left as it is.
    resetSliders(type > ROI_ANGLE_CORRECTION || type < 0 ? ROI_DEFECT : type);

    fineTuneButton->show();
    const bool fine = fineTuneButton->isChecked();
    fineTuneButton->setText(langText(fine ? 749 : 750));
    for (QWidget* w : moves)
        w->setVisible(fine);

    // Only these types pack two numbers into one parameter and therefore have a second page to
    // switch to.
    paramSwitchButton->setVisible(moveMode == 0 && (type == ROI_SPOT || type == ROI_WHITE_COUNT ||
                                                    type == ROI_BLACK_COUNT || type == ROI_COLOR_SPOT));

    // The four step buttons serve two purposes: parts 0 and 1 of a circle are its radii,
    // everything else moves a point. Each label's column must match the index in SlotSize's step
    // tables: column 0 is "Y -1" or "+10", and there cornerStep[0] is (0, -1) and radiusStep[0] is
    // 10.
    const bool radiusSteps = shape == CammerSingleton::ShapeCircle && (editObject == 0 || editObject == 1);
    const char* const steps[2][4] = {{"Y -1", "X -1", "Y +1", "X +1"}, {"+10", "+1", "-1", "-10"}};
    ColorButton* const stepButtons[4] = {add10Button, add1Button, sub1Button, sub10Button};
    for (int k = 0; k < 4; ++k)
        stepButtons[k]->setText(QString::fromLatin1(steps[radiusSteps][k]));

    // Part numbers as SlotSize uses them: a rectangle has 0 for the top-left and 1 for the
    // bottom-right corner, a circle 0 for the radius, 1 for the inner radius and 2 for the centre.
    // A polygon's part is the vertex index, shown counting from 1.
    if (shape == CammerSingleton::ShapeRect)
        objectButton->setText(langText(editObject == 1 ? 29 : 30));
    else if (shape == CammerSingleton::ShapeCircle)
        objectButton->setText(langText(editObject == 0 ? 26 : editObject == 1 ? 28 : 27));
    else
        objectButton->setText(langText(31).arg(editObject + 1));
    update();
}

// The wide layout uses fixed x positions, so it is given up as soon as the space left of the
// editor column ends before the panel's right edge.
bool CammerWidget::compactPanel()
{
    return gShowW - 250 < kPanelRight;  // the editor column and its gap take 250 px
}

namespace {

// Lays `row` from x `left` to `right` (exclusive) in equal widths, `gap` apart, none wider than
// its width at the wide screen's places (`widest`).
void layRow(const std::initializer_list<QWidget*>& row, const std::initializer_list<int>& widest, int left, int right,
            int top, int height, int gap = 6)
{
    const int n = int(row.size());
    // Five widgets from 5 to 600 with gaps of 6 get (595 - 24) / 5 = 114 px each. One capped at
    // 100 stays at 100, and the spare space is left at the right end, not shared out. Hidden
    // widgets keep their slot too, so the others do not shift.
    const int share = (right - left - gap * (n - 1)) / n;
    int x = left;
    auto w = widest.begin();
    for (QWidget* b : row) {
        // The iterator advances once per widget, so `widest` needs at least as many entries as
        // `row`. The lower bound of 1 keeps a width positive when the view is too narrow for the
        // gaps.
        const int width = std::max(1, std::min(share, *w++));
        b->setGeometry(x, top, width, height);
        x += width + gap;
    }
}

} // namespace

void CammerWidget::placeCompactRows()
{
    // The bottom row from the view's left edge, below the legend of the size hints. Fine tuning's
    // buttons go with the floating block (placePanel).
    const int right = std::min(width(), gShowW - 250) - 10;
    layRow({genRoiButton, syncRoiButton, syncOffsetButton, syncParamButton, fineTuneButton}, {160, 160, 160, 160, 100},
           5, right, gShowH - kBottomRowRise, kBottomRowRise - 10);
}

// Chooses the panel's top edge P from the ROI's image rows: above the ROI if it fits, else below
// it, else inside it, else at the bottom of the view. Then it lays out the rows from P downwards.
// Sliders must already be shown or hidden.
void CammerWidget::placePanel(int top, int bottom)
{
    const int W = gShowW, H = gShowH;
    const int topS = int(top * screenScaleY), botS = int(bottom * screenScaleY);
    const int visible = int(!sliderArea->isHidden()) + int(!sliderMinWH->isHidden());
    // The compact panel's buttons take two rows, and fine tuning's a third; it keeps above the
    // legend of the size hints (the 70 px above the bottom row).
    const bool compact = compactPanel();
    // Height at 51 px per row. The wide base of 2 is the first slider and the button row; the
    // first slider's row is reserved even when it is hidden. With both lower sliders shown, M is
    // 51 * 4 = 204 and N, with the 20 px margin to the ROI, 224.
    const int M = 51 * ((compact ? 3 + int(fineTuneButton->isChecked()) : 2) + visible);
    const int N = M + 20;
    const int floor = compact ? H - 70 - kBottomRowRise : H - 70;
    const int fallback = floor - M;
    int P;
    // With N = 224 and the ROI starting at 300, 224 < 260 holds and P is 300 - 204 - 20 = 76, so
    // the panel ends 20 px above the ROI. The 40 in the test keeps more than 40 px free above the
    // panel.
    if (N < topS - 40) {
        P = topS - M - 20;
    } else if (botS + N < floor) {
        P = botS + 20;
    } else {
        // Neither side has room, so the panel goes over the ROI. Radius, centre and vertices are
        // used here without screenScaleY, unlike top and bottom, which came from the image
        // rectangle.
        const int d = editedDetection(), i = currentRoi;
        const CammerSingleton& s = *editParams;
        P = fallback;
        switch (s.shapeType[d][i]) {
        case CammerSingleton::ShapeRect:
            P = topS + 20;
            break;
        case CammerSingleton::ShapeCircle:
            // Only a radius larger than N leaves room between the circle's top and its centre; the
            // panel then ends 20 px above the centre line.
            if (N < s.circle[d][i].radius)
                P = s.circle[d][i].centerY - N;
            break;
        case CammerSingleton::ShapePolygon: {
            const RePolygon& poly = s.polygon[d][i];
            std::vector<int> ys;
            for (int k = 0; k < poly.count; ++k)
                ys.push_back(poly.points[k].y());
            // Sorted because vertices come in outline order, while the search needs the gaps
            // between neighbouring heights.
            std::sort(ys.begin(), ys.end());
            if (!ys.empty() && N < ys[0]) {
                P = ys[0] - N;
            } else {
                for (size_t k = 1; k < ys.size(); ++k)
                    if (ys[k] - ys[k - 1] > N) {
                        P = ys[k] - N;
                        break;
                    }
            }
            break;
        }
        default:
            break;
        }
    }
    // QRect built from two points includes both corners, so 400 to 479 is 80 px wide and r to r +
    // 44 is 45 px high.
    auto span = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    if (compact) {
        // The rows from the view's left edge to its right one; the buttons in two rows: the type,
        // its switch, the output and the next ROI, then the part and its four steps.
        placeCompactRows();
        const int left = 10, right = std::min(width(), W - 250) - 10;
        int r = P;
        for (Slider* s : {sliderSensitivity, sliderArea, sliderMinWH}) {
            // The first slider keeps its row even when hidden, which matches the row count used
            // for M.
            if (s != sliderSensitivity && s->isHidden())
                continue;
            s->setGeometry(left, r, right - left, 45);
            r += 50;
        }
        const bool ja = gLan == 3;
        funcLabel->setGeometry(left, r, 80, 45);
        layRow({funcButton, paramSwitchButton, outputCombo, nextRoiButton}, {120, ja ? 180 : 120, 65, ja ? 180 : 120},
               left + 84, right, r, 45, 4);
        layRow({objectButton, add10Button, add1Button, sub1Button, sub10Button}, {90, 90, 90, 90, 90}, left + 84, right,
               r + 50, 45, 4);
        // Placed whether or not fine tuning is on; the height M includes this third button row
        // only while the button is checked.
        layRow({moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveAllButton}, {150, 150, 150, 150, 170},
               left + 84, right, r + 100, 45, 4);
        return;
    }
    int r = P;
    sliderSensitivity->setGeometry(span(400, r, W / 2 + 424, r + 44));
    if (!sliderArea->isHidden()) {
        r += 50;
        sliderArea->setGeometry(span(400, r, W / 2 + 424, r + 44));
    }
    if (!sliderMinWH->isHidden()) {
        r += 50;
        sliderMinWH->setGeometry(span(400, r, W / 2 + 424, r + 44));
    }
    r += 50;
    funcLabel->setGeometry(span(400, r, 479, r + 44));
    const bool ja = gLan == 3;
    struct Place {
        QWidget* w;
        int ja1, ja2, x1, x2;
    };
    // Inclusive left and right edges, the first pair for language 3. There the page switch and the
    // next-ROI button are 180 px wide, not 120, so what follows shifts by 60 and then by 120 px.
    // Changing one width means moving every later entry in that pair.
    const Place places[] = {
        {funcButton, 483, 602, 483, 602},         {paramSwitchButton, 606, 785, 606, 725},
        {outputCombo, 789, 853, 729, 793},        {nextRoiButton, 857, 1036, 797, 916},
        {objectButton, 1040, 1129, 920, 1009},    {add10Button, 1133, 1222, 1013, 1102},
        {add1Button, 1226, 1315, 1106, 1195},     {sub1Button, 1319, 1408, 1199, 1288},
        {sub10Button, 1412, 1501, 1292, 1381}};
    for (const Place& p : places)
        p.w->setGeometry(span(ja ? p.ja1 : p.x1, r, ja ? p.ja2 : p.x2, r + 44));
}

// Loads the three sliders and the type caption from the current ROI. It reads the arrays without
// checks, so the caller must have made sure that editParams and currentRoi are valid.
void CammerWidget::resetSliders(int type)
{
    const CammerSingleton& s = *editParams;
    const int d = editedDetection(), i = currentRoi;
    const int p1 = s.param1[d][i], p2 = s.param2[d][i], p3 = s.param3[d][i];
    // What each slider shows of its parameter (one byte or one half of the packed ones); its caption
    // is the type's (roiparams::captionRow), as the reasons name it.
    int shown[3] = {p1, p2, p3};
    int typeText = 583;
    switch (type) {
    case ROI_DEFECT: typeText = 25; break;
    // Only the low byte of the spot's third parameter is shown at first. The initial 12800
    // therefore appears as 0, and its upper byte, 50, after the page switch.
    case ROI_SPOT: shown[2] = p3 & 0xFF; typeText = 15; break;
    case ROI_IGNORE: typeText = 17; break;
    case ROI_POSITION: typeText = 21; break;
    case ROI_BLACK_AREA: typeText = 392; break;
    case ROI_WHITE_AREA: typeText = 393; break;
    case ROI_SIMILARITY: typeText = 398; break;
    case ROI_WHITE_COUNT:
    case ROI_BLACK_COUNT:
        shown[1] = half16(p2, false);
        typeText = type == ROI_WHITE_COUNT ? 521 : 626;
        break;
    case ROI_COLOR_SPOT:
        for (int k = 0; k < 3; ++k)
            shown[k] = half16(shown[k], false);
        typeText = 710;
        break;
    case ROI_ANGLE_CORRECTION: break;
    default: shown[0] = shown[1] = shown[2] = 1; break;
    }
    Slider* const sliders[3] = {sliderSensitivity, sliderArea, sliderMinWH};
    for (int k = 0; k < 3; ++k) {
        const roiparams::Range& r = roiparams::rangeOf(type, k);
        sliders[k]->Reset(r.lo, r.hi, 1, shown[k], langText(roiparams::captionRow(type, k)));
    }
    funcButton->setText(langText(typeText));
}

// ---- sliders ----

void CammerWidget::SlotSensitivity(int v)
{
    if (!validRoi(currentRoi))
        return;
    const int d = editedDetection(), i = currentRoi;
    int& p = editParams->param1[d][i];
    switch (editParams->roiType[d][i]) {
    // The hint is the side of a square with the same area, rounded down: 80 gives 8.
    case ROI_SPOT: p = v; hint(int(std::sqrt(double(v)))); break;
    case ROI_COLOR_SPOT: p = withHalf16(p, v, paramPageSwitched); break;
    default: p = v; break;
    }
    if (engine)
        engine->RunTest(d, i);
}

void CammerWidget::SlotArea(int v)
{
    if (!validRoi(currentRoi))
        return;
    // Clears the previous hint first, because the packed types below set none and would otherwise
    // leave an old size on display.
    gDrawHint = 0;
    const int d = editedDetection(), i = currentRoi;
    int& p = editParams->param2[d][i];
    switch (editParams->roiType[d][i]) {
    case ROI_WHITE_COUNT:
    case ROI_BLACK_COUNT:
    case ROI_COLOR_SPOT: p = withHalf16(p, v, paramPageSwitched); break;
    // Negative values are raised to 0 since the square root of one is not a number and cannot be
    // converted to int. A value of 500 gives a hint of 22.
    default: p = v; hint(int(std::sqrt(double(std::max(v, 0))))); break;
    }
    if (engine)
        engine->RunTest(d, i);
}

void CammerWidget::SlotMinWH(int v)
{
    if (!validRoi(currentRoi))
        return;
    const int d = editedDetection(), i = currentRoi;
    int& p = editParams->param3[d][i];
    switch (editParams->roiType[d][i]) {
    case ROI_SPOT: {
        // Replaces one byte and keeps the other bits, in unsigned arithmetic so the sign plays no
        // part. Setting 10 in 12800 (0x3200) gives 0x320A on the first page and 0x0A00 on the
        // second.
        const unsigned byte = unsigned(v) & 0xFFu, packed = unsigned(p);
        p = int(paramPageSwitched ? (packed & ~0xFF00u) | (byte << 8) : (packed & ~0xFFu) | byte);
        break;
    }
    case ROI_COLOR_SPOT: p = withHalf16(p, v, paramPageSwitched); break;
    default: p = v; hint(v); break;
    }
    if (engine)
        engine->RunTest(d, i);
}

void CammerWidget::SlotChangeParaShow()
{
    // Flipped before the sliders are reset, so that a value change caused by a reset goes into the
    // half now being shown. The other half stays stored and comes back on the next switch.
    paramPageSwitched = !paramPageSwitched;
    if (validRoi(currentRoi) && sliderSensitivity) {
        const int d = editedDetection(), i = currentRoi;
        const CammerSingleton& s = *editParams;
        const bool high = paramPageSwitched;
        switch (s.roiType[d][i]) {
        case ROI_SPOT: {
            const int gray = high ? (s.param3[d][i] >> 8) & 0xFF : s.param3[d][i] & 0xFF;
            sliderMinWH->Reset(0, 255, 1, gray, langText(high ? 11 : 10));
            break;
        }
        case ROI_WHITE_COUNT:
        case ROI_BLACK_COUNT: {
            const roiparams::Range& r = roiparams::rangeOf(s.roiType[d][i], 1);
            sliderArea->Reset(r.lo, r.hi, 1, half16(s.param2[d][i], high), langText(high ? 628 : 627));
            break;
        }
        case ROI_COLOR_SPOT: {
            const roiparams::Range& r = roiparams::rangeOf(ROI_COLOR_SPOT, 0);
            sliderSensitivity->Reset(r.lo, r.hi, 1, half16(s.param1[d][i], high), langText(high ? 742 : 743));
            sliderArea->Reset(r.lo, r.hi, 1, half16(editParams->param2[d][i], high), langText(high ? 744 : 745));
            sliderMinWH->Reset(r.lo, r.hi, 1, half16(editParams->param3[d][i], high), langText(high ? 746 : 747));
            break;
        }
        default:
            break;
        }
    }
    update();
}

// Steps to the next enabled type and overwrites all three parameters with that type's initial
// values, so earlier tuning is not kept.
void CammerWidget::SlotChangeFunc()
{
    if (!validRoi(currentRoi))
        return;
    const int d = editedDetection(), i = currentRoi;
    CammerSingleton& s = *editParams;
    const int start = (s.roiType[d][i] + 1) % 11;
    // Eleven tries cover all types once, with the current one last. From type 3 with only 0 and 2
    // enabled it tries 4 to 10 and stops at 0. If only the current type is enabled it is chosen
    // again and its parameters reset; if none is, the ROI stays unchanged.
    for (int k = 0; k < 11; ++k) {
        const int type = (start + k) % 11;
        if (!typeEnabled(type))
            continue;
        // The zeros matter for ROI_SIMILARITY, whose second and third values GetFuncInitParam does
        // not set.
        int p1 = 0, p2 = 0, p3 = 0;
        GetFuncInitParam(type, p1, p2, p3);
        s.param1[d][i] = p1;
        s.param2[d][i] = p2;
        s.param3[d][i] = p3;
        s.roiType[d][i] = type;
        break;
    }
    ShowHideROIPara();
    paramPageSwitched = false;
}

void CammerWidget::SlotOutN(int n)
{
    // An index of -1, which QComboBox reports when nothing is selected, must not reach the stored
    // outputs.
    if (editedDetection() == 0 && validRoi(currentRoi) && n >= 0)
        editParams->roiOutput[currentRoi] = n;
}

void CammerWidget::SlotChangeObject()
{
    if (!validRoi(currentRoi))
        return;
    const int d = editedDetection(), i = currentRoi;
    int parts = 0;
    switch (editParams->shapeType[d][i]) {
    case CammerSingleton::ShapeRect: parts = 2; break;
    case CammerSingleton::ShapeCircle: parts = 3; break;
    case CammerSingleton::ShapePolygon: parts = editParams->polygon[d][i].count; break;
    default: break;
    }
    // Wraps to the first part, for a circle 0, 1, 2, 0. Testing with >= also brings back an index
    // that has become too large for the shape, and a shape without parts gets 0.
    editObject = editObject + 1 >= parts ? 0 : editObject + 1;
    ShowHideROIPara();
    update();
}

// These names fit only a circle's radii. For a corner, centre or vertex the same four buttons move
// by one pixel up, left, down and right.
void CammerWidget::SlotAdd10() { SlotSize(0); }
void CammerWidget::SlotAdd1() { SlotSize(1); }
void CammerWidget::SlotSub1() { SlotSize(2); }
void CammerWidget::SlotSub10() { SlotSize(3); }

void CammerWidget::SlotSize(int k)
{
    if (!validRoi(currentRoi) || k < 0 || k > 3)
        return;
    const int d = editedDetection(), i = currentRoi;
    CammerSingleton& s = *editParams;
    // Steps of a corner, centre or vertex: y - 1, x - 1, y + 1, x + 1.
    const QPoint cornerStep[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    const int radiusStep[4] = {10, 1, -1, -10};
    // Has to run before anything is changed: keepJudgeable at the end may need the earlier shape
    // to put back.
    rememberShape(d, i);
    switch (s.shapeType[d][i]) {
    case CammerSingleton::ShapeRect: {
        QRect& r = s.rect[d][i].rect;
        if (editObject == 0)
            r.setTopLeft(r.topLeft() + cornerStep[k]);
        else
            r.setBottomRight(r.bottomRight() + cornerStep[k]);
        // Both flags are true when the top-left corner was the one moved and false for the
        // bottom-right one.
        holdRectSize(r, editObject == 0, editObject == 0);
        break;
    }
    case CammerSingleton::ShapeCircle: {
        Circle& c = s.circle[d][i];
        if (editObject == 0) {
            c.radius += radiusStep[k];
            // The range check below works on c.rect, so that has to follow the new radius first.
            // UpdateAll then comes after the check.
            c.UpdateRect();
        } else if (editObject == 1) {
            c.innerRadius += radiusStep[k];
        } else {
            c.centerX += cornerStep[k].x();
            c.centerY += cornerStep[k].y();
            c.UpdateRect();
        }
        CheckInRange(&c.rect, false);
        c.UpdateAll();
        holdRingSize(c);
        break;
    }
    case CammerSingleton::ShapePolygon: {
        RePolygon& poly = s.polygon[d][i];
        // The edited part may exceed the polygon's vertex count; leaving here avoids reading past
        // the valid points.
        if (editObject >= poly.count)
            return;
        int x = poly.points[editObject].x() + cornerStep[k].x();
        int y = poly.points[editObject].y() + cornerStep[k].y();
        // The check gets pointers and may adjust the coordinates, so it runs before the vertex is
        // stored; the bounding rectangle is then taken from the final points.
        CheckInRange(&x, 1);
        CheckInRange(&y, 0);
        poly.points[editObject] = QPoint(x, y);
        poly.BoundingRect();
        break;
    }
    default:
        return;
    }
    keepJudgeable(d, i);  // grown to what the judgement takes, else put back and told
    update();
}

// Cycles through overlapping ROIs: looks for the next one that contains the last touch point and
// selects it. If none does, the selection stays as it is.
void CammerWidget::SlotNextROI()
{
    if (!editParams)
        return;
    const int d = editedDetection();
    const int count = std::min(editParams->roiCount[d], int(kRois));
    for (int step = 1; step <= count; ++step) {
        // Starts after the current ROI and reaches it last: with three ROIs and 1 selected the
        // order is 2, 0, 1. With none selected it starts at 0. An empty list never enters the
        // loop, so there is no division by zero.
        const int j = ((currentRoi < 0 ? -1 : currentRoi) + step) % count;
        if (hits(d, j, hitPoint)) {
            // The old selection is dropped while currentRoi still names it; the panel is refreshed
            // only after the new index is set, since it reads that index.
            DeselectROI();
            setCurRoi(j);
            markSelected(d, j, true);
            ShowHideROIPara();
            update();
            return;
        }
    }
}

// ---- sync and generate ----

void CammerWidget::SlotSyncOffset()
{
    if (validRoi(currentRoi))
        editParams->syncOffset(currentRoi);
}

void CammerWidget::SlotSyncParam()
{
    if (validRoi(currentRoi))
        editParams->syncParam(currentRoi);
}

void CammerWidget::SlotSyncROI()
{
    if (editParams)
        editParams->copyParam(editedDetection());
}

void CammerWidget::SlotGenROI()
{
    if (engine)
        engine->GenROI(editedDetection());
}

// Writes the target detection's description on the sync button. The target starts as d itself and
// is handed to getCopyParamIndex to be replaced.
void CammerWidget::updateSyncROIText(int d)
{
    if (!editParams || !syncRoiButton)
        return;
    int to = d;
    editParams->getCopyParamIndex(d, to);
    QString fromText, toText;
    editParams->getCopyParamDescri(d, to, fromText, toText);
    syncRoiButton->setText(gaLanStr[kRowSyncTo][gLan].arg(toText));  // "同步至\n%1" in the operator's language
}
