// The help viewer's pages, buttons and painting.
#include "settings/helpwidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace {

enum TextRow { kRowReturn = 58, kRowAlarm = 146, kRowPreStep = 339, kRowNextStep = 340 };

// The band behind the buttons at the screen's right edge, so that they stand out on any
// picture: (1290, 0) to the right edge on the 1920-pixel screen.
constexpr int kBandWidth = 630, kBandHeight = 70;
QRect buttonBand()
{
    return QRect(gShowW - kBandWidth, 0, kBandWidth, kBandHeight);
}

}  // namespace

QString HelpWidget::helpFolder(int lan)
{
    if (lan == 0)
        return QStringLiteral("./help/");
    // Traditional Chinese and Japanese have pages of their own, which name the buttons as their
    // screens do; a program folder without them shows the English pages.
    const QString own = lan == 2 ? QStringLiteral("./help-tw/") : lan == 3 ? QStringLiteral("./help-ja/") : QString();
    if (!own.isEmpty() && !QDir(own).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty())
        return own;
    return QStringLiteral("./help-en/");
}

HelpWidget::HelpWidget(QWidget* parent)
    : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);

    struct Spec {
        ColorButton** button;
        int row;
        int x;  // the place in the band, from the left
        void (HelpWidget::*slot)();
    };
    const Spec specs[] = {
        {&alarmButton, kRowAlarm, 0, &HelpWidget::SlotAlarm},
        {&lastButton, kRowPreStep, 1, &HelpWidget::SlotLast},
        {&nextButton, kRowNextStep, 2, &HelpWidget::SlotNext},
        {&returnButton, kRowReturn, 3, &HelpWidget::SlotReturn},
    };
    for (const Spec& s : specs) {
        auto* b = new ColorButton(langTextClamped(s.row), this, 3);
        b->setFixedSize(150, 60);
        b->move(buttonBand().left() + 10 + 155 * s.x, 5);  // x 1300, 1455, 1610, 1765 at 1920
        connect(b, &QPushButton::clicked, this, s.slot);
        *s.button = b;
    }

    // The pages, in name order. A file that is no picture takes no page. A page is decoded when
    // it is first painted: a start decodes none of the full-screen pictures, which most starts
    // never show.
    const QString folder = helpFolder(gLan);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
        if (pageFiles.size() >= kMaxPages)
            break;
        const QString path = folder + name;
        QImageReader header(path);
        if (!header.canRead() || !header.size().isValid())
            continue;
        pageFiles.append(path);
    }
    pages.resize(pageFiles.size());
    madeSmaller.resize(pageFiles.size());
}

const QPixmap& HelpWidget::page(int i)
{
    QPixmap& p = pages[i];
    if (p.isNull() && p.load(pageFiles.at(i))) {
        // A page larger than the screen (a 1920 x 1080 page on a 1024 x 768 screen) is shown
        // whole below the band, made smaller once here.
        madeSmaller[i] = p.width() > gShowW || p.height() > gShowH;
        if (madeSmaller[i])
            p = p.scaled(gShowW, gShowH - kBandHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return p;
}

int HelpWidget::decodedPages() const
{
    return int(std::count_if(pages.begin(), pages.end(), [](const QPixmap& p) { return !p.isNull(); }));
}

int HelpWidget::currentPage() const
{
    if (pages.isEmpty())
        return 0;
    return qBound(0, gHelpC, pages.size() - 1);
}

void HelpWidget::SlotNext()
{
    if (pages.isEmpty())
        return;
    gHelpC = (currentPage() + 1) % pages.size();
    update();
}

void HelpWidget::SlotLast()
{
    if (pages.isEmpty())
        return;
    gHelpC = currentPage() - 1;
    if (gHelpC < 0)
        gHelpC = pages.size() - 1;
    update();
}

void HelpWidget::SlotAlarm()
{
    if (pages.isEmpty())
        return;
    gHelpC = kAlarmPage;
    gHelpC = currentPage();  // fewer pages: the last one
    update();
}

void HelpWidget::SlotReturn()
{
    hide();
}

void HelpWidget::showEvent(QShowEvent* e)
{
    gHelpC = currentPage();
    raise();
    QWidget::showEvent(e);
}

void HelpWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!pages.isEmpty()) {
        // A page that no longer decodes stays black.
        const int i = currentPage();
        const QPixmap& shown = page(i);
        // A page made smaller for the screen stands below the band, in the middle.
        const bool smaller = madeSmaller.at(i);
        p.drawPixmap(smaller ? (gShowW - shown.width()) / 2 : 0, smaller ? kBandHeight : 0, shown);
    }
    p.fillRect(buttonBand(), Qt::gray);
}
