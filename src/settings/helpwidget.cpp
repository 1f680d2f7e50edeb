// The help viewer's pages, buttons and painting.
#include "settings/helpwidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"

#include <QDir>
#include <QPainter>

namespace {

enum TextRow { kRowReturn = 58, kRowAlarm = 146, kRowPreStep = 339, kRowNextStep = 340 };

// The band behind the buttons, so that they stand out on any picture.
const QRect kButtonBand(1290, 0, 630, 70);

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
        int x;
        void (HelpWidget::*slot)();
    };
    const Spec specs[] = {
        {&alarmButton, kRowAlarm, 1300, &HelpWidget::SlotAlarm},
        {&lastButton, kRowPreStep, 1455, &HelpWidget::SlotLast},
        {&nextButton, kRowNextStep, 1610, &HelpWidget::SlotNext},
        {&returnButton, kRowReturn, 1765, &HelpWidget::SlotReturn},
    };
    for (const Spec& s : specs) {
        auto* b = new ColorButton(langTextClamped(s.row), this, 3);
        b->setFixedSize(150, 60);
        b->move(s.x, 5);
        connect(b, &QPushButton::clicked, this, s.slot);
        *s.button = b;
    }

    // The pages, in name order. A file that does not decode takes no page.
    const QString folder = helpFolder(gLan);
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
        if (pages.size() >= kMaxPages)
            break;
        QPixmap page;
        if (page.load(QStringLiteral("%1%2").arg(folder, name)))
            pages.append(page);
    }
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
        const QPixmap& page = pages.at(currentPage());
        p.drawPixmap(0, 0, page);
    }
    p.fillRect(kButtonBand, Qt::gray);
}
