// The card rows and the card editor: what a row shows and refreshes, the edit's outcome
// (priority name, the delayed save request, the number pad) and the wifi part of the editor.
#include "settings/network_carditem.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "periphsupport.h"
#include "platform/sys/commandrunner.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/keypads.h"
#include "widgets/editip.h"
#include "widgets/numberinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Fields not set here, such as use, isdhcp and ispriority, keep the defaults of stu_netinfo, so a
// test that depends on one of them sets it on the returned copy.
stu_netinfo card(const QString& name, bool wifi = false)
{
    stu_netinfo c;
    c.name = name;
    c.iswifi = wifi;
    c.address = QStringLiteral("192.0.2.10");
    c.netmask = QStringLiteral("255.255.255.0");
    c.gateway = QStringLiteral("192.0.2.1");
    c.dns = QStringLiteral("192.0.2.1");
    c.describe = QStringLiteral("LAN(static)");
    return c;
}

// objectName must belong to a QLabel somewhere below w, because the result of findChild() is used
// without a null check.
QString text(QWidget* w, const char* objectName)
{
    return w->findChild<QLabel*>(QLatin1String(objectName))->text();
}

// Runs `edit` on the next card editor once it is open, then closes it with `result`.
void answerEditor(std::function<void(Network_CardItem_SetDia*)> edit, int result)
{
    // Call this before the code that opens the editor. That code blocks until the editor closes,
    // so the answer has to come from a timer that fires inside the editor's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, edit, result] {
        auto* dia = qobject_cast<Network_CardItem_SetDia*>(QApplication::activeModalWidget());
        if (!dia)
            return;
        // The timer stops before edit runs, so an edit that processes events cannot be entered a
        // second time. It is deleted later rather than at once because its own signal is still
        // being delivered.
        poll->stop();
        poll->deleteLater();
        edit(dia);
        // done() is called directly, so the address checks behind acceptDialog() play no part in
        // tests that use this helper.
        dia->done(result);
    });
    poll->start(20);
}

// Sets the global language for one scope and puts the former one back at the end. Guards nest:
// with Lang(1) inside the scope of Lang(0), gLan returns to 0 when the inner block closes. Create
// it before the widget whose texts are to be in that language.
struct Lang {
    explicit Lang(int l) : saved(gLan) { gLan = l; }
    ~Lang() { gLan = saved; }
    int saved;
};

} // namespace

TEST(NetCardRow, ShowsTheCardAndRefreshesOnlyWhatAReloadBrings)
{
    fillLanguageTable();
    Lang chinese(0);
    // The manager is a singleton that outlives the test. With the name cleared first, the "eth1"
    // expected below can only come from building the row.
    NetworkManager::getInstance()->priorityName.clear();
    stu_netinfo c = card("eth1");
    c.ispriority = true;
    c.use = false;
    Network_CardItem row(c);
    EXPECT_EQ(row.size(), QSize(680, 120));
    EXPECT_EQ(text(&row, "labip"), "192.0.2.10");
    EXPECT_EQ(text(&row, "labpriority"), "优先启用");
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "eth1") << "building a priority row names it";
    {
        // The mark in the operator's language, with room for its longer words.
        Lang english(1);
        Network_CardItem englishRow(c);
        EXPECT_EQ(text(&englishRow, "labpriority"), gaLanStr[795][1]);
        QLabel* mark = englishRow.findChild<QLabel*>("labpriority");
        // The room needed is measured at 15 pixels on a copy of the label's font, so the label
        // itself stays as the row made it.
        QFont f = mark->font();
        f.setPixelSize(15);
        EXPECT_GE(mark->width(), QFontMetrics(f).horizontalAdvance(gaLanStr[795][1]));
    }
    // The card was built with use false, which shows the disabled mark. The border is red until
    // chgHardWare(true) is called further down.
    EXPECT_FALSE(row.findChild<QLabel*>("labuse")->isHidden());
    EXPECT_TRUE(row.styleSheet().contains("10px solid red"));

    // This card leaves ispriority and use at their defaults, so the reload has to clear the
    // priority text and hide the disabled mark as well as replace the address and description.
    stu_netinfo next = card("renamed");
    next.address = QStringLiteral("192.0.2.77");
    next.describe = QStringLiteral("LAN(dhcp)");
    row.reload_information(next);
    EXPECT_EQ(text(&row, "labip"), "192.0.2.77");
    EXPECT_EQ(text(&row, "labtip"), "LAN(dhcp)");
    EXPECT_EQ(text(&row, "labpriority"), "");
    EXPECT_TRUE(row.findChild<QLabel*>("labuse")->isHidden());
    EXPECT_EQ(row.info.name, "renamed");
    row.chgHardWare(true);
    EXPECT_TRUE(row.styleSheet().contains("10px solid green"));
    row.updateSpeed("1.50kb/s");
    EXPECT_EQ(row.labSpeed->text(), "1.50kb/s");

    // Japanese hides every description.
    for (int l : {0, 1, 2, 3}) {
        Lang lang(l);
        Network_CardItem r(card("eth0"));
        EXPECT_EQ(r.findChild<QLabel*>("labtip")->isHidden(), l == 3) << l;
    }
}

