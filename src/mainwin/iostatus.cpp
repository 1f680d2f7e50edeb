#include "mainwin/iostatus.h"
#include "core/uitext.h"

#include "archive/copy2movedisk.h"
#include "core/boardlinkrows.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "settings/wizardparawidget.h"
#include "widgets/floatslider.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QDateTime>
#include <algorithm>
#include <QMutexLocker>
#include <QPainter>

namespace {

constexpr int kMultiDetect = 3;
constexpr int kInputs = 9;
constexpr int kIconW = 70, kIconH = 80;
constexpr int kNameW = 70, kNameH = 18;
constexpr int kStep = 75;
constexpr int kDiskX = 1080;  // the USB disk's icon, where the group leaves room for it
constexpr int kMinReadableStripSize = 24;  // the group name is read from across the machine

enum TextRow {
    kRowCycle = 110,
    kRowUnlogged = 156,
    kRowLogged = 308,
    kRowGroup = 826,  // "产品名称:", in every language
};

// The strip lies over the camera pictures: each text stands on a dark band of its own, so that it
// reads alike on a bright and on a dark picture.
// A red text's band is darker: red reads at 3:1 only on a nearly black ground.
void drawOnBand(QPainter& p, const QPoint& baseline, const QString& s, int alpha = 170)
{
    const QFontMetrics fm = p.fontMetrics();
    const QRect glyphs = fm.tightBoundingRect(s);
    p.fillRect(QRect(baseline.x() - 4, baseline.y() + glyphs.top() - 3, fm.horizontalAdvance(s) + 8, glyphs.height() + 6),
               QColor(0, 0, 0, alpha));
    p.drawText(baseline, s);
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
    setGeometry(0, gShowH - heightFor(gShowW), gShowW, heightFor(gShowW));
    // The views end at its top (RiZuDovezo::viewRegion); the screen gallery checks that none of its
    // bands covers a view's result.
    setProperty("paintsOverViews", true);
}

int IOStatusWidget::heightFor(int screenW)
{
    // The date stands beside the lamps from 1150 on and takes about 510 px before the right column.
    constexpr int kWideScreen = 1920, kLine = 45;
    return screenW >= kWideScreen ? kHeight : kHeight + kLine;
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
    out.h = h;
    return out;
}

QString IOStatusWidget::cycleText(int tenths)
{
    return QStringLiteral("%1").arg(tenths / 10.0, 4, 'f', 1);
}

bool IOStatusWidget::event(QEvent* event)
{
    const bool shownOrHidden = event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent;
    const bool handled = QWidget::event(event);
    if (shownOrHidden)
        if (auto* win = qobject_cast<RiZuDovezo*>(parentWidget()))
            win->fitViews();
    return handled;
}

void IOStatusWidget::mousePressEvent(QMouseEvent*)
{
    if (gpWin)
        gpWin->rightsLevel = Unlogged;
    update();
}

IOStatusWidget::Shown IOStatusWidget::shownNow(const WizardPara& p) const
{
    Shown s;
    s.l = layout(p, gShowW, height(), gaName);
    s.loggedOut = !gpWin || gpWin->rightsLevel == Unlogged;
    if (p.isPswUsed)
        s.login = langTextClamped(s.loggedOut ? kRowUnlogged : kRowLogged);
    const QStringList groups = groupList ? groupList() : QStringList();
    if (p.groupIndex >= 0 && p.groupIndex < groups.size() && groups.at(p.groupIndex) != QLatin1String("default"))
        s.group = langTextClamped(kRowGroup) + groups.at(p.groupIndex);
    // Painted on the GUI thread, which runs the cycle: neither read waits for another thread
    // (the archive's lock, Qt's environment lock of a local QDateTime).
    const bool disk = Copy2MoveDisk::getInstance()->diskInUse.load();
    const QString now = Clock::localText(QDateTime::currentMSecsSinceEpoch(), QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    s.clock = langTextClamped(kRowCycle).arg(now, cycleText(gpWin ? gpWin->cyclePeriod : 0));
    // A silent board, or one that does not take its outputs: the lamps show the wanted word, not
    // what the machine gets. Said above them, in red.
    const int boardFault = !gpControlIO ? 0
        : gpControlIO->boardSilent      ? RiZuDovezo::kRowBoardSilent
        : gpControlIO->boardRefuses     ? boardlinkrows::kRowBoardRefuses
                                        : 0;
    s.fault = boardFault && !s.l.items.isEmpty() ? langTextClamped(boardFault) : QString();
    QRect slider;
    if (gpWin && gpWin->zoomSlider && gpWin->zoomSlider->isVisible() && gpWin->zoomSlider->parentWidget() == parentWidget())
        slider = gpWin->zoomSlider->geometry().translated(-pos());
    s.t = textPlaces(s.l, s.login, s.group, disk, s.clock, gShowW, s.fault, slider);
    return s;
}

// A board fault with no free line above the lamps is said over them.
static QPoint faultOverLamps(const IOStatusWidget::Layout& l, const QFontMetrics& fm)
{
    int top = l.h;
    for (const IOStatusWidget::Item& item : l.items)
        top = std::min(top, item.icon.y());
    return QPoint(l.items.first().icon.x(), top + kIconH / 2 + fm.ascent() / 2);
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    if (!gpWPara)
        return;
    const WizardPara& p = *gpWPara;
    QPainter painter(this);
    const Shown s = shownNow(p);
    const Layout& l = s.l;
    const Texts& t = s.t;

    painter.setPen(QColor(0, 255, 255));
    for (const Item& item : l.items) {
        const int state = gpControlIO ? (gpControlIO->IOState(item.output ? 1 : 0, item.index) ? 1 : 0) : 0;
        // The board switches an output on at level 0: the alarm output's lamp then lights red.
        const QPixmap* icon = state == 0 && item.output && isAlarmOutput(p, item.index) ? alarmLamp() : gpPixmapOUT[state];
        if (icon)
            painter.drawPixmap(QRect(item.icon, QSize(kIconW, kIconH)), *icon);
        // A name longer than its place under the icon is drawn smaller, never cut.
        int size = 16;
        painter.setFont(uiFont(size));
        while (size > kMinFitPixelSize && painter.fontMetrics().horizontalAdvance(item.text) > kNameW) {
            --size;
            painter.setFont(uiFont(size));
        }
        const QRect nameBox(item.name, QSize(kNameW, kNameH));
        if (!item.text.trimmed().isEmpty())
            painter.fillRect(painter.fontMetrics().boundingRect(nameBox, Qt::AlignCenter, item.text).adjusted(-2, 0, 2, 0),
                             QColor(0, 0, 0, 170));
        painter.drawText(nameBox, Qt::AlignCenter, item.text);
    }

    // A text's box starts at its line's top: the baseline lies one ascent below.
    auto baseline = [&painter](const QRect& box) { return QPoint(box.left(), box.top() + painter.fontMetrics().ascent()); };
    painter.setFont(uiFont(kTextPixelSize));
    if (!t.login.isEmpty()) {
        painter.setPen(s.loggedOut ? Qt::red : Qt::green);
        drawOnBand(painter, baseline(t.login), s.login);
    }
    if (!t.group.isEmpty()) {
        painter.setPen(QColor(QStringLiteral("#ff9900")));
        painter.setFont(uiFont(t.groupPixelSize));
        drawOnBand(painter, baseline(t.group), t.groupText);
        painter.setFont(uiFont(kTextPixelSize));
    }
    if (!t.disk.isEmpty())
        painter.drawPixmap(t.disk, QPixmap(QStringLiteral("./images/disk.png")));
    painter.setPen(Qt::green);
    drawOnBand(painter, baseline(t.clock), s.clock);

    if (!s.fault.isEmpty()) {
        painter.setFont(uiFont(kTextPixelSize));
        painter.setPen(Qt::red);
        // No line above the lamps is free (the two rows of the multi-detection function): over them.
        const QPoint at = !t.fault.isNull() ? baseline(t.fault) : faultOverLamps(l, painter.fontMetrics());
        drawOnBand(painter, at, s.fault, 225);
    }
}

QVector<QRect> IOStatusWidget::paintedAreas() const
{
    QVector<QRect> out;
    if (!gpWPara)
        return out;
    const Shown s = shownNow(*gpWPara);
    // The lamps and their names stand in one row (two with the multi-detection function).
    QRect lamps;
    for (const Item& item : s.l.items)
        lamps |= QRect(item.icon, QSize(kIconW, kIconH)) | QRect(item.name, QSize(kNameW, kNameH));
    if (!lamps.isEmpty())
        out << lamps;
    // Each text's band reaches 4 px beside and 3 px above and below its line.
    for (const QRect& box : {s.t.login, s.t.group, s.t.clock, s.t.fault})
        if (!box.isEmpty())
            out << box.adjusted(-4, -3, 4, 3);
    if (!s.t.disk.isEmpty())
        out << s.t.disk;
    if (!s.fault.isEmpty() && s.t.fault.isNull()) {
        const QFontMetrics fm(uiFont(kTextPixelSize));
        const QPoint at = faultOverLamps(s.l, fm);
        out << QRect(at.x() - 4, at.y() - fm.ascent() - 3, fm.horizontalAdvance(s.fault) + 8, fm.height() + 6);
    }
    return out;
}

IOStatusWidget::Texts IOStatusWidget::textPlaces(const Layout& l, const QString& login, const QString& group, bool disk,
                                                 const QString& clock, int screenW, const QString& fault,
                                                 const QRect& slider)
{
    Texts t;
    const QFontMetrics fm(uiFont(kTextPixelSize));
    const int right = screenW - kRightColumn - 10;
    // The box of a text of width w whose baseline starts at (x, y), in the font of fm.
    auto box = [](const QFontMetrics& m, int x, int y, int w) { return QRect(x, y - m.ascent(), w, m.ascent() + m.descent()); };
    // The login state follows the last output name; the group 150 pixels after it (20 more per
    // language), and never before the end of a longer login text.
    int X = l.lastNameX;
    const bool loginBeside = login.isEmpty() || X + 150 + fm.horizontalAdvance(login) <= right;
    if (!login.isEmpty() && loginBeside) {
        t.login = box(fm, X + 150, l.namesTop, fm.horizontalAdvance(login));
        X = X + 150 + std::max(20 * gLan, t.login.width() + 20 - 150);
    }
    const int groupX = X + 150;
    const int groupW = group.isEmpty() ? 0 : fm.horizontalAdvance(group);
    const int groupEnd = group.isEmpty() ? groupX - 30 : groupX + groupW;
    // The date and cycle time stand at 1150 on the group's line, later where the group or its
    // disk reaches there; where that would run into the right column, one line higher, ending
    // before the column, which leaves the group's line to the group and the disk.
    const int clockW = fm.horizontalAdvance(clock);
    const int diskX = std::max(kDiskX, groupEnd + 20);
    const int namesLine = l.h - 25;  // the group's and the date's baseline
    // The nearest line above the lamps where a text of width w from x has its band clear of the
    // slider and of `taken`; null when none is within the strip.
    int lampsTop = l.h;
    for (const Item& item : l.items)
        lampsTop = std::min(lampsTop, item.icon.y());
    auto above = [&](int x, int w, const QVector<QRect>& taken) {
        for (int y = lampsTop - 4 - fm.descent(); y - fm.ascent() - 3 >= 0; y -= 5) {
            const QRect r = box(fm, x, y, w);
            const QRect band = r.adjusted(-4, -3, 4, 3);
            bool clear = !band.intersects(slider);
            for (const QRect& o : taken)
                clear = clear && (o.isNull() || !band.intersects(o.adjusted(-4, -3, 4, 3)));
            if (clear)
                return r;
        }
        return QRect();
    };
    int clockX = std::max(1150, disk ? diskX + 50 + 20 : groupEnd + 30);
    bool clockBeside = clockX + clockW <= right;
    if (clockBeside) {
        t.clock = box(fm, clockX, namesLine, clockW);
    } else {
        clockX = right - clockW;
        t.clock = above(clockX, clockW, {});
        if (t.clock.isNull())
            t.clock = box(fm, clockX, namesLine - 45, clockW);  // a strip too low for a line above
    }
    if (disk)
        t.disk = QRect(std::min(diskX, right - 50), l.h - 60, 50, 50);
    // A text with no room on the names' line (a narrow screen) stands on the nearest free line
    // above the lamps: ending before the right column as the date does, or from the first lamp on.
    const int firstX = l.items.isEmpty() ? 7 : l.items.first().icon.x();
    const auto aboveBeforeColumn = [&](int w, const QVector<QRect>& taken) {
        if (w > right - firstX)
            return QRect();
        QRect best;
        for (int x : {right - w, firstX}) {
            const QRect r = above(x, w, taken);
            if (!r.isNull() && (best.isNull() || r.top() > best.top()))
                best = r;
        }
        return best;
    };
    if (!loginBeside)
        t.login = aboveBeforeColumn(fm.horizontalAdvance(login), {t.clock});
    // The board's fault before the group: a name is shortened sooner than the fault is hidden.
    if (!fault.isEmpty() && !l.items.isEmpty())
        t.fault = above(l.items.first().icon.x(), fm.horizontalAdvance(fault), {t.clock, t.login, t.disk});
    const int groupRight = disk ? t.disk.left() - 20 : clockBeside ? clockX - 30 : right;
    if (!group.isEmpty()) {
        // A long name is drawn smaller, down to a size read from across the machine; where it
        // does not fit there even so, on a line above at its size, else smaller down to that size,
        // and only then shortened.
        QFont f = uiFont(kTextPixelSize);
        int size = kTextPixelSize;
        const int room = std::max(0, groupRight - groupX);
        while (size > kMinReadableStripSize && QFontMetrics(f).horizontalAdvance(group) > room)
            f = uiFont(--size);
        QRect up;
        if (QFontMetrics(f).horizontalAdvance(group) > room) {
            for (int s = kTextPixelSize; s >= kMinReadableStripSize && up.isNull(); --s) {
                const QFontMetrics m(uiFont(s));
                up = aboveBeforeColumn(m.horizontalAdvance(group), {t.clock, t.login, t.disk, t.fault});
                size = s;
            }
        }
        if (!up.isNull()) {
            // `above` measures in the strip's font: the group's own box at its size, on that baseline.
            const QFontMetrics m(uiFont(size));
            t.groupPixelSize = size;
            t.groupText = group;
            t.group = box(m, up.left(), up.top() + fm.ascent(), m.horizontalAdvance(group));
        } else {
            t.groupPixelSize = size = std::max(size, kMinReadableStripSize);
            const QFontMetrics gm(uiFont(size));
            t.groupText = gm.horizontalAdvance(group) <= room ? group : gm.elidedText(group, Qt::ElideRight, room);
            // No room at all (the lamps reach the right column): not shown.
            if (!t.groupText.isEmpty() && groupX + gm.horizontalAdvance(t.groupText) <= right)
                t.group = box(gm, groupX, namesLine, gm.horizontalAdvance(t.groupText));
            else
                t.groupText.clear();
        }
    }
    return t;
}

bool IOStatusWidget::isAlarmOutput(const WizardPara& p, int k)
{
    // The third output is the alarm in every function; with the options that make them alarm
    // outputs, output 5 (" O 5 ") and output 4 (" O 4") too.
    const bool multi = p.sysFunc == kMultiDetect;
    return k == 2 || (!multi && k == 4 && p.prodAlarmOut5) || (p.sysFunc == 0 && k == 3 && p.moldAlarmOut4);
}

const QPixmap* IOStatusWidget::alarmLamp()
{
    static QPixmap lit;
    if (lit.isNull())
        lit.load(QStringLiteral("./images/OUTALARM.png"));  // read again until it is there
    return lit.isNull() ? gpPixmapOUT[0] : &lit;
}
