// The message and choice boxes, both keypads on every page and the start-up screen.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/choosebox.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/splashframe.h"
#include "widgets/warnbox.h"

void toolkitScenes(Gallery& g)
{
    {
        // The shared message box as the main window builds it: before the parameters tell the
        // language (the table's first column is in use then), after which the window relabels
        // what it built so far.
        const int language = gLan;
        gLan = 0;
        WarnBox box;
        gLan = language;
        relabelKeypads();
        box.setText(gaLanStr[1][gLan]);  // three lines
        box.show();
        g.save(&box, QStringLiteral("warnbox"));
        box.setText(gaLanStr[0][gLan]);
        g.save(&box, QStringLiteral("warnbox_short"));
    }
    {
        ChooseBox box(nullptr, 750, 370);
        box.setText(gaLanStr[357][gLan]);
        box.show();
        g.save(&box, QStringLiteral("choosebox"));
        box.setText(gaLanStr[454][gLan]);  // two lines
        g.save(&box, QStringLiteral("choosebox_twolines"));
    }

    // Keypads are built per language: their captions and fonts follow the language at creation.
    delete gpNumPad;
    delete gpNumCharPad;
    Edit field(5, gpWin, 1);
    Edit secret(5, gpWin, 1);
    secret.setEchoMode(QLineEdit::Password);

    NumberInput* num = numPad();
    gpWin->currentEditor = &field;
    num->show();
    g.save(num, QStringLiteral("numpad"));
    num->hide();
    gpWin->currentEditor = &secret;
    num->show();
    g.save(num, QStringLiteral("numpad_password"));
    num->hide();

    NumCharInput* chars = numCharPad();
    gpWin->currentEditor = &field;
    chars->show();
    g.save(chars, QStringLiteral("charpad_lower"));
    chars->SlotCap();
    g.save(chars, QStringLiteral("charpad_upper"));
    chars->SlotChgChar_Punc();
    g.save(chars, QStringLiteral("charpad_symbols"));
    chars->hide();
    gpWin->currentEditor = nullptr;
    delete gpNumPad;
    delete gpNumCharPad;

    {
        SplashFrame splash;
        splash.flushstep(50, QStringLiteral("相机等待完毕..."));
        g.save(&splash, QStringLiteral("splash"));
    }
}
