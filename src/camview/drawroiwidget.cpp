// The ROI editor: construction, page rules, opening and closing, the column's position and the
// button states of the drawing modes.
#include "camview/drawroiwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <algorithm>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kButtonSizeClass = 4;

const QString kShowHideStyle = QStringLiteral(
    "QPushButton{   outline:0px;   border:none;   color:white;   background-image: url(./images/ShowHide.png);"
    "   background-color:#322f2f;   border-radius: 8px;   padding: 0px;   background-repeat: no-repeat;"
    "   background-position: center;}QPushButton:checked{   outline:0px;   border:none;   color:white;"
    "   background-image: url(./images/ShowHideChecked.png);   background-color:#322f2f;   border-radius: 8px;"
    "   padding: 0px;   background-repeat: no-repeat;   background-position: center;}");

// The %1 is filled once, in the constructor, with comboFontSize: language 3 gives
// "font-size:21px", the others "font-size:33px". A further place marker in this text would need an
// arg() of its own.
const QString kReCheckStyle = QStringLiteral(
    "QPushButton{outline:0px;border:none;color:white;font-size:%1px;background: qlineargradient(x1:0, y1:0, "
    "x2:0, y2:1, stop:0 #ff0000, stop:1 #ff0000);border-radius: 8px;}QPushButton:pressed{color:#ffffff;"
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 #ff9900);}");

}  // namespace

// The list position is the detection number: Reset passes a detection straight to
// detectBox->setCurrentIndex, so the order of the rows must stay as it is. Each name is set into
// the pattern of row 46. Function 0 gives two names, 1 and 2 give four, and 3 gives as many as
// detectNum asks for; an unknown function gives an empty list.
QStringList DrawROIWidget::detectionNames(int sysFunc, int detectNum)
{
    QStringList names;
    auto add = [&](int row) { names << gaLanStr[46][gLan].arg(gaLanStr[row][gLan]); };
    switch (sysFunc) {
    case 0:
        add(263);
        add(264);
        break;
    case 1:
    case 2:
        for (int d = 0; d < 4; ++d)
            add(372 + d);
        break;
    case 3:
        // At most eight names: a detectNum of 3 adds rows 477 to 479, one of 12 stops at row 484,
        // and zero or less adds none.
        for (int k = 0; k < std::min(detectNum, 8); ++k)
            add(477 + k);
        break;
    default:
        break;
    }
    return names;
}

// The bare name, without the row 46 pattern that detectionNames wraps around it. A missing gpWPara
// counts as function 0. Detection 2 under function 3 reads row 477 + 2 = 479; detection 1 under
// function 0 reads row 264. A number outside 0 to 7 gives an empty string.
QString DrawROIWidget::detectionName(int d)
{
    if (d < 0 || d >= 8)
        return QString();
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    const int first = (func == 1 || func == 2) ? 372 : func == 3 ? 477 : 263;
    return langText(first + d);
}