// Every part of a shown row has a place of its own: nothing covers the card's name, and the
// edit button sits at the row's right end, after the disabled mark.
TEST(NetCardRow, ThePartsOfAShownRowDoNotCoverEachOther)
{
    // The disabled wifi card is the fuller case, as its row also shows the disabled mark. The
    // wired card covers the row without it.
    stu_netinfo wifi = card("wlan0", true);
    wifi.use = false;
    for (const stu_netinfo& c : {card("eth0"), wifi}) {
        Network_CardItem row(c);
        // isVisible() is true only for children of a shown window, and processing events lets
        // pending layout work finish before positions are read.
        row.show();
        QApplication::processEvents();
        QList<QWidget*> parts;
        // The search goes through all levels below the row. Only labels and buttons count as
        // parts, since a plain container would naturally overlap what it holds.
        for (QWidget* w : row.findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)))
                parts << w;
        // Parts may have different parents, and a widget's own position is relative to its parent.
        // Mapping into the row gives rectangles that can be compared.
        auto inRow = [&row](QWidget* w) { return QRect(w->mapTo(&row, QPoint(0, 0)), w->size()); };
        for (QWidget* w : parts) {
            EXPECT_TRUE(row.rect().contains(inRow(w))) << c.name.toStdString() << " " << w->objectName().toStdString();
            // A child lies within its parent by design, so pairs where one is the ancestor of the
            // other are left out.
            for (QWidget* other : parts)
                if (other != w && !w->isAncestorOf(other) && !other->isAncestorOf(w))
                    EXPECT_FALSE(inRow(w).intersects(inRow(other)))
                        << c.name.toStdString() << ": " << w->metaObject()->className() << " " << w->objectName().toStdString()
                        << " at " << inRow(w).x() << "," << inRow(w).y() << " covers " << other->metaObject()->className()
                        << " " << other->objectName().toStdString() << " at " << inRow(other).x() << "," << inRow(other).y();
        }
        // The name label is found by the text it shows, so this part does not depend on its object
        // name.
        QLabel* name = nullptr;
        for (QLabel* l : row.findChildren<QLabel*>())
            if (l->text() == c.name)
                name = l;
        ASSERT_TRUE(name) << c.name.toStdString();
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(c.name)) << "the whole name fits";
        auto* edit = row.findChild<QPushButton*>("btnModify");
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->isVisible());
        // In a row 680 pixels wide, the button's right edge has to be at 580 or beyond.
        EXPECT_GE(inRow(edit).right(), row.width() - 100) << "the edit button ends the row";
        if (!c.use)
            EXPECT_LT(inRow(row.findChild<QLabel*>("labuse")).right(), inRow(edit).left());
    }
}

