/*
 * Builds a frameless dialog with a title bar of its own, an accepting button and an empty content
 * widget, and supplies style sheets for the controls put into it. The constructor keeps the
 * title's label and layout, so that the text can change later and widgets can be slipped in before
 * the button. With no window frame to drag, the mouse handlers move the dialog themselves,
 * carrying the last pointer position from press to move. The style helpers append the caller's
 * extra text last, where it wins over equally specific rules.
 */
#include "widgets/ccomp_dialogframe.h"

#include "core/globals.h"
#include "widgets/toolkitresources.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    qInfo() << "open dialog:" << title;

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));

    titleLabel = new QLabel(titleBar);
    titleLabel->setFixedHeight(60);
    titleLabel->setText(title);

    // The same caption in every language.
    auto* okButton = new QPushButton(gaLanStr[793][gLan], titleBar);
    okButton->setFixedSize(100, 50);
    okButton->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#4e8a1f;"));
    // Connected to pressed, not clicked: the dialog is accepted as soon as the button goes down,
    // and sliding off before the release does not cancel it.
    connect(okButton, &QPushButton::pressed, this, &CComp_DialogFrame::acceptDialog);

    titleLayout = new QHBoxLayout(titleBar);
    titleLayout->addWidget(titleLabel);
    titleLayout->addStretch();
    // The button has to stay the last item, because addTitleWgt finds its place by counting back
    // from the end.
    titleLayout->addWidget(okButton);
    titleLayout->setContentsMargins(8, 0, 8, 0);

    // Has no layout yet; whoever fills the dialog sets one on it.
    content = new QWidget(this);

    auto* frameLayout = new QVBoxLayout(this);
    frameLayout->addWidget(titleBar);
    frameLayout->addWidget(content);
    frameLayout->setMargin(0);
    frameLayout->setSpacing(5);
    // Leaves 5 pixels below the content, as much as the spacing above it. At the minimum height of
    // 800 the content gets 800 - 60 - 5 - 5 = 730.
    frameLayout->setContentsMargins(0, 0, 0, 5);

    setMinimumSize(1000, 800);
    // With a parent the frame is drawn inside the parent, not as a window of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

CComp_DialogFrame::~CComp_DialogFrame() = default;

void CComp_DialogFrame::acceptDialog()
{
    accept();
}

void CComp_DialogFrame::setTitleText(QString title)
{
    titleLabel->setText(title);
    update();
}

void CComp_DialogFrame::addTitleWgt(QWidget* widget)
{
    // With label, stretch and button the count is 3 and the widget goes in at 2, just before the
    // button. The next one goes in at 3, so widgets stand in the order of the calls.
    titleLayout->insertWidget(titleLayout->count() - 1, widget);
}

void CComp_DialogFrame::mousePressEvent(QMouseEvent* e)
{
    pressed = true;
    // Screen coordinates, because local ones shift along with the dialog while it is being moved.
    pressGlobal = e->screenPos().toPoint();
    pressLocal = e->localPos().toPoint();
    QDialog::mousePressEvent(e);
}

void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* e)
{
    pressed = false;
    QDialog::mouseReleaseEvent(e);
}

void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* e)
{
    // The pressed flag matters with mouse tracking on, when moves also arrive without a button
    // held.
    if (movable && pressed) {
        const QPoint now = e->screenPos().toPoint();
        move(pos() + now - pressGlobal);
        // Each move adds only the step since the last one: from 500 to 510 the dialog goes 10 to
        // the right, then 510 is the new start. Otherwise those 10 would be added again at the
        // next move.
        pressGlobal = now;
    }
    QDialog::mouseMoveEvent(e);
}