DrawROIWidget::DrawROIWidget(RiZuDovezo* parent)
    : QWidget(parent), win(parent)
{
    WarnBox::column = this;  // a box that waits for no answer keeps clear of the column
    // 1.
    setFixedWidth(kWidth);
    // One size serves the four choice boxes and, through kReCheckStyle, the re-check button.
    comboFontSize = gLan == 3 ? 21 : 33;
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(comboFontSize);

    // 2. Buttons and choices.
    showHideButton = button(-1);
    showHideButton->setCheckable(true);
    showHideButton->setChecked(false);
    showHideButton->setStyleSheet(kShowHideStyle);
    sourceBox = combo(font, false);
    cameraBox = combo(font, false);
    detectBox = combo(font, true);
    rangeBox = combo(font, true);
    returnButton = button(42);
    viewTemplateButton = button(52);
    noCheckButton = button(47);
    addTemplateButton = button(48);
    autoChangeButton = button(212);
    helpButton = button(111);
    drawRectButton = button(49);
    drawCircleButton = button(51);
    drawPolygonButton = button(53);
    drawHandButton = button(104);
    copyAreaButton = button(9);
    deleteRoiButton = button(55);
    deleteAllRoiButton = button(57);
    // The two picture buttons stand side by side: 118 + 4 of spacing + 118 makes a row 240 pixels
    // wide.
    prevPictureButton = button(59, 118);
    nextPictureButton = button(62, 118);
    deleteTemplateButton = button(63);
    showIgnoreButton = button(64);
    ignoreAlarmButton = button(54);
    deleteIgnoreButton = button(56);
    reCheckButton = button(61);

    // 4. Sources, 5. cameras, 6. detections.
    for (int row : {223, 224, 60, 207, 208})
        sourceBox->addItem(langText(row));
    // The index in the box is the camera's index. With more than one camera a last entry follows
    // at index numCamera: three cameras fill 0 to 2 and the extra entry is 3.
    for (int c = 0; c < numCamera; ++c)
        cameraBox->addItem(langText(43).arg(c + 1));
    if (numCamera > 1)
        cameraBox->addItem(langText(44));
    // A func of 3 can only have come from a gpWPara that exists, so the branch below uses the
    // pointer without asking again.
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    if (func == 3)
        ChangeDetectNum(gpWPara->detectNum);
    else
        detectBox->addItems(detectionNames(func, 0));

    // 7.
    reCheckButton->setStyleSheet(kReCheckStyle.arg(comboFontSize));

    // 8. The column, top to bottom.
    mainLayout = new QVBoxLayout(this);
    // rowHeightFor counts on this spacing of one pixel and on the foot margin below; a change here
    // has to be made there too, or the rows no longer fit the column's height.
    mainLayout->setSpacing(1);
    mainLayout->setContentsMargins(0, 0, 0, kFootMargin);
    // The order in these lists is the order on screen for every page: SlotChangePage only hides
    // and shows the widgets and never moves them.
    for (QWidget* w : std::initializer_list<QWidget*>{showHideButton, sourceBox, cameraBox, detectBox, rangeBox,
                                                      returnButton, viewTemplateButton, noCheckButton,
                                                      addTemplateButton, autoChangeButton, helpButton,
                                                      drawRectButton, drawCircleButton, drawPolygonButton,
                                                      drawHandButton, copyAreaButton, deleteRoiButton,
                                                      deleteAllRoiButton})
        mainLayout->addWidget(w);
    // A nested layout, not a widget: the loop over mainLayout in SlotChangePage finds no widget in
    // this item, which is why the two picture buttons are hidden there by name.
    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(4);
    pictures->setContentsMargins(0, 0, 0, 0);
    pictures->addWidget(prevPictureButton);
    pictures->addWidget(nextPictureButton);
    mainLayout->addLayout(pictures);
    for (QWidget* w : std::initializer_list<QWidget*>{deleteTemplateButton, showIgnoreButton, ignoreAlarmButton,
                                                      deleteIgnoreButton})
        mainLayout->addWidget(w);
    // The stretch takes the height left over, which keeps the re-check button at the foot of the
    // column on pages with few rows.
    mainLayout->addStretch();
    mainLayout->addWidget(reCheckButton);
    setFixedHeight(gShowH);

    // Connections: every button's clicked(), every choice's currentIndexChanged(int).
    const std::pair<ColorButton*, void (DrawROIWidget::*)()> clicks[] = {
        {showHideButton, &DrawROIWidget::SlotShowHide},
        {returnButton, &DrawROIWidget::SlotReturn},
        {viewTemplateButton, &DrawROIWidget::SlotChangeOp},
        {noCheckButton, &DrawROIWidget::SlotNoCheckCur},
        {addTemplateButton, &DrawROIWidget::SlotAddTemp},
        {autoChangeButton, &DrawROIWidget::SlotAutoChange},
        {helpButton, &DrawROIWidget::SlotHelp},
        {drawRectButton, &DrawROIWidget::SlotDrawRect},
        {drawCircleButton, &DrawROIWidget::SlotDrawCircle},
        {drawPolygonButton, &DrawROIWidget::SlotDrawPloygn},
        {drawHandButton, &DrawROIWidget::SlotDrawHand},
        {copyAreaButton, &DrawROIWidget::SlotCopyArea},
        {deleteRoiButton, &DrawROIWidget::SlotDeleteROI},
        {deleteAllRoiButton, &DrawROIWidget::SlotDeleteAllROI},
        {prevPictureButton, &DrawROIWidget::SlotTempLast},
        {nextPictureButton, &DrawROIWidget::SlotTempNext},
        {deleteTemplateButton, &DrawROIWidget::SlotTempDeleteCur},
        {showIgnoreButton, &DrawROIWidget::SlotShowHideAlarmPoint},
        {ignoreAlarmButton, &DrawROIWidget::SlotIgnoreAlarmPoint},
        {deleteIgnoreButton, &DrawROIWidget::SlotDeleteIgnorePoint},
        {reCheckButton, &DrawROIWidget::SlotReCheck},
    };
    for (const auto& c : clicks)
        connect(c.first, &QPushButton::clicked, this, c.second);
    // The boxes were filled before they are connected: the first addItem moves a box from index -1
    // to 0, and that change must not run a slot while the editor is still being built. The
    // overload is named because the signal may exist for more than one argument type.
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(sourceBox, changed, this, &DrawROIWidget::SlotChangeSource);
    connect(cameraBox, changed, this, &DrawROIWidget::SlotChangeCamera);
    connect(detectBox, changed, this, &DrawROIWidget::SlotChangeDetect);
    connect(rangeBox, changed, this, &DrawROIWidget::SlotChangeRange);
    // An explicit hide keeps the parent's own show() from bringing the column up with it. Reset
    // later reads isHidden() to tell a closed editor from an open one.
    hide();
}

