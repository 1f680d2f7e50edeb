// The value editors, sliders, password boxes and the alarm, clock and calibration boxes.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/checkbox.h"
#include "widgets/choosecalinumwidget.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/editdatetime.h"
#include "widgets/editip.h"
#include "widgets/floatslider.h"
#include "widgets/keypads.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/modifytimewidget.h"
#include "widgets/numberinput.h"
#include "widgets/passwordbox.h"
#include "widgets/productalarmwarnbox.h"
#include "widgets/slider.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// A dark page like the settings pages, for the yellow titles to show; a window of its own, so
// that it is really shown.
QWidget* page(int w, int h)
{
    auto* p = new QWidget;
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor(0x1b, 0x22, 0x2c));
    p->setPalette(pal);
    p->setGeometry(0, 0, w, h);
    return p;
}

void loadPixmap(QPixmap*& pm, const char* path)
{
    if (!pm)
        pm = new QPixmap(QString::fromLatin1(path));
}

void clickKey(QWidget* pad, const QString& caption)
{
    for (ColorButton* key : pad->findChildren<ColorButton*>())
        if (key->text() == caption)
            key->click();
}

// A touch on w at the point: pressed and lifted, as the touch screen delivers it.
void touch(QWidget* w, const QPoint& at)
{
    // Focus reaches only widgets of the active window; no window manager activates it here.
    QApplication::setActiveWindow(w->window());
    QCoreApplication::processEvents();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (w->focusPolicy() & Qt::ClickFocus)
        w->setFocus(Qt::MouseFocusReason);  // what the press gives on the screen
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void editorPage(Gallery& g)
{
    QWidget* p = page(1300, 700);
    auto* col = new QVBoxLayout(p);
    auto* delay = new EditBox(0, 9999, p, gaLanStr[219][gLan], QStringLiteral("ms"), 0, 1);
    delay->setValue(1500);
    auto* gain = new EditBox(0, 100, p, gaLanStr[165][gLan], QString(), 2, 10);
    gain->setValue(15);
    auto* narrow = new EditBox(10, 500, p, gaLanStr[164][gLan], QString(), 0, 1);
    narrow->setSampleMode();
    narrow->setValue(120);
    auto* check = new CheckBox(p, gaLanStr[271][gLan]);
    check->setValue(1);
    auto* unchecked = new CheckBox(p, gaLanStr[389][gLan]);
    // Long titles in the fixed title boxes are drawn smaller.
    auto* recheck = new EditBox(0, 9999, p, gaLanStr[685][gLan], QStringLiteral("ms"), 0, 1);
    recheck->setValue(300);
    auto* ip = new EditIP(gaLanStr[329][gLan], 0, p);
    ip->setAddress(QStringLiteral("192.168.1.100"));
    auto* gateway = new EditIP(gaLanStr[611][gLan], 0, p);
    gateway->setAddress(QStringLiteral("192.168.1.1"));
    auto* clock = new EditDateTime(gaLanStr[288][gLan], p);
    clock->ShowDateTime();
    for (QWidget* w : std::initializer_list<QWidget*>{delay, gain, narrow, recheck, check, unchecked, ip, gateway, clock})
        col->addWidget(w, 0, Qt::AlignLeft);
    p->show();
    g.save(p, QStringLiteral("editors"));

    // Digits typed into the delay box through its keypad, which opens in the page.
    touch(delay->edit, QPoint(75, 25));
    clickKey(gpNumPad, QStringLiteral("2"));
    clickKey(gpNumPad, QStringLiteral("5"));
    g.save(p, QStringLiteral("editbox_typing"));
    numPad()->hide();
    numPad()->setParent(nullptr);
    delete p;
}

void sliderPage(Gallery& g)
{
    loadPixmap(gpPixmapEdit, "./images/edit.png");
    loadPixmap(gpPixmapSliderd, "./images/sliderd.png");
    loadPixmap(gpPixmapSlideru, "./images/slideru.png");
    loadPixmap(gpPixmapSlidert, "./images/slidert.png");

    QWidget* p = page(1000, 470);
    const struct {
        int min, max, value, row;
    } rows[] = {{0, 255, 128, 23}, {0, 100, 0, 24}, {1, 50, 50, 165}};
    int y = 10;
    Slider* first = nullptr;
    for (const auto& r : rows) {
        auto* s = new Slider(r.min, r.max, 1, r.value, p, gaLanStr[r.row][gLan]);
        s->setGeometry(0, y, 1000, 60);
        first = first ? first : s;
        y += 70;
    }
    auto* zoom = new FloatSlider(p);
    zoom->setFixedSize(1000, 35);
    zoom->move(0, y + 10);
    zoom->scale = 100.0f;
    zoom->slider->setRange(100, 500);
    zoom->setValue(2.5f);
    p->show();
    g.save(p, QStringLiteral("sliders"));

    // The value box of the first slider touched: the keypad opens below it.
    touch(first, QPoint(170, 30));
    g.save(p, QStringLiteral("slider_keypad"));
    numPad()->hide();
    numPad()->setParent(nullptr);

    zoom->toggleButton->click();
    g.save(zoom, QStringLiteral("zoomslider_hidden"));
    delete p;
}

void passwordScenes(Gallery& g)
{
    WizardPara para;
    WizardPara* saved = gpWPara;
    gpWPara = &para;
    {
        // The shared box, drawn inside the main window as the appliance shows it.
        QWidget* win = gpWin;
        win->show();
        auto* box = new PasswordBox(win);
        gpPasswordBox = box;
        box->show();
        g.save(box, QStringLiteral("passwordbox"));
        // The keypad opens below the box with its digits shuffled; Confirm and Cancel stay free.
        touch(box->passwordEdit, QPoint(10, 25));
        for (int i = 0; i < 3; ++i)
            gpNumPad->digitKeys[i]->click();
        g.save(win, QStringLiteral("passwordbox_keypad"),
               box->geometry().united(gpNumPad->geometry()).adjusted(-20, -20, 20, 20));
        gpNumPad->HideUpdate();  // a wrong entry: the box stays open and says so
        g.save(box, QStringLiteral("passwordbox_wrong"));
        box->hide();
        numPad()->setParent(nullptr);
        gpPasswordBox = nullptr;
        delete box;
        win->hide();
    }
    {
        AlarmPasswordBox box(nullptr);
        box.show();
        g.save(&box, QStringLiteral("alarmpasswordbox"));
    }
    numPad();
    gpWPara = saved;
}

void alarmScenes(Gallery& g)
{
    {
        ProductAlarmWarnBox box;
        box.show();
        g.save(&box, QStringLiteral("productalarm"));
    }
    {
        LostCameraWarnBox box;
        box.show();
        g.save(&box, QStringLiteral("lostcamera"));
    }
    {
        ModifyTimeWidget box;
        box.editor->ShowDateTime();
        box.show();
        g.save(&box, QStringLiteral("modifytime"));
    }
    {
        ChooseCaliNumWidget box;
        box.setText(gaLanStr[459][gLan]);
        box.show();
        g.save(&box, QStringLiteral("calibrationpoints"));
    }
}

} // namespace

void valueEditorScenes(Gallery& g)
{
    // Keypads are built per language: their captions and fonts follow the language at creation.
    delete gpNumPad;
    numPad();
    editorPage(g);
    sliderPage(g);
    passwordScenes(g);
    alarmScenes(g);
    delete gpNumPad;
}
