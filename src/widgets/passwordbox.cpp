#include "widgets/passwordbox.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/numberinput.h"
#include "widgets/uifont.h"
#include "widgets/warnbox.h"

#include <QPainter>

namespace {

const int kBoxW = 750, kBoxH = 370;
// The fixed factory code, part of the program.
const char kFactoryCode[] = "6294";

const int kRowConfirm = 121, kRowCancel = 124, kRowPrompt = 125, kRowLabel = 356, kRowWrong = 357;

bool japanese()
{
    return gLan == 3;
}

// The user password: the text of the fixed-size byte array up to its NUL (or its end).
QString userPassword()
{
    if (!gpWPara)
        return QString();
    const char* p = gpWPara->password;
    return QString::fromLatin1(p, int(qstrnlen(p, sizeof gpWPara->password)));
}

void setRightsLevel(int level)
{
    if (gpWin)
        gpWin->rightsLevel = level;
}

} // namespace

// ---- PasswordBox ----

PasswordBox::PasswordBox(QWidget* parent)
    : QDialog(parent)
{
    // No window type of its own: once it has a parent it is drawn inside it.
    setWindowFlags(Qt::CustomizeWindowHint);
    setGeometry(gShowW / 2 - kBoxW / 2, gShowH / 2 - kBoxH / 2, kBoxW, kBoxH);
    declareBoxBackground(this);

    confirmButton = new ColorButton(gaLanStr[kRowConfirm][gLan], this, 3);
    confirmButton->setGeometry(100, height() - 150, 220, 100);
    connect(confirmButton, &QPushButton::clicked, this, &PasswordBox::accept);
    cancelButton = new ColorButton(gaLanStr[kRowCancel][gLan], this, 3);
    cancelButton->setGeometry(width() - 320, height() - 150, 220, 100);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    passwordEdit = new Edit(5, this, 1);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setGeometry(245, 70, japanese() ? 420 : 350, 50);
    passwordEdit->setFont(uiFont(27));
    // The prompt and the hint of a wrong entry are drawn smaller where the field is too short.
    keepTextFitting(passwordEdit);
    connect(passwordEdit, &QLineEdit::textChanged, this, &PasswordBox::SlotTextChanged);

    // The same member as the keypad factory uses, so that a box is never connected twice.
    connect(numPad(), &NumberInput::chkpassword, this, &QDialog::accept, Qt::UniqueConnection);
    hide();
}

PasswordBox::~PasswordBox() = default;

QString PasswordBox::factoryEntry(bool timeSuffixed)
{
    QString entry = QLatin1String(kFactoryCode);
    if (timeSuffixed)
        entry += Clock::now().toString(QStringLiteral("MMddhh"));
    return entry;
}

void PasswordBox::showEvent(QShowEvent* e)
{
    setGeometry(gShowW / 2 - kBoxW / 2, gShowH / 2 - kBoxH / 2, kBoxW, kBoxH);
    passwordEdit->clear();
    passwordEdit->setPlaceholderText(gaLanStr[kRowPrompt][gLan]);
    raise();  // above the pages made after it (the settings), which would hide it and its answer
    QDialog::showEvent(e);
}

void PasswordBox::hideEvent(QHideEvent* e)
{
    if (QLineEdit* editor = currentEditor()) {
        editor->clearFocus();
        setCurrentEditor(nullptr);
    }
    if (gpNumPad)
        gpNumPad->HideUpdate();
    QDialog::hideEvent(e);
}

void PasswordBox::mouseReleaseEvent(QMouseEvent* e)
{
    // A touch on the box closes the keypad; for the shared box that submits the entry.
    hideNumPad();
    QDialog::mouseReleaseEvent(e);
}

QVector<BoxedText> PasswordBox::paintedTexts() const
{
    const QRect label = japanese() ? QRect(QPoint(45, 75), QPoint(244, 114)) : QRect(QPoint(95, 75), QPoint(294, 114));
    return {boxedText(gaLanStr[kRowLabel][gLan], uiFont(40), label, Qt::AlignLeft | Qt::AlignVCenter)};
}

void PasswordBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBoxBackground(p, rect());
    p.setPen(Qt::yellow);
    for (const BoxedText& t : paintedTexts())
        drawBoxedText(p, t);
    paintBoxFrame(p, rect());
}

