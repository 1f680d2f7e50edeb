// The multi-detection I/O configuration page: the detection count, one row per trigger group
// (input, detections, cut mode), the order switch; Confirm into the settings' edit copy.
#include "mainwin/iowidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/uifont.h"
#include "widgets/warnbox.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

// The sysFunc value that accept() looks for before it rewrites the re-detect text.
constexpr int kMultiDetect = 3;
constexpr int kRowConfirm = 121;
constexpr int kRowReset = 497;
constexpr int kRowTitle = 499;
// Seven consecutive rows, loaded in this order, so item i of the count choice stands for i + 2
// detections.
constexpr int kRowCountFirst = 501;     // "twice" .. "8 times"
constexpr int kRowNotSequential = 675;
constexpr int kRowReDetect = 511;       // "re-detect %1"
constexpr int kRowOrdinal = 476;        // + n: "1st" .. "8th"
constexpr int kRowNoLastGroup = 512;
// The cut modes, item index = mode.
constexpr int kCutModeRows[6] = {474, 475, 523, 672, 673, 674};

const QColor kEnabledText(Qt::yellow);
const QColor kDisabledText(150, 150, 150);

// Zero-based bounds test for values read from the parameters or sent by a signal, made before they
// index an array or a text table.
bool inTable(int v, int size)
{
    return v >= 0 && v < size;
}

// The choice's font from 28 px down until its longest item fits beside the arrow.
void fitItems(ComboBox* box)
{
    // Each size is set before it is tested, so when even 16 px is too wide the box keeps 16 px. A
    // 150 px wide box leaves 120 px for the text.
    for (int px = 28; px >= 16; --px) {
        const QFontMetrics fm(uiFont(px));
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = qMax(widest, fm.horizontalAdvance(box->itemText(i)));
        box->setFont(uiFont(px));
        if (widest <= box->width() - 30)
            return;
    }
}

} // namespace

// ---- one row: a trigger group ----

IOCheckComBO::IOCheckComBO(IOWidget* owner_, const QString& name, int n)
    : QWidget(owner_), owner(owner_)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    // The row takes its size from its visible boxes; sizeRowHolder() relies on this when the
    // detection count changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (!name.isEmpty()) {
        nameLabel = new QLabel(name, this);
        nameLabel->setFixedSize(150, 40);
        nameLabel->setFont(uiFont(28));
        nameLabel->setStyleSheet(QStringLiteral("color: yellow;"));
        nameLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        layout->addWidget(nameLabel);
    }
    inputBox = new ComboBox(this);
    inputBox->setFixedSize(150, 40);
    inputBox->setFont(uiFont(28));
    inputBox->setItemHeight(40);
    layout->addWidget(inputBox);
    using Click = void (IOCheckComBO::*)(int);
    // stateChanged carries the state but not the box, so each detection has its own slot to tell
    // which one changed.
    const Click clicks[8] = {&IOCheckComBO::Slotclick0, &IOCheckComBO::Slotclick1, &IOCheckComBO::Slotclick2,
                             &IOCheckComBO::Slotclick3, &IOCheckComBO::Slotclick4, &IOCheckComBO::Slotclick5,
                             &IOCheckComBO::Slotclick6, &IOCheckComBO::Slotclick7};
    // The page passes 8, and it must: ResetOutput(), reset() and SlotClickCheckBox() use all eight
    // boxes without a null test.
    for (int k = 0; k < qBound(0, n, 8); ++k) {
        auto* box = new CheckBox(this, QString());
        box->setFixedSize(155, 40);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Active, QPalette::WindowText, kEnabledText);
        pal.setColor(QPalette::Inactive, QPalette::WindowText, kEnabledText);
        pal.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
        pal.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
        pal.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);  // no etched shadow
        box->setPalette(pal);
        detectChecks[k] = box;
        layout->addWidget(box);
        connect(box, &QCheckBox::stateChanged, this, clicks[k]);
    }
    cutModeBox = new ComboBox(this);
    cutModeBox->setFixedSize(155, 40);
    cutModeBox->setFont(uiFont(28));
    cutModeBox->setItemHeight(40);
    // Filled before the signals are connected below: the first item added becomes current and
    // would otherwise call SlotChangeCutMode() before the page has set this row's number.
    for (int r : kCutModeRows)
        cutModeBox->addItem(langText(r));
    fitItems(cutModeBox);
    layout->addWidget(cutModeBox);

    connect(inputBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeTrigin);
    connect(cutModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeCutMode);
    connect(this, &IOCheckComBO::clickeCheckBox, owner, &IOWidget::SlotClickCheckBox);
    connect(this, &IOCheckComBO::changeTrigin, owner, &IOWidget::SlotChangeTrigin);
}

