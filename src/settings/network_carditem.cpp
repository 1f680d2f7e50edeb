/*
 * Shows one network card as a row and edits its settings in a modal dialog. The row keeps its own
 * stu_netinfo and gives the editor a copy; only an accepted editor hands its values back, after
 * which the row emits sigUpdateAll a little later. The editor collects its fields in getNetINfo
 * and lets refusal judge them before it closes. Widgets are found again by object name, so the
 * names set in the constructors must match those in reload_information and getNetINfo. The
 * preferred card's name is shared through NetworkManager.
 */
#include "settings/network_carditem.h"

#include "core/globals.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"
#include "settings/cardaddressrows.h"
#include "settings/networksettingdialog.h"
#include "widgets/standingbox.h"
#include "widgets/edit.h"
#include "widgets/editip.h"
#include "widgets/numberinput.h"
#include "widgets/textfit.h"

#include <QCheckBox>
#include <QDebug>
#include <QHostAddress>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

// The mark of the preferred card, in the language of the moment it is shown.
QString Network_CardItem::priorityText()
{
    return gaLanStr[795][gLan];
}

namespace {

const char* kCardWhiteLabel = "QLabel{outline:0px;border:none;font-size:15px;color:white;}";
const char* kToolButton = "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
                          "QPushButton:pressed{color:#ffffff;background:#f1c232;}";

QLabel* cardLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setStyleSheet(QLatin1String(kCardWhiteLabel));
    return l;
}

// gLan is read at the call, so a text already put in a widget keeps the language it was built in.
QString lan(int row)
{
    return gaLanStr[row][gLan];
}

// The gateway or DNS server of an editor: empty when the fields are empty or say 0.0.0.0, which
// means none (never a default route or name server at 0.0.0.0).
QString optionalAddress(EditIP* edit)
{
    // The octets are looked at one by one, so blank fields mean "none" whatever text getAddress
    // makes of them. One filled octet is enough to pass the address on.
    bool empty = true;
    for (Edit* octet : edit->octets)
        empty = empty && octet->text().trimmed().isEmpty();
    const QString address = edit->getAddress();
    return empty || address == QLatin1String("0.0.0.0") ? QString() : address;
}

} // namespace

// Makes the title as large as fits on one field, at most 26 px. The label must have its width
// before this call, since the size is worked out only once.
void fitEditIPTitle(EditIP* edit)
{
    QLabel* title = edit->titleLabel;
    QFont font = title->font();
    font.setPixelSize(26);
    const int px = fittedFont(font, title->text(), QSize(title->width() - 4, 46)).pixelSize();
    // Set by style sheet, since a font size there takes precedence over setFont.
    title->setStyleSheet(QStringLiteral("font-size:%1px;").arg(std::min(px, 26)));
}

QString Network_CardItem::rowStyle(const QString& colour)
{
    // The 10 px left border is the link lamp; the colour is the only part that varies.
    return QStringLiteral("QWidget{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid %1;}")
        .arg(colour);
}

