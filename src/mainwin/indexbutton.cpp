/*
 * Builds the column of command buttons, connects them and decides which of them show. A press on a
 * camera view arrives through eventFilter in cameraPressed, which restarts the collapse timer and
 * shows the column; showEvent then sets `expanded` and has ShowHide pick the buttons by gpWPara.
 * The logo and the timer change `expanded` first and call ShowHide(1) to apply it. The index in
 * the Snap choice is the detection number, which RiZuDovezo::SlotMuliManualTrig reads through
 * CurChooseTrig. The camera views have to exist before the column is made, because the constructor
 * installs the filter on them.
 */
#include "mainwin/indexbutton.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "stats/statisticswidget.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/numberinput.h"
#include "widgets/uifont.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <algorithm>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum SysFunc { kStandard = 0, kTwoColour = 1, kTurntable = 2, kMultiDetect = 3 };

// Rows for langTextClamped. The two marked "+ i" start a run of consecutive rows, so their names
// have to stay in detection order.
enum TextRow {
    kRowMultiScreen = 126,
    kRowStartStop = 127,
    kRowReTrain = 129,
    kRowArea = 130,
    kRowProSnap = 131,
    kRowMoldSnap = 132,
    kRowSystemPara = 215,
    kRowPairDetect = 372,   // + i: "Left prod", "Left mold", "Right prod", "Right mold"
    kRowMultiDetect = 477,  // + i: "1st" .. "8th"
    kRowStatistics = 541,
    kRowSnap = 721,
};

}  // namespace