// Offers inputs first..last, so item i stands for input first + i. Clearing and refilling change
// the current index, which is why both callers block the box's signals around this and then select
// the item themselves.
void IOCheckComBO::fillInputs(int first, int last)
{
    inputBox->clear();
    for (int k = first; k <= last; ++k)
        inputBox->addItem(IOWidget::inputFunctionName(owner->inFuncCopy[k]));
    fitItems(inputBox);
}

// Offers inputs first..n - 1 and pulls the stored choice into that range. With n = 4, first = 1
// and a stored input 5, the choice becomes 3, shown as item 2 of inputs 1, 2, 3. It does not emit
// changeTrigin, so the caller must pass the result on to the next row.
void IOCheckComBO::SetIONum(int n, int first)
{
    n = qBound(1, n, 8);
    const QSignalBlocker block(inputBox);
    firstInput = first;
    if (first < n) {
        fillInputs(first, n - 1);
        if (inputIndex >= n)
            inputIndex = n - 1;
        // A stored input below the previous group's (or outside the table) takes the first offered.
        if (inputIndex < first)
            inputIndex = first;
        inputBox->setCurrentIndex(inputIndex - first);
    } else {
        firstInput = inputIndex = n - 1;
        fillInputs(n - 1, n - 1);
        inputBox->setCurrentIndex(0);
    }
    // This changes visibility alone; ResetOutput() clears the marks of the detections that are now
    // hidden.
    for (int k = 0; k < 8; ++k)
        if (detectChecks[k])
            detectChecks[k]->setVisible(k < n);
}

// Called when the row above changed its input to a: a group may not use a lower input than the
// group before it. With 5 detections, a = 2 and a choice of 1, the list becomes inputs 2, 3, 4 and
// the choice moves to 2.
void IOCheckComBO::updateTriginCombo(int a)
{
    const int count = owner->detectCount;
    a = qBound(0, a, count - 1);
    {
        // Without the block, refilling would run SlotChangeTrigin() with item 0 and overwrite
        // inputIndex before the test below can see the old choice.
        const QSignalBlocker block(inputBox);
        firstInput = a;
        fillInputs(a, count - 1);
        if (inputIndex >= a && inputIndex < count) {
            inputBox->setCurrentIndex(inputIndex - a);
        } else {
            inputIndex = a;
            inputBox->setCurrentIndex(0);
        }
    }
    // Sent even if this row's choice stayed the same; the page hands it to the next row, so the
    // update runs down to the last shown row.
    emit changeTrigin(row, inputIndex);
}

void IOCheckComBO::SlotChangeTrigin(int index)
{
    if (index < 0)
        return;  // the choice was emptied
    // From item to input number: with firstInput 2, item 1 is input 3.
    inputIndex = firstInput + index;
    emit changeTrigin(row, inputIndex);
}

void IOCheckComBO::SlotChangeCutMode(int mode)
{
    if (inTable(mode, 6))
        owner->groupCutMode[row] = mode;
}

// Records the group of detection k before telling the page, so detectGroup is already up to date
// when the constraints are applied. Unticking frees the detection with -1.
void IOCheckComBO::Slotclick(int k, int state)
{
    owner->detectGroup[k] = state != 0 ? row : -1;
    emit clickeCheckBox(row, k, state);
}

// A box is unticked before it is disabled, so a disabled box never leaves its detection assigned
// to this row. Unticking a box that is already clear sends no signal, which keeps the calls
// between row and page from going round in circles.
void IOCheckComBO::setCheckdisable(int k, bool enable)
{
    CheckBox* box = detectChecks[k];
    if (!box)
        return;
    if (!enable)
        box->setChecked(false);  // frees the detection (Slotclick)
    box->setEnabled(enable);
}

void IOCheckComBO::resetName()
{
    // The list may hold fewer items than there are detections, since it starts at firstInput; both
    // bounds are needed.
    const int count = owner->detectCount;
    for (int i = 0; i < count && i < inputBox->count(); ++i) {
        const int choice = firstInput + i;
        if (inTable(choice, 8))
            inputBox->setItemText(i, IOWidget::inputFunctionName(owner->inFuncCopy[choice]));
    }
    // The new names may be longer or shorter than the old ones, so the font is chosen again.
    fitItems(inputBox);
    for (int i = 0; i < count; ++i) {
        if (!detectChecks[i])
            continue;
        // Output terminal columns: 0 is terminal 1 (the last detection), c the terminal of detection c - 1.
        const int column = i + 1 < count ? i + 1 : 0;
        detectChecks[i]->setText(IOWidget::outputFunctionName(owner->outFuncCopy[column]));
    }
}