DrawROIWidget::~DrawROIWidget() = default;

// A negative row makes a button without text, as for the show/hide button, whose face is the style
// sheet's image. The editor is the parent and deletes the button with itself.
ColorButton* DrawROIWidget::button(int row, int width)
{
    auto* b = new ColorButton(row >= 0 ? langText(row) : QString(), this, kButtonSizeClass);
    b->setFixedSize(width, kRowHeight);
    return b;
}

// The font set on the box is for its closed face; popupFont also gives it to the opened list. The
// editor owns the box as its parent.
ComboBox* DrawROIWidget::combo(const QFont& font, bool popupFont)
{
    auto* c = new ComboBox(this);
    c->setFixedSize(kWidth, kRowHeight);
    c->setItemHeight(kRowHeight);
    c->setFont(font);
    if (popupFont && c->listView)
        c->listView->setFont(font);
    return c;
}

// The shared boxes may be open already when the editor has something to say: a message of the
// cycle, or a question that the running cycle's skip, re-check or latch came in the middle of.
// That box keeps its text (the answer given to it is the answer to what it shows), and this
// message or question gets a box of its own (tellBox, askBox).
void DrawROIWidget::warn(const QString& message)
{
    // Without the shared box nothing is shown and the message is dropped.
    if (gpWarnBox)
        tellBox(message);
}

bool DrawROIWidget::ask(const QString& question)
{
    // The shared box only lends its size. Where it does not exist the question is not put at all
    // and the result is false, the same as a refusal, so callers must treat false as "do nothing".
    return gpChooseBox && askBox(question, QSize(gpChooseBox->boxWidth, gpChooseBox->boxHeight));
}

void DrawROIWidget::copyRunningToEditing()
{
    // A view marked in editKept is passed over whole: its editing set and its masks stay as they
    // are. The bound of 8 holds the index inside the per-camera arrays even if numCamera were
    // larger.
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        if (!v || editKept[c])
            continue;
        if (v->editParams && v->runParams)
            copyStoredContent(*v->editParams, *v->runParams);
        v->BackMask();
    }
}

// Works in a fixed order: the column moves, the views are refitted, open boxes make way, and only
// then is each view tested against the column, because the test reads the geometry of both. On the
// right the column keeps 10 pixels from the edge: a column of 240 on a screen of 1920 starts at
// 1670. On the left it starts at 0.
void DrawROIWidget::placeColumn()
{
    move(panelOnLeft ? 0 : gShowW - width() - 10, 0);
    win->fitViews();
    keepBoxesClear();
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* v = win->cameraWidgets[c]) {
            // A view beside the column keeps its own left edge for the legend and its row of buttons.
            const bool over = panelOnLeft && v->isVisible() && v->geometry().intersects(geometry());
            if (v->moveAllButton)
                v->placeMoveModeButton(over);
            // A view under the column starts its legend 10 pixels right of the column; otherwise
            // it returns to 10, so moving the column back undoes the shift.
            v->legendLeft = over ? width() + 10 : 10;
            v->update();
        }
}

// The height that lets all rows fit, never above kRowHeight. The division rounds down, so the sum
// cannot pass the room: 1000 pixels for 19 rows give 52 each, 988 in all. Zero or fewer rows
// return the full height before the division, and the lower bound of 1 keeps a row from vanishing.
int DrawROIWidget::rowHeightFor(int rows)
{
    if (rows <= 0)
        return kRowHeight;
    const int room = gShowH - kFootMargin - (rows - 1);  // rows one pixel apart
    return std::max(1, std::min(kRowHeight, room / rows));
}

