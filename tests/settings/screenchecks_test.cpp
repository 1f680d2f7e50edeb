// The screen checks the end-to-end tests drive the appliance by (support/screenstates.h), read off
// the real side menu and settings dialog as this process draws them, laid on a camera picture at
// their places on the screen: each finds what it looks for over every picture, and no picture
// alone passes for it, a dark one or one in the buttons' own colour or the title band's blue.
#include "settingsrig.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/indexbutton.h"
#include "support/screenstates.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <memory>

namespace {

// Camera pictures an operator's screen may show behind the menu or around the dialog.
struct Picture {
    const char* name;
    std::function<void(QImage&)> paint;
};
const Picture kPictures[] = {
    {"dark", [](QImage& s) { s.fill(QColor(20, 20, 22)); }},
    {"in the buttons' colour", [](QImage& s) { s.fill(QColor(50, 47, 47)); }},
    {"in the title band's blue", [](QImage& s) { s.fill(QColor(0x2f, 0x5f, 0x9c)); }},
    {"a light mould with dark stripes",
     [](QImage& s) {
         s.fill(QColor(200, 200, 190));
         QPainter p(&s);
         for (int y = 0; y < s.height(); y += 90)
             p.fillRect(QRect(0, y, s.width(), 40), QColor(50, 47, 47));
     }},
};

QImage screenWith(const QSize& size, const Picture& picture, QWidget* shown = nullptr, QPoint at = QPoint())
{
    QImage s(size, QImage::Format_RGB32);
    picture.paint(s);
    if (shown) {
        QPainter p(&s);
        p.drawPixmap(at, shown->grab());
    }
    if (!qEnvironmentVariableIsEmpty("MM_SCREENCHECKS_DUMP"))
        s.save(QStringLiteral("%1/%2_%3.png").arg(qEnvironmentVariable("MM_SCREENCHECKS_DUMP"), QString::number(quintptr(shown), 16)).arg(size.width()));
    return s;
}

// Whether r (found on the screen) lies on w, placed at `at` on the screen.
bool lies(const QRect& r, const QWidget* w, const QWidget* top, QPoint at)
{
    const QRect placed(w->mapTo(top, QPoint(0, 0)) + at, w->size());
    return placed.contains(r.center());
}

// The dialog's own pictures (its background, title band and separators), as the program loads
// them, for one test.
class ShippedPictures {
public:
    ShippedPictures()
    {
        const QString dir = mmtest::binaryDir() + QStringLiteral("/shipped/images/");
        gpPixmapBG = new QPixmap(dir + QStringLiteral("background.png"));
        gpPixmapTitle = new QPixmap(dir + QStringLiteral("title.png"));
        gpPixmapLine = new QPixmap(dir + QStringLiteral("line.png"));
    }
    ~ShippedPictures()
    {
        for (QPixmap** p : {&gpPixmapBG, &gpPixmapTitle, &gpPixmapLine}) {
            delete *p;
            *p = saved[p == &gpPixmapBG ? 0 : p == &gpPixmapTitle ? 1 : 2];
        }
    }
    bool loaded() const { return !gpPixmapTitle->isNull() && !gpPixmapBG->isNull(); }

private:
    QPixmap* saved[3] = {gpPixmapBG, gpPixmapTitle, gpPixmapLine};
};

} // namespace

TEST_F(SettingsTest, TheSideMenuIsReadOffItsButtonsNeverOffAPicture)
{
    buildCameras(1);
    IndexButton menu(win.get());
    menu.show();
    menu.ShowHide(1);
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.name);
        EXPECT_FALSE(mmtest::sideMenuShown(screenWith(QSize(1920, 1080), picture)));
        const QImage s = screenWith(QSize(1920, 1080), picture, &menu, menu.pos());
        const QVector<QRect> buttons = mmtest::sideMenuButtons(s);
        ASSERT_GE(buttons.size(), 5);
        EXPECT_TRUE(mmtest::sideMenuShown(s));
        EXPECT_TRUE(lies(buttons[2], menu.systemParaButton, &menu, menu.pos())) << "System Param, the third";
        EXPECT_TRUE(lies(buttons[4], menu.areaButton, &menu, menu.pos()));
    }
}