// ---- the page ----

QString IOWidget::inputFunctionName(int f)
{
    // A code outside the table gets the name of function 0.
    return inputFunctionText(inTable(f, 16) ? f : 0);
}

QString IOWidget::outputFunctionName(int f)
{
    return outputFunctionText(inTable(f, 14) ? f : 0);
}

IOWidget::IOWidget(WizardParaWidget* parent)
    : QWidget(parent), paraWidget(parent)
{
    setObjectName(QStringLiteral("IOWidget"));
    const int pw = parent ? parent->width() : kWidth;
    const int ph = parent ? parent->height() : kHeight;
    // On a parent too small for the full page, the page fills the parent; otherwise it keeps its
    // full size and stands centred.
    if (pw < kWidth || ph < kHeight)
        setGeometry(0, 0, pw, ph);  // the rows scroll (buildRowArea)
    else
        setGeometry(pw / 2 - kWidth / 2, ph / 2 - kHeight / 2, kWidth, kHeight);

    // The names are built from these copies; without live parameters every function reads as 0.
    for (int i = 0; i < 8; ++i) {
        const int f = gpWPara ? gpWPara->inFunc[i] : 0;
        const int g = gpWPara ? gpWPara->outFunc[i] : 0;
        inFuncCopy[i] = inTable(f, 16) ? f : 0;
        outFuncCopy[i] = inTable(g, 14) ? g : 0;
    }

    detectNumBox = new ComboBox(this);
    detectNumBox->setObjectName(QStringLiteral("detectNumBox"));
    detectNumBox->setGeometry(40, 70, 150, 40);
    detectNumBox->setFont(uiFont(32));
    detectNumBox->setItemHeight(40);
    notSequentialBox = new CheckBox(this, langText(kRowNotSequential));
    notSequentialBox->setObjectName(QStringLiteral("notSequentialBox"));
    notSequentialBox->setGeometry(280, 70, 450, 40);

    for (int i = 0; i < 8; ++i) {
        rows[i] = new IOCheckComBO(this, QString(), 8);
        rows[i]->move(30, 140 + 70 * i);
        rows[i]->row = i;
    }
    for (int r = kRowCountFirst; r < kRowCountFirst + 7; ++r)
        detectNumBox->addItem(langText(r));
    // Set before the signal is connected, so the rows are not laid out until initIOWidget() has
    // loaded the stored values.
    detectNumBox->setCurrentIndex(6);

    confirmButton = new ColorButton(langText(kRowConfirm), this, 3);
    confirmButton->setObjectName(QStringLiteral("ioConfirmButton"));
    confirmButton->setGeometry(1550, 855, 200, 75);
    resetButton = new ColorButton(langText(kRowReset), this, 3);
    resetButton->setObjectName(QStringLiteral("ioResetButton"));
    resetButton->setGeometry(1320, 855, 200, 75);
    connect(confirmButton, &QPushButton::clicked, this, &IOWidget::accept);
    connect(resetButton, &QPushButton::clicked, this, &IOWidget::reset);
    connect(detectNumBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOWidget::SlotChangeDetectNum);
    // Must come before initIOWidget(), whose last steps show the rows and size the holder built
    // here.
    if (width() < kWidth || height() < kHeight)
        buildRowArea();

    initIOWidget();
}

// Loads the page from the live parameters, or from default ones when there are none, and leaves it
// hidden. The groups and inputs must be in place before SlotChangeDetectNum(), which ticks the
// boxes and corrects the inputs from them.
void IOWidget::initIOWidget()
{
    WizardPara empty;
    const WizardPara& p = gpWPara ? *gpWPara : empty;
    detectCount = qBound(2, p.detectNum, 8);
    for (int i = 0; i < 8; ++i) {
        // A group or mode outside the tables (a damaged PARAM.db) reads as no group and mode 0.
        detectGroup[i] = inTable(p.detectTrigGroup[i], 8) ? p.detectTrigGroup[i] : -1;
        groupCutMode[i] = inTable(p.trigGroupCutMode[i], 6) ? p.trigGroupCutMode[i] : 0;
        rows[i]->inputIndex = inTable(p.trigGroupInput[i], 8) ? p.trigGroupInput[i] : 0;
        const QSignalBlocker block(rows[i]->cutModeBox);
        rows[i]->cutModeBox->setCurrentIndex(groupCutMode[i]);
    }
    {
        // Blocked because the call below does the work: the signal would run it a second time, or
        // not at all when the index stays the same.
        const QSignalBlocker block(detectNumBox);
        detectNumBox->setCurrentIndex(detectCount - 2);
    }
    notSequentialBox->setChecked(p.isSequential == 0);
    SlotChangeDetectNum(detectCount - 2);
    hide();
}