void PasswordBox::placeKeypad(QWidget* pad)
{
    const int gap = 5;
    const QSize padSize = pad->size();
    // In the window that holds the box, or on the screen for a box that is a window itself.
    QWidget* host = isWindow() ? nullptr : window();
    const QRect box = host ? QRect(mapTo(host, QPoint(0, 0)), size()) : geometry();
    QRect area = host ? host->rect() : QRect(0, 0, gShowW, gShowH);
    // As every keypad: out of the bottom 49 pixels of the screen.
    area.setBottom(qMin(area.bottom(), gShowH - 50));

    // Below and above slide sideways, right and left up and down, to stay in the area.
    auto slide = [](int v, int lo, int hi) { return qBound(lo, v, qMax(lo, hi)); };
    const int x = slide(box.center().x() - padSize.width() / 2, area.left(), area.right() + 1 - padSize.width());
    const int y = slide(box.center().y() - padSize.height() / 2, area.top(), area.bottom() + 1 - padSize.height());
    const QPoint candidates[] = {
        {x, box.bottom() + 1 + gap},                  // below
        {x, box.top() - gap - padSize.height()},      // above
        {box.right() + 1 + gap, y},                   // right
        {box.left() - gap - padSize.width(), y},      // left
    };
    QPoint at(-1, -1);
    for (const QPoint& c : candidates)
        if (at.x() < 0 && area.contains(QRect(c, padSize)))
            at = c;
    // Where no side holds it (a 1024 x 768 screen leaves 199 pixels below the centred box), it
    // goes below as far as the screen's foot, the bottom band included: a key off the screen is a
    // digit of the code that cannot be typed.
    const QRect screen = host ? host->rect() : QRect(0, 0, gShowW, gShowH);
    if (at.x() < 0)
        at = QPoint(candidates[0].x(), qBound(screen.top(), candidates[0].y(), screen.bottom() + 1 - padSize.height()));

    if (host) {
        if (pad->parentWidget() != host || pad->isWindow())
            pad->setParent(host);
    } else if (pad->parentWidget() != this || !pad->isWindow()) {
        pad->setParent(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    pad->move(at);
}

void PasswordBox::SlotTextChanged(QString text)
{
    if (!text.isEmpty()) {
        passwordEdit->setPlaceholderText(QString());
    } else if (hintState == 2) {
        passwordEdit->setPlaceholderText(singleLine(gaLanStr[kRowWrong][gLan]));
        hintState = 0;
    } else {
        passwordEdit->setPlaceholderText(gaLanStr[kRowPrompt][gLan]);
    }
}

void PasswordBox::acceptEntry()
{
    hintState = 0;
    passwordEdit->setPlaceholderText(gaLanStr[kRowPrompt][gLan]);
    QDialog::accept();
}

void PasswordBox::rejectEntry()
{
    hintState = 2;
    passwordEdit->clear();
    passwordEdit->setPlaceholderText(singleLine(gaLanStr[kRowWrong][gLan]));
}

void PasswordBox::accept()
{
    const QString entry = passwordEdit->text();
    const bool protectedSettings = gpWPara && gpWPara->isPswUsed != 0;
    // The factory comparison comes first: it wins over an equal user password.
    if (entry == factoryEntry(protectedSettings)) {
        setRightsLevel(AdvancedUser);
        acceptEntry();
    } else if (entry == userPassword()) {
        setRightsLevel(PrimaryUser);
        acceptEntry();
    } else {
        rejectEntry();
        setRightsLevel(Unlogged);
    }
}

void PasswordBox::acceptSecondary(const QString& expected)
{
    if (passwordEdit->text() != expected) {
        rejectEntry();
        return;
    }
    if (gpNumPad)
        gpNumPad->setParent(nullptr);
    acceptEntry();
}

// ---- the secondary boxes ----

AlarmPasswordBox::AlarmPasswordBox(QWidget* parent)
    : PasswordBox(parent)
{
}

void AlarmPasswordBox::accept()
{
    if (gpWPara)
        acceptSecondary(gpWPara->alarmPassword);
    else
        rejectEntry();
}

NocheckPasswordBox::NocheckPasswordBox(QWidget* parent)
    : PasswordBox(parent)
{
}

void NocheckPasswordBox::accept()
{
    if (gpWPara)
        acceptSecondary(gpWPara->nocheckPassword);
    else
        rejectEntry();
}

// ---- PasswordDialog ----

PasswordDialog::PasswordDialog(QWidget* parent)
    : PasswordBox(parent)
{
}

void PasswordDialog::showEvent(QShowEvent* e)
{
    matchedLevel = 0;
    PasswordBox::showEvent(e);
}

void PasswordDialog::accept()
{
    const QString entry = passwordEdit->text();
    if (entry == factoryEntry(true)) {
        matchedLevel = AdvancedUser;
        acceptEntry();
    } else if (entry == userPassword()) {
        matchedLevel = PrimaryUser;
        acceptEntry();
    } else {
        rejectEntry();
    }
}
