#include "mainwin/iostatus.h"

#include "archive/copy2movedisk.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/uifont.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPainter>

namespace {

constexpr int kMultiDetect = 3;
constexpr int kInputs = 9;
constexpr int kIconW = 70, kIconH = 80;
constexpr int kNameW = 70, kNameH = 18;
constexpr int kStep = 75;

enum TextRow {
    kRowCycle = 110,
    kRowUnlogged = 156,
    kRowLogged = 308,
    kRowGroup = 557,
};

QString text(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}

}  // namespace

// The settings dialog's whole group list (not what its name filter shows); before the dialog
// exists, the group folder's list it is filled from.
std::function<QStringList()> IOStatusWidget::groupList = [] {
    if (const auto* settings = gpWin ? qobject_cast<const WizardParaWidget*>(gpWin->paraWidget) : nullptr)
        return settings->groupNames();
    return WizardPara::paraGroupList();
};

IOStatusWidget::IOStatusWidget(RiZuDovezo* parent)
    : QWidget(parent)
{
    setGeometry(0, gShowH - kHeight, gShowW, kHeight);
}

IOStatusWidget::~IOStatusWidget() = default;

IOStatusWidget::Layout IOStatusWidget::layout(const WizardPara& p, int screenW, int h, const QString* names)
{
    Q_UNUSED(screenW);  // the multi-detection outputs take the second row on every screen
    Layout out;
    const bool multi = p.sysFunc == kMultiDetect;

    // Which inputs are shown.
    bool shown[kInputs] = {};
    if (multi) {
        shown[1] = true;
        for (int d = 0; d < 8; ++d)
            if (p.trigInput[d] >= 0 && p.trigInput[d] < kInputs)
                shown[p.trigInput[d]] = true;
        // The group's input choice comes from PARAM.db: only a choice the table knows shows an input.
        const int choice = p.trigGroupInput[0];
        if (choice >= 0 && choice < 8) {
            const int input = TriginNo[choice] - 1;
            if (input >= 0 && input < kInputs)
                shown[input] = true;
        }
        for (int k = 4; k < kInputs; ++k)
            if (p.detectSlotNum < k)
                shown[k] = false;
    } else {
        for (int k = 0; k < 4; ++k)
            shown[k] = true;
    }

    const int inIconY = multi ? h - 170 : h - 85;
    const int inNameY = multi ? h - 110 : h - 23;
    int lastX = 7;
    for (int k = 0; k < kInputs; ++k) {
        if (!shown[k])
            continue;
        const int x = k == 0 ? 7 : k == 1 ? 82 : lastX + kStep;
        lastX = x;
        out.items.append({false, k, QPoint(x, inIconY), QPoint(x, inNameY), names ? names[k] : QString()});
    }

    // Outputs.
    int count = 4;
    if (multi) {
        for (int k = 4; k <= 8 && p.detectSlotNum >= k; ++k)
            count = k + 1;
    } else if (p.ejectorPulseOnProdNg) {
        count = 8;
    } else if (p.prodAlarmOut5) {
        count = 5;
    }
    const int x0 = multi ? 7 : lastX + 90;
    const int outIconY = multi ? h - 85 : inIconY;
    const int outNameY = multi ? h - 26 : h - 23;
    static const char* const kExtra[] = {" N 1 ", " N 2 ", " N 3 ", " N 4 "};
    for (int k = 0; k < count; ++k) {
        const int x = x0 + kStep * k;
        QString name;
        if (multi)
            name = names ? names[9 + k] : QString();
        else if (k < 4)
            name = names ? names[4 + k] : QString();
        else if (k == 4 && p.prodAlarmOut5)
            name = QStringLiteral(" O 5 ");
        else
            name = QLatin1String(kExtra[k - 4]);
        out.items.append({true, k, QPoint(x, outIconY), QPoint(x, outNameY), name});
        out.lastNameX = x;
    }
    out.namesTop = outNameY;
    return out;
}

QString IOStatusWidget::cycleText(int tenths)
{
    return QStringLiteral("%1").arg(tenths / 10.0, 4, 'f', 1);
}

void IOStatusWidget::mousePressEvent(QMouseEvent*)
{
    if (gpWin)
        gpWin->rightsLevel = Unlogged;
    update();
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    if (!gpWPara)
        return;
    const WizardPara& p = *gpWPara;
    QPainter painter(this);
    const int h = height();
    const Layout l = layout(p, gShowW, h, gaName);

    painter.setFont(uiFont(16));
    painter.setPen(QColor(0, 255, 255));
    for (const Item& item : l.items) {
        const int state = gpControlIO ? (gpControlIO->IOState(item.output ? 1 : 0, item.index) ? 1 : 0) : 0;
        if (QPixmap* icon = gpPixmapOUT[state])
            painter.drawPixmap(QRect(item.icon, QSize(kIconW, kIconH)), *icon);
        painter.drawText(QRect(item.name, QSize(kNameW, kNameH)), Qt::AlignCenter, item.text);
    }

    int X = l.lastNameX;
    painter.setFont(uiFont(35));
    if (p.isPswUsed) {
        const bool out = !gpWin || gpWin->rightsLevel == Unlogged;
        painter.setPen(out ? Qt::red : Qt::green);
        painter.drawText(QPoint(X + 150, l.namesTop), text(out ? kRowUnlogged : kRowLogged));
        X = X + 150 + 20 * gLan;
    }

    const QStringList groups = groupList ? groupList() : QStringList();
    if (p.groupIndex >= 0 && p.groupIndex < groups.size() && groups.at(p.groupIndex) != QLatin1String("default")) {
        painter.setPen(QColor(QStringLiteral("#ff9900")));
        painter.drawText(QPoint(X + 150, 155), text(kRowGroup) + groups.at(p.groupIndex));
    }

    // The archive's threads write its disk path: read it under the archive's lock.
    bool disk = false;
    {
        Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
        QMutexLocker lock(&archive->mutex);
        disk = !archive->prepath.isEmpty();
    }
    if (disk)
        painter.drawPixmap(QRect(1080, 120, 50, 50), QPixmap(QStringLiteral("./images/disk.png")));

    painter.setPen(Qt::green);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    painter.drawText(QPoint(1150, 155), text(kRowCycle).arg(now, cycleText(gpWin ? gpWin->cyclePeriod : 0)));
}