// Applies a new detection count, item 0 being 2 detections. The count is stored first because the
// rows' lists, the ticks and the names all depend on it, and the holder is sized last, once the
// rows have their final contents.
void IOWidget::SlotChangeDetectNum(int index)
{
    if (!inTable(index, 7))
        return;
    detectCount = index + 2;
    // Each row's corrected input is the lowest one offered to the next row. With 4 detections,
    // stored inputs 2, 0, 3 become 2, 2, 3 for the first three rows.
    int prev = 0;
    for (int i = 0; i < 8; ++i) {
        if (i < detectCount) {
            rows[i]->setVisible(true);
            rows[i]->SetIONum(detectCount, prev);
            prev = rows[i]->inputIndex;
        } else {
            rows[i]->setVisible(false);
        }
    }
    ResetOutput();
    // The names depend on the count too, since the last detection takes output column 0.
    ResetIOName();
    sizeRowHolder();
}

namespace {
constexpr int kRowsTop = 125;      // the fitted page's rows area, below the count and the order switch
constexpr int kFootHeight = 95;    // Reset and Confirm with their margins
constexpr int kScrollBarWidth = 40;  // wide enough for a finger
} // namespace

// Moves the rows into a scroll area between the head of the page and the buttons: a page 700 px
// high leaves 480 px for it.
void IOWidget::buildRowArea()
{
    rowArea = new QScrollArea(this);
    rowArea->setObjectName(QStringLiteral("ioRowArea"));
    rowArea->setGeometry(0, kRowsTop, width(), height() - kRowsTop - kFootHeight);
    rowArea->setFrameShape(QFrame::NoFrame);
    rowArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    rowArea->viewport()->setAutoFillBackground(false);
    const QString bar = QStringLiteral(
        "QScrollBar{background-color:rgb(246, 248, 248);margin:2px;}"
        "QScrollBar:vertical{width:%1px;}QScrollBar:horizontal{height:%1px;}"
        "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;"
        "min-height:60px;min-width:60px;}").arg(kScrollBarWidth);
    rowArea->verticalScrollBar()->setStyleSheet(bar);
    rowArea->horizontalScrollBar()->setStyleSheet(bar);
    // Created without a parent; setWidget() below gives it to the scroll area, which then owns it
    // and the rows in it.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("ioRowHolder"));
    for (int i = 0; i < 8; ++i) {
        // A change of parent hides the row; SlotChangeDetectNum() shows those in use again.
        rows[i]->setParent(holder);
        rows[i]->move(30, 70 * i);
    }
    rowArea->setWidget(holder);
    // The holder keeps the size that sizeRowHolder() gives it, so the scroll bars appear when that
    // exceeds the area.
    rowArea->setWidgetResizable(false);
    // Has to follow setWidget(), which switches the background filling on.
    holder->setAutoFillBackground(false);  // the page's background shows through
    resetButton->move(width() - 480, height() - 85);
    confirmButton->move(width() - 250, height() - 85);
}

void IOWidget::sizeRowHolder()
{
    if (!fitted())
        return;
    QSize need(0, 0);
    for (IOCheckComBO* r : rows) {
        // Asks for the row's own hidden flag, because isVisible() would be false for every row
        // while the page itself is hidden.
        if (r->isHidden())
            continue;
        // Hiding or showing boxes merely schedules a new layout; without this the geometry read
        // below would be the old one.
        r->layout()->activate();  // its size follows the boxes now shown
        need = need.expandedTo(QSize(r->geometry().right() + 30, r->geometry().bottom() + 10));
    }
    rowArea->widget()->resize(need);
}

// Passes a row's new input to the row below it. Through updateTriginCombo() this comes back here
// with the next row, and the chain ends at the last row in use.
void IOWidget::SlotChangeTrigin(int Detect, int index)
{
    if (Detect >= 0 && Detect < 7 && Detect + 1 < detectCount)
        rows[Detect + 1]->updateTriginCombo(index);
}