TEST_F(SettingsTest, TheSettingsDialogIsReadOffItsPageButtonsAndTitleOnEitherScreen)
{
    const ShippedPictures pictures;
    ASSERT_TRUE(pictures.loaded());
    for (const QSize screen : {QSize(1920, 1080), QSize(1024, 768)}) {
        mmtest::ScopedScreenSize size(screen.width(), screen.height());
        win->resize(screen);
        if (!dialog)
            buildCameras(1);
        else
            rebuildDialog();
        dialog->show();
        dialog->DoChangePage();
        QApplication::processEvents();  // the page area lays out its scroll bar
        for (const Picture& picture : kPictures) {
            SCOPED_TRACE(std::string(picture.name) + " " + std::to_string(screen.width()));
            EXPECT_FALSE(mmtest::settingsShown(screenWith(screen, picture)));
            const QImage s = screenWith(screen, picture, dialog, dialog->pos());
            ASSERT_TRUE(mmtest::settingsShown(s));
            const QVector<QRect> buttons = mmtest::settingsPageButtons(s);
            ASSERT_EQ(buttons.size(), 6);
            EXPECT_TRUE(lies(buttons[0], dialog->commonButton, dialog, dialog->pos()));
            EXPECT_TRUE(lies(buttons[5], dialog->confirmButton, dialog, dialog->pos()));
            const QRect band = mmtest::settingsTitleBand(s);
            EXPECT_FALSE(mmtest::findText(s, langText(267), 30, band).isNull()) << "the system page's title";
            EXPECT_TRUE(mmtest::findText(s, langText(206), 30, band).isNull()) << "another page's title";
            // The page scrolls on the small screen only, its bar at the page's right edge.
            const QRect bar = mmtest::settingsScrollBar(s);
            EXPECT_EQ(bar.isNull(), !dialog->fitted());
            if (dialog->fitted()) {
                QScrollBar* real = dialog->pageArea->verticalScrollBar();
                EXPECT_TRUE(QRect(real->mapTo(dialog, QPoint(0, 0)), real->size()).contains(bar.center()));
            }
        }
        dialog->hide();
    }
}

// The language choice's text, found where the choice stands on the system page of the small
// screen once the page is scrolled to it, and not before; the other languages' names only in its
// list, which is closed.
TEST_F(SettingsTest, ATextIsFoundWhereTheScreenShowsItAndOnlyThere)
{
    const ShippedPictures pictures;
    ASSERT_TRUE(pictures.loaded());
    mmtest::ScopedScreenSize size(1024, 768);
    win->resize(1024, 768);
    buildCameras(1);
    ASSERT_TRUE(dialog->fitted());
    dialog->show();
    dialog->DoChangePage();
    QApplication::processEvents();
    const Picture& dark = kPictures[0];
    // The choice shows the language in use by its own name.
    const QString shown = dialog->languageCombo->currentText();
    const QString other = dialog->languageCombo->itemText((dialog->languageCombo->currentIndex() + 1) % 4);
    dialog->pageArea->verticalScrollBar()->setValue(0);
    QImage s = screenWith(QSize(1024, 768), dark, dialog, dialog->pos());
    const QRect viewport(dialog->pageArea->viewport()->mapTo(dialog, QPoint(0, 0)), dialog->pageArea->viewport()->size());
    const bool inView = viewport.contains(QRect(dialog->languageCombo->mapTo(dialog, QPoint(0, 0)), dialog->languageCombo->size()));
    EXPECT_EQ(mmtest::findText(s, shown, 25, viewport).isNull(), !inView);
    dialog->pageArea->ensureWidgetVisible(dialog->languageCombo, 0, 0);
    s = screenWith(QSize(1024, 768), dark, dialog, dialog->pos());
    const QRect found = mmtest::findText(s, shown, 25, viewport);
    ASSERT_FALSE(found.isNull());
    EXPECT_TRUE(lies(found, dialog->languageCombo, dialog, dialog->pos()));
    EXPECT_TRUE(mmtest::findText(s, other, 25).isNull()) << "the list is closed";
}