void DrawROIWidget::fitRows(int rows)
{
    const int h = rowHeightFor(rows);
    // Only direct children: a combo box's inner widgets keep their own sizes. Hidden rows are
    // resized as well, so each page must set the height again, as SlotChangePage does.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w))
            w->setFixedHeight(h);
}

// Builds a page from nothing: every row but the show/hide button is hidden, the rows for gSource
// and the result state are collected in `shown`, and those are shown. Collecting them first gives
// the count that fitRows needs. A source outside 0 to 4 leaves the show/hide button alone in the
// column.
void DrawROIWidget::SlotChangePage()
{
    for (int i = 0; i < mainLayout->count(); ++i) {
        QLayoutItem* item = mainLayout->itemAt(i);
        if (item->widget() && item->widget() != showHideButton)
            item->widget()->hide();
    }
    prevPictureButton->hide();
    nextPictureButton->hide();
    const bool ng = win->resultState == kNgLatched;
    const int s = gSource;
    std::vector<QWidget*> shown;
    if (s >= 0 && s <= 4) {
        shown.push_back(sourceBox);
        if (numCamera > 1)
            shown.push_back(cameraBox);
    }
    switch (s) {
    case 0:
        for (QWidget* w : std::initializer_list<QWidget*>{detectBox, returnButton, drawRectButton, drawCircleButton,
                                                          drawPolygonButton, drawHandButton, copyAreaButton,
                                                          deleteRoiButton, deleteAllRoiButton, prevPictureButton,
                                                          nextPictureButton, deleteTemplateButton})
            shown.push_back(w);
        if (ng)
            shown.push_back(autoChangeButton);
        // With continuous drawing, a rebuilt page 0 starts with no tool chosen; without it the
        // tool is left as it was.
        if (gpWPara && gpWPara->continueArea)
            win->drawTool = 0;
        break;
    case 1:
        // While NG is latched this page offers the NG actions and no return button; otherwise
        // return is its only action.
        if (ng) {
            for (QWidget* w : std::initializer_list<QWidget*>{autoChangeButton, addTemplateButton, noCheckButton,
                                                              reCheckButton})
                shown.push_back(w);
        } else {
            shown.push_back(returnButton);
        }
        break;
    case 2:
        for (QWidget* w : std::initializer_list<QWidget*>{detectBox, returnButton, prevPictureButton,
                                                          nextPictureButton, addTemplateButton})
            shown.push_back(w);
        break;
    case 3:
    case 4:
        for (QWidget* w : std::initializer_list<QWidget*>{detectBox, rangeBox, returnButton, prevPictureButton,
                                                          nextPictureButton})
            shown.push_back(w);
        break;
    default:
        break;
    }
    for (QWidget* w : shown)
        w->show();
    // The show/hide button and every row shown; the two picture buttons share one row.
    const bool pictures = std::find(shown.begin(), shown.end(), prevPictureButton) != shown.end();
    // Source 0 with several cameras and NG latched collects 15 widgets: plus the show/hide button,
    // less one for the shared picture row, that is 15 rows. Source 3 with one camera collects 6
    // and also comes to 6.
    fitRows(1 + int(shown.size()) - (pictures ? 1 : 0));
    placeColumn();
    update();
}