// Disables or releases the boxes that a tick at row r, detection k rules out. With 5 detections, a
// tick at row 1, detection 2 takes detections 2, 3, 4 from row 0 and 0, 1, 2 from rows 2 to 7. Row
// 1 itself stays as it is, so a group can hold several detections.
void IOWidget::applyConstraint(int r, int k, bool enable)
{
    // Rows above lose the detections from k on, rows below those up to k: a detection belongs to
    // one group, and the groups take consecutive runs of detections in row order.
    for (int i = 0; i < r && i < detectCount; ++i)
        for (int b = k; b < detectCount; ++b)
            rows[i]->setCheckdisable(b, enable);
    for (int i = r + 1; i < 8; ++i)
        for (int b = 0; b <= k; ++b)
            rows[i]->setCheckdisable(b, enable);
}

void IOWidget::SlotClickCheckBox(int Detect, int NO, int state)
{
    if (!inTable(Detect, 8) || !inTable(NO, 8))
        return;
    applyConstraint(Detect, NO, state == 0);
    if (state != 0)
        return;
    // Releasing one box may also free boxes that another tick still rules out, so the remaining
    // ticks are applied again. If row 0 holds detections 0 and 1 and 1 is unticked, row 1 gets
    // both back at first, then loses 0 again.
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            if (rows[a]->detectChecks[b]->isChecked())
                applyConstraint(a, b, false);
}

// Rebuilds all ticks from detectGroup: first every box is cleared and enabled, then the detections
// are ticked in order, each tick restricting those after it.
void IOWidget::ResetOutput()
{
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 8; ++k) {
            CheckBox* box = rows[i]->detectChecks[k];
            // Without the block, clearing a box would reach Slotclick() and set detectGroup to -1,
            // losing the groups to be restored below.
            const QSignalBlocker block(box);
            box->setChecked(false);
            box->setEnabled(true);
        }
    }
    // Only the groups the page shows are kept: what Confirm stores is what the operator sees.
    for (int d = 0; d < 8; ++d) {
        const int g = detectGroup[d];
        if (g < 0)
            continue;
        CheckBox* box = rows[g]->detectChecks[d];
        // A box can already be disabled by an earlier detection. If detection 0 is in group 2 and
        // detection 1 in group 1, ticking the first rules out row 1, and detection 1 ends up
        // without a group.
        if (g < detectCount && d < detectCount && box->isEnabled())
            box->setChecked(true);  // applies the constraints
        else
            detectGroup[d] = -1;
    }
}

// Clears the assignment of detections to groups; the count, inputs, cut modes and order switch
// stay. The signals are left on here, so each box that is unticked lifts its own constraints, and
// all boxes are enabled at the end.
void IOWidget::reset()
{
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 8; ++k) {
            rows[i]->detectChecks[k]->setEnabled(true);
            rows[i]->detectChecks[k]->setChecked(false);
        }
    }
    for (int& g : detectGroup)
        g = -1;
}

void IOWidget::ResetIOName()
{
    for (IOCheckComBO* r : rows)
        r->resetName();
}

void IOWidget::accept()
{
    // The last detection must belong to a group, or nothing is stored and the page stays open.
    // Other detections may be left without one.
    if (detectGroup[detectCount - 1] == -1) {
        if (gpWarnBox) {
            gpWarnBox->setText(langText(kRowNoLastGroup));
            gpWarnBox->exec();
        }
        return;
    }
    if (gpWParaBak) {
        // Confirm writes to the edit copy and leaves the live parameters alone. All eight entries
        // are written, including the inputs and cut modes of the hidden rows.
        WizardPara& bak = *gpWParaBak;
        bak.detectNum = detectCount;
        for (int g = 0; g < 8; ++g) {
            bak.trigGroupInput[g] = rows[g]->inputIndex;
            bak.detectTrigGroup[g] = detectGroup[g];
            bak.trigGroupCutMode[g] = groupCutMode[g];
        }
        // The box says the opposite of the parameter: ticked stores 0.
        bak.isSequential = notSequentialBox->isChecked() ? 0 : 1;
    }
    hide();
    // The text changes only if both the live parameters and the edit copy are in multi-detection
    // mode. For 4 detections it takes text row 480, the ordinal of the last detection.
    if (paraWidget && gpWPara && gpWParaBak && gpWPara->sysFunc == kMultiDetect && gpWParaBak->sysFunc == kMultiDetect)
        paraWidget->ResetReCheck1Text(langText(kRowReDetect).arg(langText(kRowOrdinal + detectCount)));
    if (paraWidget)
        paraWidget->DoChangePage();
}

void IOWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    p.setPen(QColor(0, 255, 255));
    p.setFont(uiFont(35));
    // The box is 300 px wide and centred; a longer title runs over both sides instead of being
    // cut.
    p.drawText(QRect((width() - 300) / 2, 20, 300, 50), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, langText(kRowTitle));
}
