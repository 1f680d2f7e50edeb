#include "widgets/edit.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "settings/networksettingdialog.h"
#include "widgets/c_type_com.h"
#include "widgets/keypads.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/passwordbox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

Edit::Edit(int flags, QWidget* parent, int style)
    : QLineEdit(parent)
    , flags(flags)
{
    if (style == 1)
        C_Type_COM().setTxtQss(this, C_BLUE);
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
}

void Edit::setRange(int min, int max)
{
    rangeMin = min;
    rangeMax = max;
}

int Edit::value() const
{
    bool ok = false;
    const int v = text().toInt(&ok);
    return ok ? v : 0;
}

void Edit::setValue(int v)
{
    setText(QString::number(v));
}

void Edit::setValue(double d)
{
    setText(QString::number(d, 'g', 6));
}

double Edit::valueToDouble() const
{
    return text().toDouble();
}

void Edit::init()
{
    setText(QString());
}

void Edit::addValue(QString key, bool first)
{
    const QByteArray bytes = key.toLatin1();
    if (bytes.isEmpty())
        return;
    const QChar c = QChar::fromLatin1(bytes.at(0));
    setText(first ? QString(c) : text() + c);
    setCursorPosition(text().length());
}

void Edit::deleteValue(bool& first)
{
    QString t = text();
    if (!t.isEmpty()) {
        t.chop(1);
        setText(t);
    }
    if (text().isEmpty())
        first = true;
    setCursorPosition(text().length());
}

void Edit::SlotRange(QString t)
{
    if (rangeMin == -1 || rangeMax == -1)
        return;
    if (rangeMin > rangeMax)
        std::swap(rangeMin, rangeMax);
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok)
        return;
    const QString clamped = QString::number(qBound(rangeMin, v, rangeMax));
    if (clamped != t)
        setText(clamped);
}

bool Edit::event(QEvent* e)
{
    if (!gpNumPad || !gpNumCharPad) {
        // A keypad died with the widget it was last placed in: bring it back, and let this
        // event pass to the line edit only.
        numPad();
        numCharPad();
        return QLineEdit::event(e);
    }
    switch (e->type()) {
    case QEvent::FocusIn:
        if (echoMode() == QLineEdit::Password) {
            // A password field starts empty and gives the focus up at once, so that a touch
            // elsewhere cannot end its editing; it stays the current editor.
            setText(QString());
            clearFocus();
            setPlaceholderText(gaLanStr[125][gLan]);
        }
        setCurrentEditor(this);
        break;
    case QEvent::FocusOut:
        setCurrentEditor(nullptr);
        gpNumCharPad->hide();
        gpNumPad->hide();
        break;
    case QEvent::MouseButtonRelease:
        if (currentEditor())
            openKeypad();
        break;
    default:
        break;
    }
    return QLineEdit::event(e);
}

void Edit::openKeypad()
{
    QWidget* pad;
    if (flags & EditUseCharPad) {
        pad = numCharPad();
    } else {
        NumberInput* np = numPad();
        np->eraseAll();
        pad = np;
    }

    QWidget* parent = parentWidget();
    if (!parent)
        return;  // a top-level field has no widget to hold the keypad
    if (auto* box = qobject_cast<PasswordBox*>(parent)) {
        // Not over the box's buttons: a touch on the box would submit the entry.
        box->placeKeypad(pad);
        showKeypad(pad);
        return;
    }
    const int h = height();
    const int padW = pad->width();
    const int padH = pad->height();
    int x = this->x();
    int y = this->y() + h + 5;
    QWidget* host = parent;
    bool inNetDialog = false;
    int py = 0;

    if (flags & EditPadParentUp1) {
        if (QWidget* grand = parent->parentWidget()) {
            x += parent->x();
            y += parent->y();
            host = grand;
        }
    } else if (flags & EditPadParentUp2) {
        QWidget* grand = parent->parentWidget();
        if (grand && grand->parentWidget()) {
            x += parent->x() + grand->x();
            y += parent->y() + grand->y();
            host = grand->parentWidget();
        }
    } else if (flags & EditPadInNetDialog) {
        if (gpNetDialog && gpNetDialog->isAncestorOf(this)) {
            const QPoint p = mapTo(gpNetDialog, QPoint(0, 0));
            x = p.x();
            py = p.y();
            y = py + h + 5;
            host = gpNetDialog;
            inNetDialog = true;
        }
    }

    // Keep the keypad on the screen and inside its host.
    if (inNetDialog) {
        if (y + padH >= gShowH - 49)
            y = py - padH - 5;
    } else {
        if (x + padW > host->width())
            x = host->width() - padW;
        if (y + padH >= gShowH - 49)
            y = y - padH - 45;
        if (y + padH > host->height())
            y = host->height() - padH;
    }

    if (pad->parentWidget() != host || pad->isWindow())
        pad->setParent(host);  // re-parenting hides it; the show below sets its labels again
    pad->move(x, y);
    showKeypad(pad);
}

void Edit::showKeypad(QWidget* pad)
{
    pad->raise();
    if (!pad->isVisible())
        pad->show();
    // A keypad that is a small window of its own must not take the activation from its box.
    if (!pad->isWindow())
        pad->activateWindow();
}

void Edit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == 46 || e->key() == 13)
        emit sig_Dot();
    if (e->key() == Qt::Key_Return) {
        if (gpNumCharPad && gpNumCharPad->isVisible()) {
            gpNumCharPad->HideUpdate();
        } else if (gpNumPad && gpNumPad->isVisible()) {
            gpNumPad->HideUpdate();
        } else {
            // As if the field had been touched: opens the keypad.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(this, &release);
        }
    }
    QLineEdit::keyPressEvent(e);
}

void Edit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
}

void Edit::focusOutEvent(QFocusEvent* e)
{
    emit focusOut();
    QLineEdit::focusOutEvent(e);
}
