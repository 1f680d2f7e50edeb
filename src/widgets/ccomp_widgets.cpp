/*
 * Builds a handful of small widgets in code: each constructor creates the child widgets, lays them
 * out and dresses them with style sheets. Those that use ":/" images call initToolkitResources()
 * before the first such path is needed. The message box answers through its dialog result, while
 * the chooser emits the clicked text and then accepts. Children belong to their Qt parents, so the
 * destructors have nothing to release.
 */
#include "widgets/ccomp_widgets.h"

#include "core/globals.h"
#include "widgets/c_type_com.h"
#include "widgets/toolkitresources.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const Qt::WindowFlags kFrameless = Qt::FramelessWindowHint | Qt::CustomizeWindowHint;
}

// ---- CComp_LabStatus ------------------------------------------------------------------------

CComp_LabStatus::CComp_LabStatus(QWidget* parent)
    : QLabel(parent)
    , busyMovie((initToolkitResources(), new QMovie(QStringLiteral(":/wait.gif"), QByteArray(), this)))
    , rightPixmap(QStringLiteral(":/right.png"))
    , errorPixmap(QStringLiteral(":/error.png"))
{
    // The comma expression above runs initToolkitResources() before the movie opens its file. It
    // also precedes both pixmap loads, because members are initialised in declaration order and
    // busyMovie is declared ahead of them.
    setFixedSize(35, 35);
    // This also calls show(), so a label created without a parent appears at once as a window of
    // its own.
    setStatus(STATUS_WAIT);
}

CComp_LabStatus::~CComp_LabStatus() = default;

// A QLabel holds either a movie or a pixmap. Setting the pixmap drops the movie from the label
// without deleting it, so the same busyMovie can be put back on the next STATUS_WAIT. It is
// stopped first so that it does not keep running unseen.
void CComp_LabStatus::setStatus(int s)
{
    switch (s) {
    case STATUS_WAIT:
        setMovie(busyMovie);
        busyMovie->start();
        break;
    case STATUS_RIGHT:
        busyMovie->stop();
        setPixmap(rightPixmap);
        break;
    case STATUS_ERROR:
        busyMovie->stop();
        setPixmap(errorPixmap);
        break;
    default:
        break;
    }
    status = s;
    show();
}

// ---- CComp_SimpMsgBox -----------------------------------------------------------------------

QString CComp_SimpMsgBox::scrollAreaSheet()
{
    // Both replacements look for literal text. If getSlider() words a rule differently, replace()
    // finds nothing and that rule stays as it was, without any error.
    QString sheet = C_Type_COM::getSlider();
    sheet.replace(QStringLiteral("QWidget{background-color:rgb(110,110,110);"),
                  QStringLiteral("QScrollArea{background-color:white;"));
    // The 40 px of padding match the height of the close button that the constructor places in the
    // top corner; change the two together.
    sheet.replace(QStringLiteral("QScrollBar:vertical{background:#FFFFFF;padding-top:0px;"),
                  QStringLiteral("QScrollBar:vertical{background:white;padding-top:40px;"));
    return sheet;
}

