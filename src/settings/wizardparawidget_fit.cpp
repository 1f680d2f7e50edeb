// The settings dialog on a screen smaller than itself (1024 x 768): the dialog fills the screen,
// its title band stays at the top and its page buttons with Confirm form one row along the foot;
// the page between them scrolls up and down. The page's left half (the controls left of
// kRightHalf) comes first and its right half below it, each half keeping the places and sizes of
// the whole dialog: a half is a widget in the dialog's own coordinates, moved within the scrolled
// area so that the part it shows lies where the page needs it. Every control therefore keeps its
// size, its text size and its place relative to its neighbours, and every rule that reads or
// moves a place (the re-detection rows, the check boxes' room, the labels beside the choices)
// works on the one layout.
#include "settings/wizardparawidget.h"

#include "core/globals.h"

#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>

// One half of the page: paints the page's headings (or the simple display's panel) in the
// dialog's coordinates, clipped to the half.
class WizardPageHalf : public QWidget {
public:
    WizardPageHalf(WizardParaWidget* dialog, QWidget* holder)
        : QWidget(holder), dialog(dialog)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Each half paints the headings of its own side of the page only.
        const bool left = dialog->leftHalf == this;
        const int split = WizardParaWidget::kRightHalf + 30;
        p.setClipRect(left ? QRect(0, 0, split, height()) : QRect(split, 0, width() - split, height()));
        if (dialog->showMode)
            dialog->paintSimplePanel(p, this);
        if (!dialog->showMode || left)
            dialog->paintPageHeader(p);
    }

private:
    WizardParaWidget* dialog;
};

// The page's scrolled area. Focus passing to a field of the page (the dialog shown, the side
// menu hidden) leaves the page where the operator has it: a page opens at its top and moves only
// when he scrolls it.
class WizardPageArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

namespace {

constexpr int kScrollBarWidth = 40;   // wide enough for a finger
constexpr int kFootHeight = 82;       // the page buttons' row and its margins
constexpr int kHalvesGap = 10;        // between the left half's last row and the right half

} // namespace

bool WizardParaWidget::screenTooSmall()
{
    return gShowW < kWidth || gShowH < kHeight;
}

void WizardParaWidget::buildFittedFrame()
{
    pageArea = new WizardPageArea(this);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    pageArea->setGeometry(0, kTitleHeight, width(), height() - kTitleHeight - kFootHeight);
    pageArea->setFrameShape(QFrame::NoFrame);
    pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The dialog's background shows through: the halves paint only their headings, and the
    // simple display keeps the camera picture in sight around its panel.
    pageArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    pageArea->viewport()->setAutoFillBackground(false);
    pageArea->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:%1px;background:transparent;background-color:rgb(246, 248, 248);"
        "margin:2px,2px,2px,2px;padding-top:30px;padding-bottom:30px;}"
        "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;"
        "min-height:60px;}").arg(kScrollBarWidth));
    pageHolder = new QWidget;
    pageHolder->setObjectName(QStringLiteral("pageHolder"));
    pageHolder->resize(width() - kScrollBarWidth, pageArea->height());
    leftHalf = new WizardPageHalf(this, pageHolder);
    leftHalf->setObjectName(QStringLiteral("leftHalf"));
    rightHalf = new WizardPageHalf(this, pageHolder);
    rightHalf->setObjectName(QStringLiteral("rightHalf"));
    pageArea->setWidget(pageHolder);
    pageArea->setWidgetResizable(false);
    pageHolder->setAutoFillBackground(false);  // setWidget filled it
}

QWidget* WizardParaWidget::hostFor(int x)
{
    if (!fitted())
        return this;
    return x < kRightHalf ? leftHalf : rightHalf;
}

void WizardParaWidget::placeHalves()
{
    if (!fitted())
        return;
    // The lowest edge of what a half shows, in the dialog's coordinates; the top of the page
    // (below the title band) when it shows nothing.
    const auto bottomOf = [](QWidget* half) {
        int bottom = kTitleHeight;
        for (const QWidget* w : half->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(half))
                bottom = std::max(bottom, w->geometry().bottom() + 1);
        return bottom;
    };
    const int leftBottom = bottomOf(leftHalf);
    const int rightBottom = bottomOf(rightHalf);
    // The left half from the dialog's top edge on, its title band above the holder's top; the
    // right half shifted left by kRightHalf, its title band's height below the left half's end.
    const int leftShown = leftBottom - kTitleHeight;
    leftHalf->setGeometry(0, -kTitleHeight, pageHolder->width(), leftBottom + kHalvesGap);
    const bool rightShown = rightBottom > kTitleHeight;
    const int rightTop = leftShown + kHalvesGap;  // where the right half's first row band begins
    rightHalf->setGeometry(-kRightHalf, rightTop - kTitleHeight, kWidth, rightBottom + kHalvesGap);
    // Its title band and its part left of kRightHalf show nothing but lie over the left half's
    // last rows: left out, so that a touch there reaches the rows (a plain widget would take it).
    rightHalf->setMask(QRegion(kRightHalf, kTitleHeight, kWidth - kRightHalf, rightBottom + kHalvesGap - kTitleHeight));
    rightHalf->setVisible(rightShown);
    const int height = (rightShown ? rightTop + rightBottom - kTitleHeight : leftShown) + kHalvesGap;
    pageHolder->resize(pageHolder->width(), std::max(height, pageArea->height()));
    if (placedPage != pageIndex) {
        placedPage = pageIndex;
        pageArea->verticalScrollBar()->setValue(0);
    }
    leftHalf->update();
    rightHalf->update();
}
