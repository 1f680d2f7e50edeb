// The I/O names page: a grid of the eight input and eight output terminals with their function
// choices; Confirm into the I/O configuration page's copies and the settings' edit copy.
#include "mainwin/customionamewidget.h"

#include "core/globals.h"
#include "mainwin/iowidget.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/uifont.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Row of gaLanStr with the Confirm button's text; the second index is the language.
constexpr int kRowConfirm = 121;
constexpr int kCell = 180;  // width of a terminal's column

QLabel* headingLabel(const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFixedSize(kCell, 60);
    label->setFont(uiFont(30));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: yellow;"));
    return label;
}

// Item f is function f because the names go in from 0 up without a gap; select and chosen rely on
// this to use the item index as the function number.
ComboBox* functionChoice(int functions, QString (*name)(int), QWidget* parent)
{
    auto* box = new ComboBox(parent);
    box->setFixedSize(kCell, 60);
    box->setFont(uiFont(30));
    for (int f = 0; f < functions; ++f)
        box->addItem(name(f));
    return box;
}

// The item of function f, or item 0 for a function outside the table (a damaged PARAM.db).
void select(ComboBox* box, int f)
{
    // With 16 items, f = 15 is selected as it is, while 16 or -1 falls back to item 0.
    box->setCurrentIndex(f >= 0 && f < box->count() ? f : 0);
}

// A box with nothing selected has index -1; 0 is returned instead, so accept never stores a
// negative function.
int chosen(const ComboBox* box)
{
    return qMax(0, box->currentIndex());
}

} // namespace

CustomIONameWidget::CustomIONameWidget(RiZuDovezo* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomIONameWidget"));
    setWindowFlags(Qt::CustomizeWindowHint);
    // Either pointer may end up null, when there is no settings dialog yet or it has no I/O page;
    // init and accept test for that before they use them.
    paraWidget = parent ? qobject_cast<WizardParaWidget*>(parent->paraWidget) : nullptr;
    ioWidget = paraWidget ? paraWidget->ioWidget : nullptr;

    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    // The layout holds the widget at its size hint, which gives showEvent the final width and
    // height to centre by.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The eight terminals side by side where the screen holds them; on a smaller screen (1024
    // wide) in two bands of four, the terminals 5 to 8 under 1 to 4.
    const QMargins m = grid->contentsMargins();
    // Eight columns need 8 * 180 + 7 * 10 = 1510 pixels plus the margins; four need 750.
    const int columns = m.left() + m.right() + 8 * kCell + 7 * 10 <= gShowW ? 8 : 4;
    const int lan = qBound(0, gLan, 3);
    for (int i = 0; i < 8; ++i) {
        // A band is four grid rows: input heading and choice, output heading and choice. With four
        // columns, i = 5 lands in column 1, rows 4 to 7.
        const int column = i % columns, band = 4 * (i / columns);
        inputLabels[i] = headingLabel(gCustomInputName[i][lan], this);
        inputBoxes[i] = functionChoice(16, &IOWidget::inputFunctionName, this);
        inputBoxes[i]->setObjectName(QStringLiteral("inputFunction%1").arg(i));
        outputLabels[i] = headingLabel(gCustomOutputName[i][lan], this);
        outputBoxes[i] = functionChoice(14, &IOWidget::outputFunctionName, this);
        outputBoxes[i]->setObjectName(QStringLiteral("outputFunction%1").arg(i));
        grid->addWidget(inputLabels[i], band, column);
        grid->addWidget(inputBoxes[i], band + 1, column);
        grid->addWidget(outputLabels[i], band + 2, column);
        grid->addWidget(outputBoxes[i], band + 3, column);
    }
    confirmButton = new ColorButton(gaLanStr[kRowConfirm][gLan], this, 3);
    confirmButton->setObjectName(QStringLiteral("ioNameConfirmButton"));
    confirmButton->setFixedSize(kCell, 70);
    // The row below the last band: 4 with eight columns, 8 with four.
    grid->addWidget(confirmButton, 4 * (8 / columns), columns - 1);
    connect(confirmButton, &QPushButton::clicked, this, &CustomIONameWidget::accept);
    show();
}

void CustomIONameWidget::init()
{
    for (int i = 0; i < 8; ++i) {
        select(inputBoxes[i], ioWidget ? ioWidget->inFuncCopy[i] : 0);
        select(outputBoxes[i], ioWidget ? ioWidget->outFuncCopy[i] : 0);
    }
}

void CustomIONameWidget::accept()
{
    // Both targets get the same values; the live gpWPara is not written here.
    for (int i = 0; i < 8; ++i) {
        const int in = chosen(inputBoxes[i]);
        const int out = chosen(outputBoxes[i]);
        if (ioWidget) {
            ioWidget->inFuncCopy[i] = in;
            ioWidget->outFuncCopy[i] = out;
        }
        if (gpWParaBak) {
            gpWParaBak->inFunc[i] = in;
            gpWParaBak->outFunc[i] = out;
        }
    }
    hide();
    // Comes after the loop, so that the page is reset with the new functions already in its
    // copies.
    if (ioWidget)
        ioWidget->ResetIOName();
    if (paraWidget)
        paraWidget->show();
}

void CustomIONameWidget::showEvent(QShowEvent* e)
{
    // The position is relative to the parent and worked out again at each show, so it follows a
    // main window that has changed size.
    if (QWidget* win = parentWidget())
        move((win->width() - width()) / 2, (win->height() - height()) / 2);
    raise();
    QWidget::showEvent(e);
}

void CustomIONameWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
}