CComp_SimpMsgBox::CComp_SimpMsgBox(const QString& text, QWidget* parent)
    : QDialog(parent)
{
    initToolkitResources();
    setWindowFlags(kFrameless);

    // Created without a parent because setWidget() below hands the label to the scroll area, which
    // then owns it.
    textLabel = new QLabel(text);
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setMargin(5);
    textLabel->setFont(QFont(QStringLiteral("simsun"), 15));
    textLabel->setMinimumSize(400, 200);
    textLabel->setMaximumWidth(800);
    textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* scroll = new QScrollArea(this);
    // The label follows the width of the viewport, so word wrap breaks long text and only vertical
    // scrolling is needed; the horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(400, 200);
    scroll->setMaximumSize(800, 800);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(scrollAreaSheet());
    scroll->setWidget(textLabel);

    auto* cancel = new QPushButton(gaLanStr[792][gLan], this);
    auto* ok = new QPushButton(gaLanStr[793][gLan], this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->setMargin(0);
    buttons->setSpacing(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(1);
    // Keeps the dialog between the layout's minimum and maximum sizes, so the limits set on the
    // scroll area also bound the window.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(scroll);
    layout->addLayout(buttons);

    // The close cross sits over the top of the scroll bar's padding.
    auto* close = new QPushButton(this);
    // Created after the scroll area, so it is stacked above it. It is outside the layout and keeps
    // this fixed place: 360 + 40 = 400, the right edge of a box at its minimum width.
    close->setIcon(QIcon(QStringLiteral(":/fork.png")));
    close->setGeometry(360, 0, 40, 40);
    // The value -1 keeps the cross distinct from Cancel, whose reject() gives 0.
    connect(close, &QPushButton::clicked, this, [this] { done(-1); });

    setStyleSheet(QStringLiteral(
        "QDialog{outline:0px;border:none;background-color:rgb(110,110,110);}"
        "QLabel{color:black;background-color:white;min-height:200px}"
        "QPushButton{outline:0px;border:none;font-size:15px;height:50px;color:black;background-color:white;}"
        "QPushButton:hover{background-color:#FFC107;}QPushButton:!hover{background-color:white;}"));
}

CComp_SimpMsgBox::~CComp_SimpMsgBox() = default;

// ---- CComp_MoreDialog -----------------------------------------------------------------------

CComp_MoreDialog::CComp_MoreDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(kFrameless);
    setFixedWidth(500);
    // A rule without a selector also reaches the child widgets, so the title bar, the message and
    // the buttons each set their own sheet where they need another look.
    setStyleSheet(QStringLiteral("background-color:gray;"));

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(
        QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px;padding: 5px, 0px, 0px, 0px;"));
    titleLabel = new QLabel(title, titleBar);
    titleLabel->setFixedHeight(60);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setMargin(0);
    titleRow->addWidget(titleLabel);

    messageLabel = new QLabel(this);
    messageLabel->setFixedHeight(150);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setStyleSheet(QStringLiteral("color:white;font-size:25px;"));

    // Starts empty and gets its parent from addLayout() below; addBtn() fills it later, so choices
    // appear under the message in the order they are added.
    buttonLayout = new QVBoxLayout;
    buttonLayout->setSpacing(2);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(messageLabel);
    layout->addLayout(buttonLayout);
}

CComp_MoreDialog::~CComp_MoreDialog() = default;

// Each call moves the focus to the new button, so the choice added last ends up with it.
void CComp_MoreDialog::addBtn(const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setFixedSize(500, 40);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:15px;height:25px;color:white;background-color:#1f6fa8;"
        "text-align:left;padding-left: 5px;}"
        "QPushButton:hover{background-color:#FFC107;color:#1f4f78;}"
        "QPushButton:!hover{background-color:#1f6fa8;color:white;}"));
    buttonLayout->addWidget(button);
    button->setFocus();
    // The text is read at the moment of the click, and the signal goes out before accept(), so
    // directly connected slots run while the dialog is still open. Choices with equal texts cannot
    // be told apart by the receiver.
    connect(button, &QPushButton::clicked, this, [this, button] {
        emit sigClick(button->text());
        accept();
    });
}

// ---- CComp_EditComboBox ---------------------------------------------------------------------

CComp_EditComboBox::CComp_EditComboBox(QWidget* parent)
    : QComboBox(parent)
{
    initToolkitResources();
    setEditable(true);
    setLineEdit(new QLineEdit(this));
    setItemDelegate(new QStyledItemDelegate(this));
    installEventFilter(this);
    // Must follow setLineEdit(): the filter is attached to that one object, and a line edit
    // installed later would not be watched.
    lineEdit()->installEventFilter(this);
}

CComp_EditComboBox::~CComp_EditComboBox() = default;

// Receives the events of both the box and its line edit. Focus is handled for either one, the key
// and mouse checks only for the box itself.
bool CComp_EditComboBox::eventFilter(QObject* watched, QEvent* e)
{
    QLineEdit* edit = lineEdit();
    if (edit && (watched == this || watched == edit) && e->type() == QEvent::FocusIn) {
        edit->selectAll();
        edit->setFocus();
        // Select again once the focus change has settled (a click would place the cursor).
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    if (watched == this) {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->text() == QLatin1String("\r"))
            return true;
        // Emitted without consuming the press, so the box still reacts to it, for example by
        // opening its list.
        if (e->type() == QEvent::MouseButtonPress)
            emit click();
    }
    return QComboBox::eventFilter(watched, e);
}