void DrawROIWidget::Reset(bool b)
{
    // An NG that latches while the editor is open (area setting, or its save question waiting
    // for an answer) opens it again on the NG page: what the operator has drawn so far stays in
    // the editing sets, for the save that every NG action asks for first.
    const bool alreadyOpen = !isHidden();
    // 1.
    panelOnLeft = false;
    if (!alreadyOpen)
        freshEditCopy = true;
    // Cleared here so that SlotChangeOp, called below when `b` is set, turns it to 1 whatever it
    // was before.
    viewTemplateToggle = 0;
    reCheckTimes = 1;
    gDrawHint = 0;
    // 2. Fresh editing copies (stored content and masks) for an editor that was closed.
    if (!alreadyOpen)
        copyRunningToEditing();
    // 3. The edited detection.
    int d = win->currentDetect;
    // With NG latched the detection stays the one the cycle stands at. Otherwise it is moved to
    // one that fits the settings, so the editor does not open on a detection that is switched off
    // or belongs to the other mold side.
    if (win->resultState != kNgLatched && gpWPara) {
        const WizardPara& p = *gpWPara;
        const bool prodOn = p.isDetectEnabled[0] != 0;
        switch (p.sysFunc) {
        case 0:
            if (!prodOn)
                d = 1;
            break;
        case 1:
        case 2:
            // Detections 0 and 1 go with mold side 0, and 2 and 3 with side 1. With side 0,
            // detection 3 becomes 1. With side 1, detection 1 becomes 2 where isDetectEnabled[0]
            // is set and 3 where it is not. Where the side already fits, an even detection steps
            // to the odd one beside it if isDetectEnabled[0] is off.
            if ((d == 2 || d == 3) && p.moldSide == 0)
                d -= 2;
            else if ((d == 0 || d == 1) && p.moldSide == 1)
                d = prodOn ? 2 : 3;
            else if (d % 2 == 0 && !prodOn)
                d += 1;
            // A detection outside the range in use falls back to the first.
            if (d < 0 || d >= gDNum)
                d = 0;
            break;
        case 3:
            if (d == 0 && !p.isDetectEnabled[0])
                d = 1;
            break;
        default:
            break;
        }
    }
    // Only the edited detection is set; win->currentDetect keeps its value.
    win->editDetect = d;
    // 4.
    {
        // The blocked signal keeps SlotChangeDetect from running while the source is still the old
        // one. The block ends with the braces, before the source is chosen, whose signal is
        // wanted.
        const QSignalBlocker block(detectBox);
        detectBox->setCurrentIndex(d);
    }
    // 5.
    const int wanted = win->resultState == kNgLatched ? 1 : 0;
    // A combo box signals only a change of index. Where the wanted source is already selected the
    // slot is called directly, otherwise the page would keep the state of the last opening.
    if (sourceBox->currentIndex() == wanted)
        SlotChangeSource(wanted);
    else
        sourceBox->setCurrentIndex(wanted);
    // 6.
    if (b)
        SlotChangeOp();
    // 7.
    showHideButton->setChecked(false);
    show();
    raise();
    // Repeated after show(): a placement made while the column was still hidden could not count on
    // it being visible.
    keepBoxesClear();
}

void DrawROIWidget::keepBoxesClear()
{
    // A box shown before the column (the list of detections not judged) moves beside it.
    for (WarnBox* box : {gpWarnBox, gpLostCameraWarnBox, gpProductAlarmWarnBox})
        if (box && box->isVisible())
            box->place();
}

// Ends the editing and clears the result state, a latched NG included. Selections are dropped
// before the column hides; the views update their ROI parameters and repaint after it, once
// hideEvent has refitted them.
void DrawROIWidget::Restart()
{
    win->resultState = 0;
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* v = win->cameraWidgets[c])
            v->DeselectROI();
    if (win->indexButton)
        win->indexButton->show();
    win->showhideHelp(true);
    hide();
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* v = win->cameraWidgets[c]) {
            v->ShowHideROIPara();
            v->update();
        }
    }
}

// Leaves the page, not always the editor. After the save there are three ways out: with NG latched
// it goes back to the NG page, after a failed save it stays on the current page, and otherwise it
// closes through Restart. The tool and the selections are dropped in all three.
void DrawROIWidget::SlotReturn()
{
    // 1.
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    win->drawTool = 0;
    // 2.
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* v = win->cameraWidgets[c]) {
            v->currentTemplate = 0;
            v->DeselectROI();
            v->ShowHideROIPara();
            v->HotCameraUpdateROI();
        }
    }
    // 3. The strip comes back once the save question is answered: shown before it, its lamps
    // would stand over the bottom of the page the question is about while it is asked.
    win->MScaleSetToMin();
    const bool stored = SlotSaveData();
    if (win->ioStatusWidget)
        win->ioStatusWidget->show();
    // 4.
    if (win->resultState == kNgLatched) {
        // Tested before the result of the save: a latched NG must still be answered, so the editor
        // stays open on source 1 even where the save failed.
        setSource(1);
        return;
    }
    // An edit PARAM.db did not take stays on the page it was made on, as the operator was told:
    // closing would drop it (the next opening starts from what is stored). He saves it again once
    // there is room, or answers "no" to leave it.
    if (!stored) {
        // The index does not change here, so the slot is called by hand to build the page again.
        SlotChangeSource(sourceBox->currentIndex());
        return;
    }
    // 5.
    panelOnLeft = false;
    win->copyAreaMode = false;
    // No page has the source -1, which marks the editor as closed.
    gSource = -1;
    win->showhideHelp(true);
    Restart();
    if (gFromTrain) {
        // Cleared before the call, so one visit from there leads back only once.
        gFromTrain = 0;
        win->BackTrain();
    }
}