TEST(NetCardRow, AConfirmedEditNamesThePriorityCardAndAsksForASave)
{
    // Another card holds the priority at first, so both outcomes can be told apart: a cancelled
    // edit leaves "eth0", a confirmed one puts "eth1" there.
    NetworkManager::getInstance()->priorityName = QStringLiteral("eth0");
    Network_CardItem row(card("eth1"));
    QSignalSpy save(&row, &Network_CardItem::sigUpdateAll);

    // Cancelled: nothing changes, the number pad is closed all the same.
    numPad();
    // The pad has to exist before the edit, or finding it gone afterwards would prove nothing.
    ASSERT_NE(gpNumPad, nullptr);
    // The box is ticked although the editor closes with 0, the rejected result, so the test shows
    // that the change is dropped and not merely absent.
    answerEditor([](Network_CardItem_SetDia* d) { d->findChild<QCheckBox*>("RouteMetric")->setChecked(true); }, 0);
    row.slotChgCardInfo();
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_FALSE(row.info.ispriority);
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "eth0");
    // Twice the 100 ms delay of a save request, so one started by mistake would have arrived by
    // now.
    QTest::qWait(200);
    EXPECT_EQ(save.count(), 0);

    answerEditor([](Network_CardItem_SetDia* d) {
        d->findChild<QCheckBox*>("RouteMetric")->setChecked(true);
        // Index 1 is the DHCP choice: it comes back as isdhcp true below.
        d->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
        d->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("192.0.2.55");
    }, 1);
    row.slotChgCardInfo();
    EXPECT_TRUE(row.info.ispriority);
    EXPECT_TRUE(row.info.isdhcp);
    EXPECT_EQ(row.info.address, "192.0.2.55");
    // The confirmed values go into row.info at once, while the label still shows the old address
    // until reload_information() is called.
    EXPECT_EQ(text(&row, "labip"), "192.0.2.10") << "labels change only with the reload";
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "eth1");
    EXPECT_EQ(save.count(), 0) << "the save request comes 100 ms later";
    EXPECT_TRUE(save.wait(1000));
}

TEST(NetCardEditor, AWifiCardScansEachTimeAndKeepsAnEmptyNetworkName)
{
    // The canned result looks like a finished run with exit code 0, so the editor gets a
    // successful scan without wireless hardware.
    CommandResult scan;
    scan.started = scan.finished = true;
    scan.exitCode = 0;
    scan.out = "    ESSID:\"plant-a\"\n    ESSID:\"plant-b\"\n";
    CommandRunner::instance().addCanned("iwlist", scan);
    stu_netinfo c = card("wlan0", true);
    c.use = false;
    {
        Network_CardItem_SetDia dia(c);
        EXPECT_EQ(dia.height(), 800);
        auto* hot = dia.findChild<QComboBox*>("QComboBox_pLabHotName");
        EXPECT_EQ(hot->currentText(), "plant-a");
        EXPECT_EQ(dia.findChild<QComboBox*>("QComboBox_pComUse")->currentIndex(), 1);
        // Setting a combo box to the index it already has emits no change signal. The box shows
        // "plant-a", yet the card's network name stays empty until another entry is picked, as
        // index 1 is below.
        hot->setCurrentIndex(0);  // the entry it already shows: no copy
        stu_netinfo out = dia.getNetINfo();
        EXPECT_EQ(out.hotname, "");
        EXPECT_FALSE(out.use);
        hot->setCurrentIndex(1);
        EXPECT_EQ(dia.getNetINfo().hotname, "plant-b");
        EXPECT_EQ(dia.getNetINfo().name, "wlan0");
        EXPECT_EQ(dia.getNetINfo().describe, "LAN(static)");
    }
    // This saved name is not in the scan, so the box must hold three entries: the two networks
    // found and the saved one, which is also the current one.
    c.hotname = QStringLiteral("hidden-net");
    Network_CardItem_SetDia again(c);
    auto* hot = again.findChild<QComboBox*>("QComboBox_pLabHotName");
    EXPECT_EQ(hot->count(), 3);
    EXPECT_EQ(hot->currentText(), "hidden-net");
    // Counted before the wired editor is built, so the two scans belong to the two wifi editors
    // opened above.
    EXPECT_EQ(CommandRunner::instance().recorded().filter("iwlist").size(), 2) << "a scan at every opening";
    Network_CardItem_SetDia wired(card("eth0"));
    EXPECT_EQ(wired.height(), 500);
    EXPECT_EQ(wired.findChild<QComboBox*>("QComboBox_pLabHotName"), nullptr);
}