void CComp_DialogFrame::setDefaultWgt(QWidget* widget, const QString& extra)
{
    initToolkitResources();
    // The sheet also reaches the children of the widget. The selected tab's bottom border has the
    // pane's background colour, so that the tab runs into the page. The radio button pictures are
    // compiled-in resources, but the check box ones are read from ./images and depend on the
    // working directory.
    widget->setStyleSheet(QStringLiteral(
        "QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}"
        "QTabWidget::pane{border: 1px solid #BDBDBD;background-color:#616161;}"
        "QTabWidget::tab-bar{alignment:left;top:1px;}"
        "QTabBar::tab{color:white;border: 1px solid #BDBDBD;padding-left: 10px;padding-right: 10px;}"
        "QTabBar::tab:selected{height:50px;width:110px;color:white;font-size:26px;background-color:#616161;"
        "border: 1px solid #BDBDBD;border-bottom: 1px solid #616161;}"
        "QTabBar::tab:!selected{height:40px;width:110px;font-size:22px;top:10px;background-color: rgb(110, 110, 110);}"
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:#00838f;}"
        "QLabel{color:white;font-size:26px;}"
        "QRadioButton,QCheckBox{color:white;font-size:26px;}"
        "QRadioButton::indicator{width:32px;height:32px;}"
        "QCheckBox::indicator{width:32px;height:32px;}"
        "QRadioButton::indicator::unchecked {image: url(:/img/Resources/RadioBox1.png);}"
        "QRadioButton::indicator::checked {image: url(:/img/Resources/RadioBox2.png);}"
        "QCheckBox::indicator::unchecked {image: url(./images/CheckBox1.png);}"
        "QCheckBox::indicator::checked {image: url(./images/CheckBox2.png);}"
        "QListWidget{font-size:22px;color:white;background-color:#616161;alternate-background-color:#757575;"
        "border:1px solid #BDBDBD;}"
        "QScrollArea{background-color:rgb(80,80,80);}"
        "QLineEdit{color:white;font-size:20px;padding:0px 5px 0px 5px;border: 1px solid #959595;height:32px;}"
        "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
        "QLineEdit:focus{background:white;color:black;}") + extra);
}

void CComp_DialogFrame::setStyleCombobox(QComboBox* box, QStyledItemDelegate* delegate, const QString& extra)
{
    initToolkitResources();
    // The ::item rules below, such as min-height, need a styled delegate to take effect in the
    // popup list. Give each box a delegate of its own, since Qt advises against sharing one
    // between views.
    box->setItemDelegate(delegate);
    // combobox-popup:0 asks for a plain list below the box instead of a menu-like popup laid over
    // it.
    box->setStyleSheet(QStringLiteral(
        "QComboBox {color:white;font-size:22px;height:40px;border:1px solid #BDBDBD;background-color:#607D8B;"
        "combobox-popup:0;}"
        "QComboBox::drop-down{width:40px;height:40px;border-style:none;}"
        "QComboBox::down-arrow{width:30px;height:30px;image:url(:/img/Resources/RightTriangle.png);}"
        "QComboBox::down-arrow:open{image: url(:/img/Resources/DownTriangle.png);}"
        "QComboBox QAbstractItemView::item {outline:0px;color:black;min-height:45px;height:40px;"
        "background-color:white;}"
        "QComboBox QAbstractItemView::item:focus {color:white;min-height:50px;height:40px;"
        "background-color:#607D8B;}") + extra);
}

void CComp_DialogFrame::setStylePushButton(QPushButton* button, const QString& color, int fontSize,
                                           const QString& extra)
{
    // The arg overload that fills two markers at once takes strings only, hence QString::number.
    // The pressed colours are fixed and do not follow color.
    button->setStyleSheet(QStringLiteral("QPushButton{outline:0px;border:none;font-size:%2px;color:white;"
                                         "background-color:%1;}"
                                         "QPushButton:pressed{color:#ffffff;background:#f1c232;}")
                              .arg(color, QString::number(fontSize))
                          + extra);
}

void CComp_DialogFrame::setStyleLineEdit(QLineEdit* edit, const QString& extra)
{
    // The two focus rules are more specific than the first, so they decide the text colour, while
    // font size and height come from the first. As extra follows closed rules, it has to be whole
    // rules with selectors, not bare declarations.
    edit->setStyleSheet(QStringLiteral("QLineEdit{color:white;font-size:20px;border: 1px solid #959595;height:32px;}"
                                       "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
                                       "QLineEdit:focus{background:white;color:black;}")
                        + extra);
}
