/*
 * Creates the two shared keypads on demand and gives access to them and to the main window's
 * current editor. The globals are looked up at every call, because a keypad can be destroyed and
 * made again between two calls.
 */
#include "widgets/keypads.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/passwordbox.h"

#include <QPainter>

NumberInput* numPad()
{
    if (!gpNumPad) {
        gpNumPad = new NumberInput(nullptr);
        // A keypad made anew starts without connections, so the link to the password box has to be
        // made here again.
        if (gpPasswordBox)
            QObject::connect(gpNumPad, &NumberInput::chkpassword, gpPasswordBox, &QDialog::accept,
                             Qt::UniqueConnection);
    }
    return gpNumPad;
}

NumCharInput* numCharPad()
{
    if (!gpNumCharPad)
        gpNumCharPad = new NumCharInput(nullptr);
    return gpNumCharPad;
}

void hideNumPad()
{
    // Also on a hidden or missing keypad: Confirm still submits the password box or ends editing.
    numPad()->HideUpdate();
}

void hideNumCharPad()
{
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
}

void relabelKeypads()
{
    if (gpNumPad)
        gpNumPad->relabel();
    if (gpNumCharPad)
        gpNumCharPad->relabel();
}

QLineEdit* currentEditor()
{
    return gpWin ? gpWin->currentEditor.data() : nullptr;
}

void setCurrentEditor(QLineEdit* editor)
{
    // Without a main window the editor is silently dropped.
    if (gpWin)
        gpWin->currentEditor = editor;
}

void paintKeypad(QWidget* pad, const QRect& area)
{
    QPainter p(pad);
    p.fillRect(area, QColor(200, 251, 240));
    p.setPen(QColor(QStringLiteral("#191532")));
    // The corner is two less than the size because a one-pixel pen draws one pixel beyond the
    // rectangle's width: a 427 pixel pad gets its right line at x = 426, the last column.
    p.drawRect(QRect(QPoint(0, 0), QPoint(pad->width() - 2, pad->height() - 2)));
}

void declareKeypadFace(QWidget* pad)
{
    pad->setAttribute(Qt::WA_OpaquePaintEvent);
}