void DrawROIWidget::SlotShowHide()
{
    // Nothing is hidden, whatever the name says: the column changes to the other edge of the
    // screen, and placeColumn adapts the views and boxes to it.
    panelOnLeft = !panelOnLeft;
    placeColumn();
}

// The version text and the column are never up together: hideEvent brings the text back. Both
// refit the views after the base class has handled the event.
void DrawROIWidget::showEvent(QShowEvent* event)
{
    win->showhideVersion(false);
    QWidget::showEvent(event);
    win->fitViews();
}

void DrawROIWidget::hideEvent(QHideEvent* event)
{
    win->showhideVersion(true);
    QWidget::hideEvent(event);
    win->fitViews();
}

// Switches between the NG page (source 1) and area setting (source 0) while NG is latched; in any
// other state it does nothing. Where pswNoCheck is set, the password is asked for in both
// directions, before anything changes.
void DrawROIWidget::SlotAutoChange()
{
    if (win->resultState != kNgLatched || (gSource != 0 && gSource != 1))
        return;
    if (win->shownCamera < 0 || win->shownCamera >= numCamera)
        return;
    if (gpWPara && gpWPara->pswNoCheck && win->CheckPassword() == 0)
        return;
    if (gSource == 1) {
        setSource(0);
        return;
    }
    setSource(1);
    for (int c = 0; c < numCamera && c < 8; ++c) {
        // Back on the NG page, each view that is not all OK starts blinking again from phase 0,
        // once a second; views without a fault are left alone.
        CammerWidget* v = win->cameraWidgets[c];
        if (!v || v->allOk)
            continue;
        v->blinkPhase = 0;
        if (v->alarmBlinkTimer)
            v->alarmBlinkTimer->start(1000);
    }
}

void DrawROIWidget::SlotHelp()
{
    gHelpC = 6;
    if (win->helpWidget)
        win->helpWidget->show();
}

void DrawROIWidget::SlotChangeOp()
{
    viewTemplateToggle = viewTemplateToggle ? 0 : 1;
    SlotChangePage();
}

void DrawROIWidget::SlotTimerAutoC() {}

// Brings the buttons in line with the drawing state and must run after drawTool, polygonPending or
// copyAreaMode has changed. With neither continuous mode on, all six are enabled and none is
// checked. With one on, a running tool leaves just its own button enabled, so no second tool can
// start over it; with nothing running all six are enabled again.
void DrawROIWidget::setCheckable()
{
    const bool areas = gpWPara && gpWPara->continueArea;
    const bool copies = gpWPara && gpWPara->continueCopyArea;
    ColorButton* tools[] = {drawRectButton, drawCircleButton, drawPolygonButton, drawHandButton};
    // setChecked does not emit clicked(), the signal the slots are connected to, so clearing the
    // marks here starts no tool.
    for (ColorButton* b : tools) {
        b->setCheckable(areas);
        b->setChecked(false);
    }
    copyAreaButton->setCheckable(copies);
    copyAreaButton->setChecked(false);
    ColorButton* six[] = {drawRectButton, drawCircleButton, drawPolygonButton, drawHandButton, copyAreaButton,
                          viewTemplateButton};
    if (!areas && !copies) {
        for (ColorButton* b : six)
            b->setEnabled(true);
        return;
    }
    for (ColorButton* b : six)
        b->setEnabled(false);
    // A drawing tool goes before copying where both are set. Tool 2 belongs to two buttons, and
    // polygonPending tells them apart: set, it is the hand button, otherwise the polygon button.
    if (areas && win->drawTool != 0) {
        ColorButton* active = nullptr;
        if (win->drawTool == 1)
            active = drawRectButton;
        else if (win->drawTool == 4)
            active = drawCircleButton;
        else if (win->drawTool == 2)
            active = win->polygonPending ? drawHandButton : drawPolygonButton;
        if (active) {
            active->setChecked(true);
            active->setEnabled(true);
        }
    } else if (win->copyAreaMode && copies) {
        copyAreaButton->setChecked(true);
        copyAreaButton->setEnabled(true);
    } else {
        for (ColorButton* b : six)
            b->setEnabled(true);
    }
}