// An empty gateway or DNS server means none: the card keeps them empty, never 0.0.0.0 (a default
// route on the card's own link, a name server nobody runs); 0.0.0.0 typed means none as well.
TEST(NetCardEditor, AnEmptyGatewayOrDnsStaysEmpty)
{
    stu_netinfo c = card("eth0");
    c.gateway.clear();
    c.dns.clear();
    {
        Network_CardItem_SetDia dia(c);
        const stu_netinfo out = dia.getNetINfo();
        EXPECT_EQ(out.gateway, QString());
        EXPECT_EQ(out.dns, QString());
        EXPECT_EQ(out.address, "192.0.2.10");
    }
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"0.0.0.0", ""}, {"192.0.2.254", "192.0.2.254"}, {"", ""}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        Network_CardItem_SetDia dia(c);
        for (const char* field : {"IPAddressEdite_Route", "IPAddressEdite_DNS"})
            dia.findChild<EditIP*>(field)->setAddress(QLatin1String(k.typed));
        const stu_netinfo out = dia.getNetINfo();
        EXPECT_EQ(out.gateway, QLatin1String(k.stored));
        EXPECT_EQ(out.dns, QLatin1String(k.stored));
    }
}

// Addresses that cannot work on a static card: OK keeps the editor open and says why, in the
// operator's language; what can work closes it.
TEST(NetCardEditor, AddressesThatCannotWorkAreRefusedWithTheReason)
{
    fillLanguageTable();
    Lang english(1);
    struct Case {
        const char* address;
        const char* netmask;
        const char* gateway;
        const char* dns;
        const char* why;  // empty: accepted
    } cases[] = {
        {"10.77.1.2", "255.255.255.0", "10.77.1.1", "10.77.1.53", ""},
        {"10.77.1.2", "255.255.255.0", "", "", ""},
        {"10.77.1.0", "255.255.255.254", "", "", ""},  // a /31: both addresses are hosts
        {"10.77.1.255", "255.255.255.0", "10.77.1.1", "", "The address 10.77.1.255 cannot be used"},
        {"10.77.1.0", "255.255.255.0", "10.77.1.1", "", "The address 10.77.1.0 cannot be used"},
        {"10.77.1.127", "255.255.255.128", "", "", "The address 10.77.1.127 cannot be used"},
        {"127.0.0.9", "255.0.0.0", "", "", "The address 127.0.0.9 cannot be used"},
        {"224.0.0.9", "255.255.255.0", "", "", "The address 224.0.0.9 cannot be used"},
        {"10.77.1.2", "255.255.255.0", "10.77.1.2", "", "The gateway 10.77.1.2 cannot be used"},
        {"10.77.1.2", "255.255.255.0", "127.0.0.1", "", "The gateway 127.0.0.1 cannot be used"},
        {"10.77.1.2", "255.255.255.0", "239.1.1.1", "", "The gateway 239.1.1.1 cannot be used"},
        {"10.77.1.2", "255.255.255.0", "10.77.1.1", "224.0.0.251", "The DNS server 224.0.0.251 cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + std::string(" ") + c.gateway + " " + c.dns);
        stu_netinfo s = card("eth1");
        s.address = c.address;
        s.netmask = c.netmask;
        s.gateway = c.gateway;
        s.dns = c.dns;
        // Only the start of the message is compared, so the explanation after it may change. The
        // next check makes sure that accepted cases give no message at all.
        EXPECT_TRUE(*c.why == 0 || Network_CardItem_SetDia::refusal(s).startsWith(QLatin1String(c.why)))
            << Network_CardItem_SetDia::refusal(s).toStdString();
        EXPECT_EQ(Network_CardItem_SetDia::refusal(s).isEmpty(), *c.why == 0);
        Network_CardItem_SetDia dia(s);
        dia.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dia));  // as the operator has it, on top
        {
            // The answerer has to exist before acceptDialog(), because the message box keeps that
            // call from returning until it is answered.
            mmtest::ModalAnswer told(1, 1, *c.why ? 5000 : 300);
            dia.acceptDialog();
            EXPECT_EQ(told.answered(), *c.why ? 1 : 0);
            if (*c.why) {
                EXPECT_TRUE(told.text().startsWith(QLatin1String(c.why))) << told.text().toStdString();
                EXPECT_EQ(told.parents().value(0), &dia) << "the reason stands behind the editor";
            }
        }
        EXPECT_EQ(dia.isVisible(), *c.why != 0) << "OK closes the editor only for addresses that can work";
        // The same addresses taken from DHCP are not the operator's to refuse.
        s.isdhcp = true;
        EXPECT_TRUE(Network_CardItem_SetDia::refusal(s).isEmpty());
    }
}