Network_CardItem::Network_CardItem(stu_netinfo card, QWidget* parent)
    : QWidget(parent)
    , info(card)
{
    setFixedSize(680, 120);
    // A subclass of QWidget does not paint a style sheet's background and border without this
    // attribute, and the link border would be missing.
    setAttribute(Qt::WA_StyledBackground);
    // Red until chgHardWare reports the link as up.
    setStyleSheet(rowStyle(QStringLiteral("red")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 10, 0);
    outer->setSpacing(5);
    auto* body = new QWidget(this);
    body->setMinimumWidth(620);
    // The link border belongs to the row alone, not to every widget inside it.
    body->setStyleSheet(QStringLiteral("QWidget{border:none;background-color:rgb(110,110,110);}"));
    outer->addWidget(body);
    auto* row = new QHBoxLayout(body);
    row->setSpacing(10);
    row->setContentsMargins(30, 0, 0, 0);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(10);

    auto* line1 = new QHBoxLayout();
    line1->setSpacing(20);
    if (info.iswifi) {
        auto* wifi = new QLabel(body);
        wifi->setFixedSize(40, 40);
        wifi->setPixmap(QPixmap(QStringLiteral("./images/wifi.png")).scaled(40, 40, Qt::KeepAspectRatio));
        line1->addWidget(wifi);
    }
    auto* name = new QLabel(info.name, body);
    // Up to 300 px wide: the 680 px row cannot give line 1 a 300 px name beside the hardware
    // address, the speed and the two buttons, and a squeezed label would cut the name.
    QFont nameFont = name->font();
    // The measuring font repeats the size and weight of the style sheet below, which the label
    // does not have yet; change both together.
    nameFont.setPixelSize(30);
    nameFont.setBold(true);
    // The text's width plus 20 px, at most 300: a name of 90 px gets 110, one of 290 px gets 300.
    name->setMinimumWidth(std::min(300, QFontMetrics(nameFont).horizontalAdvance(info.name) + 20));
    name->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-weight:bold;font-size:30px;color:#d8eef7;}"));
    line1->addWidget(name);
    auto* mac = cardLabel(info.mac, QString(), body);
    mac->setMaximumWidth(150);
    line1->addWidget(mac);
    labSpeed = new QLabel(body);
    labSpeed->setMinimumWidth(80);
    labSpeed->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:15px;color:#d8eef7;}"));
    line1->addWidget(labSpeed);
    line1->addStretch();
    lines->addLayout(line1);

    auto* line2 = new QHBoxLayout();
    line2->setSpacing(20);
    line2->addWidget(cardLabel(info.address, QStringLiteral("labip"), body));
    line2->addWidget(cardLabel(info.netmask, QStringLiteral("labmask"), body));
    line2->addWidget(cardLabel(info.gateway, QStringLiteral("labroute"), body));
    line2->addStretch();
    lines->addLayout(line2);

    auto* line3 = new QHBoxLayout();
    auto* tip = cardLabel(info.describe, QStringLiteral("labtip"), body);
    tip->setMaximumWidth(400);
    // Language 3 shows no description; the label still exists, because reload_information looks it
    // up.
    tip->setVisible(gLan != 3);
    line3->addWidget(tip);
    line3->addStretch();
    auto* priority = cardLabel(info.ispriority ? priorityText() : QString(), QStringLiteral("labpriority"), body);
    // 80 x 15 holds the Chinese mark; other languages' words take the width they need.
    QFont markFont = priority->font();
    markFont.setPixelSize(15);
    // Measured from the mark even when this card does not carry it, so that reload_information can
    // switch it on later without resizing the label.
    priority->setFixedSize(std::max(80, QFontMetrics(markFont).horizontalAdvance(priorityText()) + 4), 18);
    line3->addWidget(priority);
    lines->addLayout(line3);
    // Building a row is enough to register the preferred card. If several cards carry the mark,
    // the row built last wins.
    if (info.ispriority)
        NetworkManager::getInstance()->priorityName = info.name;

    row->addLayout(lines);
    row->addStretch();
    auto* use = new QLabel(body);
    use->setObjectName(QStringLiteral("labuse"));
    use->setFixedSize(60, 60);
    use->setStyleSheet(QLatin1String(kCardWhiteLabel));
    use->setPixmap(QPixmap(QStringLiteral("./images/error.png")).scaled(60, 60, Qt::KeepAspectRatio));
    // The error picture stands for a card that is switched off.
    use->setVisible(!info.use);
    row->addWidget(use);

    auto* edit = new QPushButton(body);
    edit->setObjectName(QStringLiteral("btnModify"));
    edit->setIcon(QIcon(QStringLiteral("./images/modify.png")));
    edit->setFixedSize(60, 60);
    edit->setIconSize(QSize(40, 40));
    edit->setStyleSheet(QLatin1String(kToolButton));
    row->addWidget(edit);  // laid out at the row's end; left at the corner it would cover the name
    // Queued, so that the button finishes handling its release before the slot opens a modal
    // dialog with an event loop of its own.
    connect(edit, &QPushButton::released, this, &Network_CardItem::slotChgCardInfo, Qt::QueuedConnection);
}

// Refreshes what can change on a card: addresses, description, use and mark. The name, hardware
// address and wifi picture stay as built, so newinfo must belong to the same card. The labels are
// used without a null check, which holds as long as the constructor creates every one under these
// names.
void Network_CardItem::reload_information(stu_netinfo newinfo)
{
    info = newinfo;
    findChild<QLabel*>(QStringLiteral("labip"))->setText(info.address);
    findChild<QLabel*>(QStringLiteral("labmask"))->setText(info.netmask);
    findChild<QLabel*>(QStringLiteral("labroute"))->setText(info.gateway);
    findChild<QLabel*>(QStringLiteral("labtip"))->setText(info.describe);
    findChild<QLabel*>(QStringLiteral("labuse"))->setVisible(!info.use);
    findChild<QLabel*>(QStringLiteral("labpriority"))->setText(info.ispriority ? priorityText() : QString());
}

void Network_CardItem::chgHardWare(bool up)
{
    // Replaces the row's own sheet only; the body has its own with border:none, so the colour does
    // not spread to the labels.
    setStyleSheet(rowStyle(up ? QStringLiteral("green") : QStringLiteral("red")));
}

void Network_CardItem::updateSpeed(const QString& text)
{
    labSpeed->setText(text);
}

void Network_CardItem::slotChgCardInfo()
{
    // The editor works on a copy of info, so Cancel has nothing to undo here.
    auto* dia = new Network_CardItem_SetDia(info, gpNetDialog);
    // A window of its own: placed in screen coordinates, over the middle of the network dialog.
    if (gpNetDialog)
        dia->move(gpNetDialog->mapToGlobal(
            QPoint((gpNetDialog->width() - dia->width()) / 2, (gpNetDialog->height() - dia->height()) / 2)));
    const int result = dia->exec();
    // The number pad can still be open when the editor ends, so it is closed after Cancel as well
    // as after acceptance, and the shared pointer is cleared with it.
    if (gpNumPad) {
        gpNumPad->close();
        gpNumPad = nullptr;
    }
    if (result == QDialog::Accepted) {
        // The values are read from the editor's widgets, which are hidden by now but still exist;
        // this has to come before deleteLater.
        info = dia->getNetINfo();
        if (info.ispriority)
            NetworkManager::getInstance()->priorityName = info.name;
        // Sent 100 ms later, once this slot has returned. The timer is tied to the row: if the row
        // is deleted first, the signal is not sent.
        QTimer::singleShot(100, this, &Network_CardItem::sigUpdateAll);
        if (MApplication::_instance)
            MApplication::_instance->manualStopTscTimeup();
    }
    dia->deleteLater();
}

// ---------------------------------------------------------------- the card editor

Network_CardItem_SetDia::Network_CardItem_SetDia(stu_netinfo card, QWidget* parent)
    : CComp_DialogFrame(QStringLiteral("Net_Card Setting"), parent)
    , info(card)
{
    // A wifi card needs 300 px more for its use, hot spot and password lines.
    setFixedSize(800, info.iswifi ? 800 : 500);
    auto* cancel = new QPushButton(lan(124), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setFixedSize(100, 50);
    // 32 px, smaller where the language's word does not fit the button.
    QFont font = cancel->font();
    font.setPixelSize(32);
    // The room is the 100 x 50 button less 2 px on each side.
    const int px = fittedFont(font, cancel->text(), QSize(96, 46)).pixelSize();
    cancel->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:%1px;color:white;background-color:#E91E63;").arg(px));
    // Reacts to the press, not the release, and leaves without reading or checking any field.
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    addTitleWgt(cancel);

    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(20, 50, 20, 50);
    v->setSpacing(10);
    // Both helpers make children of content and name them; that name is how getNetINfo finds the
    // field again.
    auto newCombo = [this](const QString& objectName, const QStringList& items) {
        auto* box = new QComboBox(content);
        box->setObjectName(objectName);
        box->addItems(items);
        box->setMinimumWidth(300);
        CComp_DialogFrame::setStyleCombobox(box, new QStyledItemDelegate(box));
        return box;
    };
    auto newEdit = [this](const QString& objectName, const QString& text) {
        auto* e = new Edit(Edit::EditUseCharPad | Edit::EditPadInNetDialog, content, 1);
        e->setObjectName(objectName);
        e->setMaximumWidth(300);
        if (!text.isEmpty())
            e->setText(text);
        return e;
    };

    if (info.iswifi) {
        // Asked for once per opening; the list does not change while the editor is up.
        const QStringList found = NetworkManager::getInstance()->getHotPoints(info.name);
        auto* useRow = new QHBoxLayout();
        useRow->addWidget(cardLabel(lan(613), QString(), content));
        auto* use = newCombo(QStringLiteral("QComboBox_pComUse"), {lan(250), lan(251)});
        // Index 0 means in use. getNetINfo reads the index by the same rule, so the order of the
        // two items matters.
        use->setCurrentIndex(info.use ? 0 : 1);
        useRow->addWidget(use);
        useRow->addStretch();
        v->addLayout(useRow);

        auto* hotRow = new QHBoxLayout();
        hotRow->addWidget(cardLabel(lan(797), QString(), content));
        auto* hotEdit = newEdit(QStringLiteral("Edit_editHotName"), info.hotname);
        hotRow->addWidget(hotEdit);
        QStringList items = found;
        // The saved hot spot may not be among those found. It is added then, because
        // setCurrentText on a list that is not editable selects nothing without a matching item.
        if (!info.hotname.isEmpty() && !items.contains(info.hotname))
            items << info.hotname;
        auto* hot = newCombo(QStringLiteral("QComboBox_pLabHotName"), items);
        if (!info.hotname.isEmpty())
            hot->setCurrentText(info.hotname);
        // Connected only after the list is filled and preset, so opening the editor does not
        // overwrite the name field. The field, not the list, is what getNetINfo reads: a choice is
        // copied into it, and a name that is not listed can be typed.
        connect(hot, &QComboBox::currentTextChanged, hotEdit, &QLineEdit::setText);
        hotRow->addWidget(hot);
        hotRow->addStretch();
        v->addLayout(hotRow);

        auto* pwRow = new QHBoxLayout();
        pwRow->addWidget(cardLabel(lan(669), QString(), content));
        pwRow->addWidget(newEdit(QStringLiteral("Edit_editPasswd"), info.passwd));
        pwRow->addStretch();
        v->addLayout(pwRow);
    }

    auto* modeRow = new QHBoxLayout();
    auto* modeLabel = cardLabel(lan(610), QString(), content);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modeRow->addWidget(modeLabel);
    auto* mode = newCombo(QStringLiteral("QComboBox_pComTool"), {lan(608), lan(609)});
    // Index 1 is DHCP, index 0 a fixed address; getNetINfo relies on the same order.
    mode->setCurrentIndex(info.isdhcp ? 1 : 0);
    modeRow->addWidget(mode);
    auto* metric = new QCheckBox(lan(796), content);
    metric->setObjectName(QStringLiteral("RouteMetric"));
    metric->setStyleSheet(QStringLiteral("QCheckBox{color:white;font-size:22px;}"));
    metric->setChecked(info.ispriority);
    modeRow->addWidget(metric);
    modeRow->addStretch();
    v->addLayout(modeRow);

    // One line per address field. The object names are repeated in getNetINfo, so a renamed field
    // would silently keep its old value there.
    const struct {
        const char* objectName;
        QString title;
        QString value;
    } addresses[] = {
        {"IPAddressEdite_IP", QStringLiteral("IP :"), info.address},
        {"IPAddressEdite_Mask", lan(330), info.netmask},
        {"IPAddressEdite_Route", lan(611), info.gateway},
        {"IPAddressEdite_DNS", lan(612), info.dns},
    };
    for (const auto& a : addresses) {
        auto* ip = new EditIP(a.title, 1, content);
        ip->setObjectName(QLatin1String(a.objectName));
        ip->setFixedWidth(550);
        ip->setAddress(a.value);
        // Done after the title and the field's fixed width are set, as the fit depends on both.
        fitEditIPTitle(ip);
        v->addWidget(ip);
    }
    v->addStretch();

    // Still a dialog window: it has the network settings dialog as parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    setDefaultWgt(this, QStringLiteral("QDialog{background-color:rgb(110,110,110);border: 1px solid #BDBDBD;}"));
}

// Copies the fields into the editor's own info and returns it. Lookups that find nothing keep the
// old value: a wired card has no use, hot spot or password widgets. What has no field, such as the
// card's name, also passes through unchanged. The call may be repeated; acceptDialog makes it on
// each attempt and the row once more afterwards.
stu_netinfo Network_CardItem_SetDia::getNetINfo()
{
    if (auto* mode = findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool")))
        info.isdhcp = mode->currentIndex() == 1;
    if (auto* ip = findChild<EditIP*>(QStringLiteral("IPAddressEdite_IP")))
        info.address = ip->getAddress();
    // Address and mask are taken as getAddress gives them; only gateway and DNS server can mean
    // "none" and go through optionalAddress.
    if (auto* ip = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Mask")))
        info.netmask = ip->getAddress();
    if (auto* ip = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Route")))
        info.gateway = optionalAddress(ip);
    if (auto* ip = findChild<EditIP*>(QStringLiteral("IPAddressEdite_DNS")))
        info.dns = optionalAddress(ip);
    if (auto* use = findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse")))
        info.use = use->currentIndex() == 0;
    if (auto* e = findChild<Edit*>(QStringLiteral("Edit_editHotName")))
        info.hotname = e->text();
    if (auto* e = findChild<Edit*>(QStringLiteral("Edit_editPasswd")))
        info.passwd = e->text();
    if (auto* metric = findChild<QCheckBox*>(QStringLiteral("RouteMetric")))
        info.ispriority = metric->isChecked();
    return info;
}

namespace {

// The 32-bit value of a dotted IPv4 address; false in ok for anything else.
quint32 ipv4(const QString& text, bool* ok)
{
    const QHostAddress a(text);
    *ok = a.protocol() == QAbstractSocket::IPv4Protocol && !text.trimmed().isEmpty();
    return *ok ? a.toIPv4Address() : 0;
}

bool loopbackOrMulticast(quint32 v)
{
    // The first test matches 127.x.x.x. The second takes the top four bits: 224 is 0xE0, so it
    // holds for every first octet from 224 to 255, which is more than the multicast range.
    return (v >> 24) == 127 || (v >> 28) >= 0xE;
}

}  // namespace

// Gives the text for the first reason found, in the order address, gateway, DNS server, or an
// empty string when there is none. It depends on the card passed in and the current language
// alone, not on the widgets.
QString Network_CardItem_SetDia::refusal(const stu_netinfo& card)
{
    using namespace cardaddressrows;
    // With DHCP the typed addresses are not judged, nor on a wifi card that is switched off. A
    // wired card with a fixed address is judged whatever its use flag says.
    if (card.isdhcp || (card.iswifi && !card.use))
        return {};
    bool ok = false;
    const quint32 own = ipv4(card.address, &ok);
    bool maskOk = false;
    const quint32 mask = ipv4(card.netmask, &maskOk);
    if (ok) {
        // A /31 or /32 has no network and broadcast addresses of its own.
        const quint32 host = own & ~mask;
        const bool wholeSubnet = maskOk && mask != 0 && (~mask) > 1;
        if (loopbackOrMulticast(own) || (wholeSubnet && (host == 0 || host == ~mask)))
            return lan(kRowAddressCannotWork).arg(card.address);
    }
    const quint32 gateway = ipv4(card.gateway, &ok);
    // 0 means no gateway and passes. Testing it first also matters when the card's address did not
    // parse: own is 0 then, and the two would count as equal.
    if (ok && gateway != 0 && (gateway == own || loopbackOrMulticast(gateway)))
        return lan(kRowGatewayCannotWork).arg(card.gateway);
    const quint32 dns = ipv4(card.dns, &ok);
    if (ok && (dns >> 28) >= 0xE && dns != 0xFFFFFFFF)
        return lan(kRowDnsCannotWork).arg(card.dns);
    return {};
}

void Network_CardItem_SetDia::acceptDialog()
{
    const QString why = refusal(getNetINfo());
    if (why.isEmpty()) {
        // Reached only without a reason to refuse; on a refusal the base class is not called, so
        // the editor stays open with everything typed still in its fields.
        CComp_DialogFrame::acceptDialog();
        return;
    }
    qInfo().noquote() << "card editor:" << why;
    tellBox(why);  // over this editor, which stays above every other window
}