// The parent must not be null: its slots are connected and its camera views are walked here.
IndexButton::IndexButton(RiZuDovezo* parent)
    : QWidget(parent)
{
    expanded = false;

    // The logo, which toggles the column.
    const QString logo = QFileInfo::exists(QStringLiteral("./images/logo2.png")) ? QStringLiteral("./images/logo2.png")
                                                                                  : QStringLiteral("./images/logo2.bmp");
    logoHeight = 96;
    logoButton = new QPushButton(this);
    logoButton->setFixedSize(kWidth, logoHeight);
    logoButton->setIconSize(logoButton->size());
    logoButton->setIcon(QIcon(QPixmap(logo).scaled(logoButton->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    logoButton->setStyleSheet(QStringLiteral("QPushButton {    border: none;    outline: none;    background: transparent;}"));
    connect(logoButton, &QPushButton::clicked, this, [this] {
        expanded = !expanded;
        // Hiding the column hides the logo with it, so the logo can close the column but not bring
        // it back.
        ShowHide(1);
    });

    // Eight rows of 76 px under the logo; on a smaller screen (1024 x 768) as high as lets the
    // eighth end above the export status, mode and version labels in the screen's corner (from
    // H - 150), which would take its touches.
    const int rowH = std::min(76, (gShowH - RiZuDovezo::kCornerLabelsRise - logoHeight - 8) / 8);
    // With 150 pixels kept for the corner labels, a height of 768 gives (768 - 150 - 96 - 8) / 8 =
    // 64 a row; 1080 would give 103 and is held to 76.
    auto command = [this, rowH](int row) {
        auto* b = new ColorButton(langTextClamped(row), this, 4);
        b->setFixedSize(kWidth, rowH);
        return b;
    };
    multiScreenButton = command(kRowMultiScreen);
    connect(multiScreenButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotReturn);
    startStopButton = command(kRowStartStop);
    connect(startStopButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotStartStop);
    systemParaButton = command(kRowSystemPara);
    connect(systemParaButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotSystemPara);
    reTrainButton = command(kRowReTrain);
    connect(reTrainButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotReTrain);
    areaButton = command(kRowArea);
    connect(areaButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotAdjustArea);
    statisticsButton = command(kRowStatistics);
    connect(statisticsButton, &QPushButton::clicked, this, [] {
        StatisticsWidget* page = StatisticsWidget::getInstance();
        page->showFullScreen();
        page->raise();
    });
    // The trigger numbers run against the order in the column: the mold button stands first and
    // fires trigger 1, the product button below it fires trigger 0.
    moldSnapButton = command(kRowMoldSnap);
    connect(moldSnapButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotManualTrig1);
    proSnapButton = command(kRowProSnap);
    connect(proSnapButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotManualTrig0);
    snapButton = command(kRowSnap);
    snapButton->setFixedSize(115, rowH);
    connect(snapButton, &QPushButton::clicked, parent, &RiZuDovezo::SlotMuliManualTrig);

    snapCombo = new ComboBox(this);
    snapCombo->setFixedSize(125, rowH);
    snapCombo->setFont(uiFont(33));
    snapCombo->setItemHeight(66);

    auto* snapRow = new QHBoxLayout;
    snapRow->setContentsMargins(0, 0, 0, 0);
    snapRow->addWidget(snapButton);
    snapRow->addWidget(snapCombo);

    // A QTimer repeats unless told otherwise; SlotShowHideTimeout stops it, so that one press
    // leads to one collapse.
    collapseTimer = new QTimer(this);
    connect(collapseTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);

    auto* column = new QVBoxLayout(this);
    column->addWidget(logoButton);
    for (QWidget* b : {static_cast<QWidget*>(multiScreenButton), static_cast<QWidget*>(startStopButton),
                       static_cast<QWidget*>(systemParaButton), static_cast<QWidget*>(reTrainButton),
                       static_cast<QWidget*>(areaButton), static_cast<QWidget*>(statisticsButton),
                       static_cast<QWidget*>(moldSnapButton), static_cast<QWidget*>(proSnapButton)})
        column->addWidget(b);
    column->addLayout(snapRow);
    column->addStretch();
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 60);

    setGeometry(gShowW - kWidth, 0, kWidth, gShowH);
    // Needs the buttons, the Snap choice and its layout in place, as it sets the visibility of the
    // buttons and refills the choice.
    Reset();

    for (QWidget* view : parent->cameraWidgets)
        if (view)
            view->installEventFilter(this);
}

IndexButton::~IndexButton() = default;

void IndexButton::ShowHide(int mode)
{
    // Stays true for mode 0: the column itself is hidden, while its five fixed commands remain
    // marked visible and appear with it at the next show.
    bool v = true;
    if (mode == 0) {
        hide();
    } else if (mode == 1) {
        // The nested call from showEvent finds the column already visible, so its own
        // setVisible(true) raises no further show event and the recursion ends there.
        v = expanded;
        // setVisible(true) runs showEvent, which expands and comes back here with mode 1.
        setVisible(v);
    }
    for (QWidget* b : {static_cast<QWidget*>(multiScreenButton), static_cast<QWidget*>(startStopButton),
                       static_cast<QWidget*>(systemParaButton), static_cast<QWidget*>(reTrainButton),
                       static_cast<QWidget*>(areaButton)})
        b->setVisible(v);

    const WizardPara* p = gpWPara;
    // Without parameters every optional button is hidden. With snapshots on, the standard function
    // offers the mold button, and the product button if products are detected; the other functions
    // offer Snap with its choice.
    const bool snapshots = p && p->showSnapshot != 0;
    const bool standard = p && p->sysFunc == kStandard;
    proSnapButton->setVisible(snapshots && standard && p->isDetectProd != 0);
    moldSnapButton->setVisible(snapshots && standard);
    snapButton->setVisible(snapshots && !standard);
    snapCombo->setVisible(snapshots && !standard);
    statisticsButton->setVisible(p && p->useStatistics != 0);
}

void IndexButton::SlotShowHideTimeout()
{
    expanded = false;
    ShowHide(1);
    collapseTimer->stop();
}

void IndexButton::checkShowHide()
{
    if (!expanded) {
        expanded = true;
        ShowHide(1);
    }
}

void IndexButton::Reset()
{
    // `expanded` keeps its old value here and may stay true on a hidden column; showEvent sets it
    // again at the next show.
    ShowHide(0);
    ResetComboChooseManualTrig();
}

void IndexButton::ResetComboChooseManualTrig()
{
    // Cleared before the parameters are tested, so that without them no old detection can be
    // chosen.
    snapCombo->clear();
    const WizardPara* p = gpWPara;
    if (!p)
        return;
    if (p->sysFunc == kTwoColour || p->sysFunc == kTurntable) {
        // Item i has to be detection i. The names stop at four: gDNum = 2 offers rows 372 and 373.
        for (int i = 0; i < gDNum && i < 4; ++i)
            snapCombo->addItem(QStringLiteral("%1").arg(langTextClamped(kRowPairDetect + i)));
    } else if (p->sysFunc == kMultiDetect) {
        for (int i = 0; i < p->detectNum && i < 8; ++i)
            snapCombo->addItem(QStringLiteral("%1").arg(langTextClamped(kRowMultiDetect + i)));
    }
}

void IndexButton::cameraPressed()
{
    // Restarted ahead of the tests below, so a press that leaves the column as it is still gives
    // the full two minutes again.
    collapseTimer->start(kCollapseMs);
    const auto* win = qobject_cast<RiZuDovezo*>(parentWidget());
    if (!win || (win->resultState != 0 && win->resultState != 1))
        return;
    // Visibility is asked first because `expanded` can be true on a hidden column, where
    // checkShowHide would do nothing. A hidden column stays away while the settings dialog is
    // open.
    if (isVisible()) {
        checkShowHide();
    } else if (!(win->paraWidget && win->paraWidget->isVisible())) {
        show();
        if (gpNumPad)
            gpNumPad->HideUpdate();
    }
}

bool IndexButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<CammerWidget*>(watched))
        cameraPressed();
    // The base class returns false, so the press goes on to the camera view.
    return QWidget::eventFilter(watched, event);
}

int IndexButton::CurChooseTrig() const
{
    return snapCombo->currentIndex();
}

void IndexButton::paintEvent(QPaintEvent*)
{
    // Nothing of its own: only the buttons are seen.
}

void IndexButton::showEvent(QShowEvent* event)
{
    // Whoever calls show(), `expanded` agrees with what is seen afterwards. The collapse timer is
    // not started here, only by a camera press.
    expanded = true;
    ShowHide(1);
    QWidget::showEvent(event);
}

// The "Snap" command of the multi-detection, two-colour and turntable functions: a snapshot of
// the detection chosen beside it. An empty choice asks for nothing.
void RiZuDovezo::SlotMuliManualTrig()
{
    // A missing menu and an empty choice both give -1 and end here; otherwise the index goes on
    // unchanged, counted from 0.
    auto* menu = qobject_cast<IndexButton*>(indexButton);
    const int detect = menu ? menu->CurChooseTrig() : -1;
    if (detect < 0)
        return;
    SlotManualTrig(detect);
}