QString CComp_EditComboBox::styleFor(int height)
{
    // The 4 px are the 2 px border above and below. A box 40 px high gets a 36 px button, and
    // arg() puts that number into all four %1 places.
    const int button = height - 4;
    return QStringLiteral(
               "QComboBox{color:black;font-size:20px;background-color:white;padding-left:5px;padding-right:5px;"
               "border:1px solid #DCE4EC;border-radius:4px;combobox-popup:0;}"
               "QComboBox::drop-down{width:%1px;height:%1px;border:none;}"
               "QComboBox::down-arrow{width:%1px;height:%1px;image:url(:/go-down.png);}"
               "QComboBox::down-arrow:on{image:url(:/go-up.png);}"
               "QComboBox:hover{border:2px solid #3498DB;}"
               "QComboBox:!hover{border:2px solid #DCE4EC;}"
               "QComboBox::drop-down:hover{background-color:#DCE4EC;}"
               "QComboBox QAbstractItemView{border:2px solid #3498DB;selection-background-color:#3498DB;}"
               "QComboBox QAbstractItemView::item:hover{color:white;background-color:#3498DB;}"
               "QComboBox QAbstractItemView::item{color:black;background-color:white;}")
        .arg(button);
}

// The sheet depends on the height, so it is rebuilt before the base class handles the new size.
void CComp_EditComboBox::resizeEvent(QResizeEvent* e)
{
    setStyleSheet(styleFor(e->size().height()));
    QComboBox::resizeEvent(e);
}

// ---- MulCheckbox ----------------------------------------------------------------------------

MulCheckbox::MulCheckbox(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    listWidget = new QListWidget(parent);
    // The model has to be set before the view. setView() gives a view the combo's model if it has
    // a different one, and a QListWidget accepts no model but its own.
    setModel(listWidget->model());
    setView(listWidget);
}

MulCheckbox::~MulCheckbox() = default;

// The row's item stays without text or check state; both live only in the check box laid over it.
// To read a choice back, take the widget from listWidget->itemWidget(). The list owns the item and
// the box.
void MulCheckbox::addChkItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(listWidget);
    auto* box = new QCheckBox(text);
    box->setFixedWidth(200);
    box->setChecked(checked);
    listWidget->setItemWidget(item, box);
}

// ---- CComp_ProgressDialog -------------------------------------------------------------------

QString CComp_ProgressDialog::barStyleSheetText()
{
    return QStringLiteral(
        "QProgressBar{font-size:15px;text-align: center;background-color: white;}"
        "QProgressBar::chunk:enabled {border-radius: 2px; background: #3498DB;}"
        "QLabel{font-size:20px;color:white;}"
        "QPushButton{outline:0px;border:none;font-size:15px;height:40px;width:80px;color:white;"
        "background-color:#E91E63;}"
        "QPushButton:hover{background-color:#FFC107;}QPushButton:!hover{background-color:#E91E63;}");
}

QString CComp_ProgressDialog::styleSheetText()
{
    // Only the first rule names QProgressDialog; the shared rules are appended, so a change to the
    // bar's look reaches both sheets.
    return QStringLiteral("QProgressDialog{background-color:#606060;border:1px;border-style: solid;"
                          "border-color: orange;text-align: left;}")
        + barStyleSheetText();
}

CComp_ProgressDialog::CComp_ProgressDialog(QWidget* parent)
    : QProgressDialog(QStringLiteral("please wait..."), QStringLiteral("cancel"), 0, 100, parent, kFrameless)
{
    // Replaces QProgressDialog's default wait of four seconds before it appears.
    setMinimumDuration(0);
    setAutoFillBackground(true);
    setStyleSheet(styleSheetText());
}

CComp_ProgressDialog::~CComp_ProgressDialog() = default;
