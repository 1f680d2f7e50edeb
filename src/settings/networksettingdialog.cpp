/*
 * Runs the network settings dialog around three separate flows. Card rows are built once from
 * NetworkManager and their edits go back to it through slotUpdateAll. Client settings travel from
 * the configuration file into config, from there into the widgets, and back through slotUpdateQRN,
 * which also restarts the services. A ping child process is started by button and its output
 * polled into a floating panel. The dialog object is reused between openings, so showEvent and
 * hideEvent switch its timers, the speed measurement and the ping on and off, while the
 * constructor and destructor do so only for the object's whole life.
 */
#include "settings/networksettingdialog.h"

#include "core/globals.h"
#include "core/savefailurerows.h"
#include "mainwin/leftchange.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "platform/sys/asyncchild.h"
#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"
#include "settings/network_carditem.h"
#include "settings/networkmanager.h"
#include "widgets/c_type_com.h"
#include "widgets/edit.h"
#include "widgets/editip.h"
#include "widgets/textshowwidget.h"
#include "widgets/standingbox.h"

#include <QCheckBox>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

NetworkSettingDialog* gpNetDialog = nullptr;

namespace {
const char* kWhiteLabel = "QLabel{outline:0px;border:none;font-size:20px;color:white;}";
const char* kCheckBox = "QCheckBox{color:white;font-size:22px;}";
}

NetworkSettingDialog::NetworkSettingDialog(QWidget* parent)
    : CComp_DialogFrame(gaLanStr[328][gLan], parent)
{
    // On a screen smaller than the dialog (1024 x 768) it fills the screen: its OK and Cancel in
    // the title bar stay in reach, and the card list gives up width to the switches beside it (its
    // rows then scroll sideways).
    const bool small = gShowW < 1280 || gShowH < 960;
    // On a 1024 x 768 screen this gives 1024 x 768 at (0, 0); on 1920 x 1080 it gives 1280 x 960
    // at (320, 60).
    const int w = std::min(1280, gShowW), h = std::min(960, gShowH);
    if (small)  // the frame's least size is taller than such a screen: its foot would be cut off
        setMinimumSize(std::min(minimumWidth(), w), std::min(minimumHeight(), h));
    setGeometry(gShowW / 2 - w / 2, gShowH / 2 - h / 2, w, h);
    auto* cancel = new QPushButton(gaLanStr[792][gLan], this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // 100 x 50 holds "取消" in its 32 px; longer words of other languages widen the button.
    QFont cancelFont = cancel->font();
    // The metrics need the same 32 px as the style sheet below; measured in the button's default
    // font, a long word would be cut off.
    cancelFont.setPixelSize(32);
    cancel->setFixedSize(std::max(100, QFontMetrics(cancelFont).horizontalAdvance(cancel->text()) + 24), 50);
    cancel->setStyleSheet(QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;"));
    // Reacts to the press itself, not the release. reject() ends exec() with 0, so
    // openNetworkSettingDialog leaves the client settings unsaved.
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    addTitleWgt(cancel);

    auto* columns = new QHBoxLayout(content);
    columns->setSpacing(small ? 20 : 100);
    columns->setContentsMargins(8, 20, 8, 0);

    // The card rows.
    NetworkManager* nm = NetworkManager::getInstance();
    // The manager is initialised before readNetInfo() is asked for the cards. This is the only
    // place where rows are created, so a card that turns up later gets no row in this dialog
    // object.
    nm->initnetcard(false);
    nm->NDSpeed_Touch(true, 500);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("cardScroll"));
    scroll->setMinimumWidth(small ? 420 : 700);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(small ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(C_Type_COM::getSlider());
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(10);
    int height = 0;
    // A QMap iterates in key order, so the rows stand sorted by card key, not in the order the
    // cards were found.
    const QMap<QString, stu_netinfo> cards = nm->readNetInfo();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        auto* row = new Network_CardItem(it.value(), list);
        // Queued, because slotUpdateAll reloads every row, the sender included: the slot runs from
        // the event loop after the row's own handler has returned.
        connect(row, &Network_CardItem::sigUpdateAll, this, &NetworkSettingDialog::slotUpdateAll, Qt::QueuedConnection);
        rows->addWidget(row);
        // Adds up the room by hand, one spacing of 10 plus the row's least height: three rows of
        // 60 would give 210.
        height += 10 + row->minimumHeight();
        cardItems.insert(it.key(), row);
    }
    rows->addStretch();
    // The scroll area does not resize its widget, so the list needs this explicit size for its
    // rows to be visible and scrollable. Without cards the height is 0.
    list->setFixedSize(800, height);
    scroll->setWidget(list);
    columns->addWidget(scroll);

    stateTimer = new QTimer(this);
    stateTimer->setInterval(1000);
    connect(stateTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_ChKState);
    stateTimer->start();
    // Has to run before the widgets below are made, since they take their first values from
    // config. When the file cannot be read, config keeps its defaults: all three switches off,
    // name and address empty.
    ininconfig();

    // The client settings.
    auto* client = new QVBoxLayout();
    client->setSpacing(10);
    auto* stateRow = new QHBoxLayout();
    lab_showstate = new QLabel(content);
    lab_showstate->setObjectName(QStringLiteral("lab_showstate"));
    lab_showstate->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:20px;color:#d8eef7;}"));
    stateRow->addWidget(lab_showstate);
    btnRefresh = new QPushButton(content);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setIcon(QIcon(QStringLiteral("./images/Rotate.png")));
    btnRefresh->setFixedSize(100, 50);
    btnRefresh->setIconSize(QSize(60, 40));
    btnRefresh->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
        "QPushButton:pressed{color:#ffffff;background:#f1c232;}"));
    connect(btnRefresh, &QPushButton::clicked, this, &NetworkSettingDialog::slotUpdateQRN);
    stateRow->addWidget(btnRefresh);
    client->addLayout(stateRow);

    chkApiFunc = new QCheckBox(gaLanStr[794][gLan], content);
    chkApiFunc->setChecked(config.workapifunc);
    chkNetFunc = new QCheckBox(gaLanStr[598][gLan], content);
    chkNetFunc->setChecked(config.worknetfunc);
    chkVideo = new QCheckBox(gaLanStr[599][gLan], content);
    chkVideo->setChecked(config.workvideo);
    for (QCheckBox* box : {chkApiFunc, chkNetFunc, chkVideo}) {
        box->setStyleSheet(QLatin1String(kCheckBox));
        client->addWidget(box);
    }

    auto* nameLabel = new QLabel(gaLanStr[600][gLan], content);
    nameLabel->setStyleSheet(QLatin1String(kWhiteLabel));
    client->addWidget(nameLabel);
    editDeviceName = new Edit(Edit::EditUseCharPad | Edit::EditPadInNetDialog, content, 1);
    editDeviceName->setObjectName(QStringLiteral("editDeviceName"));
    editDeviceName->setMaximumWidth(200);
    editDeviceName->setText(config.devicename);
    client->addWidget(editDeviceName);
    client->addStretch();

    editServer = new EditIP(gaLanStr[602][gLan], 0, content);
    editServer->setObjectName(QStringLiteral("editServer"));
    editServer->setAddress(config.serveraddr);
    fitEditIPTitle(editServer);
    client->addWidget(editServer);

    auto* pingRow = new QHBoxLayout();
    btnPing = new QPushButton(QStringLiteral("Ping"), content);
    btnPing->setObjectName(QStringLiteral("btnPing"));
    btnPing->setFixedSize(150, 50);
    btnPing->setStyleSheet(QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#00838f;"));
    pingRow->addWidget(btnPing);
    editPingAddr = new Edit(Edit::EditUseCharPad | Edit::EditPadInNetDialog, content, 1);
    editPingAddr->setObjectName(QStringLiteral("editPingAddr"));
    editPingAddr->setFixedSize(400, 50);
    // Set by hand because setAddress() above ran before textchange was connected to this field;
    // later edits of the server address arrive through that connection.
    editPingAddr->setText(config.serveraddr);
    pingRow->addWidget(editPingAddr);
    client->addLayout(pingRow);
    client->addStretch();
    columns->addLayout(client);
    columns->addStretch();

    linkTimer = new QTimer(this);
    linkTimer->setInterval(1000);
    connect(linkTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_QRNState);
    linkTimer->start();
    // A child of the dialog outside any layout, so it can float over the other widgets;
    // slotStartPing places it.
    pingPanel = new TextShowWidget(this);
    pingPanel->hide();
    pingProcess = new AsyncChild(this);
    // Not started here: slotStartPing starts it with its interval once a ping is running.
    pingTimer = new QTimer(this);

    // One way only: editing the server address replaces the ping target, while a target typed here
    // leaves the server address alone.
    connect(editServer, &EditIP::textchange, editPingAddr, [this](const QString& address) { editPingAddr->setText(address); });
    connect(pingTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotPingOutput);
    connect(pingPanel, &TextShowWidget::sigHideWidget, this, &NetworkSettingDialog::slotStopPing);
    connect(btnPing, &QPushButton::clicked, this, &NetworkSettingDialog::slotStartPing);

    // Replaces the whole set of window flags. Created without a parent, the dialog is still a
    // top-level window.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setDefaultWgt(this);
}

NetworkSettingDialog::~NetworkSettingDialog()
{
    // The timers and the process are children and are deleted only after this body, so they are
    // silenced first. The speed measurement belongs to the manager singleton, which outlives the
    // dialog and has to be told separately.
    stateTimer->stop();
    linkTimer->stop();
    pingProcess->close();
    NetworkManager::getInstance()->NDSpeed_Touch(false, 500);
}

// Copies a key into config only when it is present with the expected JSON type; otherwise that
// field keeps its value and the result is still true. A devicename stored as the number 5 is
// passed over, for example. Only config changes, the widgets are not touched.
bool NetworkSettingDialog::ininconfig()
{
    QJsonObject obj;
    if (NetServiceConfig::readObject(&obj) != NetServiceConfig::Parsed)
        return false;
    const QJsonValue name = obj.value(QStringLiteral("devicename"));
    if (name.isString())
        config.devicename = name.toString();
    const QJsonValue server = obj.value(QStringLiteral("serveraddr"));
    if (server.isString())
        config.serveraddr = server.toString();
    // Accepts real JSON booleans only: a 1 or "true" in the file leaves the switch as it was.
    auto flag = [&obj](const char* key, bool* field) {
        const QJsonValue v = obj.value(QLatin1String(key));
        if (v.isBool())
            *field = v.toBool();
    };
    flag("device_workapifunc", &config.workapifunc);
    flag("device_worknetfunc", &config.worknetfunc);
    flag("device_workvideo", &config.workvideo);
    return true;
}

// Serves both the refresh button, with the dialog staying open, and a confirmed dialog, after
// exec() has returned. Widgets go into config first, then config into the file and the services,
// so both get the same values.
void NetworkSettingDialog::slotUpdateQRN()
{
    config.workapifunc = chkApiFunc->isChecked();
    config.worknetfunc = chkNetFunc->isChecked();
    config.workvideo = chkVideo->isChecked();
    config.devicename = editDeviceName->text();
    config.serveraddr = editServer->getAddress();

    // Starts from the file's present content, so that keys this dialog does not know survive the
    // rewrite.
    QJsonObject obj;
    NetServiceConfig::readObject(&obj);  // an unreadable or unparsable file starts empty
    obj.insert(QStringLiteral("device_workapifunc"), config.workapifunc);
    obj.insert(QStringLiteral("device_worknetfunc"), config.worknetfunc);
    obj.insert(QStringLiteral("device_workvideo"), config.workvideo);
    obj.insert(QStringLiteral("devicename"), config.devicename);
    obj.insert(QStringLiteral("serveraddr"), config.serveraddr);
    // Written on every save, as a string and not a number, replacing what the file held. The two
    // directories below are filled in only when missing, so a path set in the file is kept.
    obj.insert(QStringLiteral("serverport"), QStringLiteral("10432"));
    if (!obj.contains(QStringLiteral("videoapp_dir")))
        obj.insert(QStringLiteral("videoapp_dir"), QStringLiteral("/root/bin-ZAV/cnt_net/"));
    if (!obj.contains(QStringLiteral("workspace")))
        obj.insert(QStringLiteral("workspace"), QStringLiteral("/root/bin-ZAV/cnt_net/workspace/"));
    NetServiceConfig::writeObject(obj);

    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    // The order is net, video, API, unlike the order on the screen. All three are bool, so a swap
    // would compile without a word. The switches are handed over before initStart().
    net->setWorkTask(config.worknetfunc, config.workvideo, config.workapifunc);
    net->initStart();
}

// Gathers all rows, not just the one that sent the signal, because the wired and wifi lists are
// written whole: a row left out would be missing from the saved list.
void NetworkSettingDialog::slotUpdateAll()
{
    NetworkManager* nm = NetworkManager::getInstance();
    QJsonArray wired, wifi;
    for (auto it = cardItems.cbegin(); it != cardItems.cend(); ++it) {
        // cardItems stores plain QWidget pointers, but the constructor inserts only
        // Network_CardItem rows, which is what makes this cast valid.
        const stu_netinfo& card = static_cast<Network_CardItem*>(it.value())->info;
        (card.iswifi ? wifi : wired).append(nm->stu2json(card));
    }
    // Both lists as one change; a failed one applies nothing and keeps the edits on the screen.
    QString why;
    // Stands before the write: a false result ends the save with the lists unwritten and the edits
    // still in the rows.
    if (!settleLeftChange(QStringLiteral("network")))
        return;
    if (!NetworkManager::writeCardLists(wired, wifi, &why)) {
        qCritical().noquote() << "Network settings not applied, the card lists are as they were:" << why;
        tellBox(gaLanStr[SaveFailureRow::kNetworkNotSaved][gLan]);
        return;
    }
    // After the write the cards are read again and each row is reloaded, so the screen shows what
    // the manager reports and not what was typed. A card no longer reported keeps its row
    // unchanged.
    nm->initnetcard(true);
    const QMap<QString, stu_netinfo> cards = nm->readNetInfo();
    for (auto it = cardItems.cbegin(); it != cardItems.cend(); ++it) {
        if (cards.contains(it.key()))
            static_cast<Network_CardItem*>(it.value())->reload_information(cards.value(it.key()));
    }
}

void NetworkSettingDialog::slotTimeout_ChKState()
{
    // The constructor already starts the timers, so ticks can arrive before the dialog is first
    // shown; they do nothing.
    if (isHidden())
        return;
    // Works on a copy, so the iterators stay valid if the manager's map changes meanwhile.
    const QMap<QString, stu_speedinfo> speeds = NetworkManager::getInstance()->speedMap;
    for (auto it = speeds.cbegin(); it != speeds.cend(); ++it) {
        // value() gives null for a card without a row, such as one that appeared after the dialog
        // was built; it is skipped.
        auto* row = static_cast<Network_CardItem*>(cardItems.value(it.key()));
        if (!row)
            continue;
        row->chgHardWare(it.value().isactive);
        row->updateSpeed(it.value().speed);
    }
}

// The text rows do not follow the order of the states: -1 takes 605 but -2 takes 603. Every value
// outside -1 to -4, 0 and positive ones included, falls to 607.
QString NetworkSettingDialog::linkStateText(int state)
{
    int row = 607;
    switch (state) {
    case -1: row = 605; break;
    case -2: row = 603; break;
    case -3: row = 604; break;
    case -4: row = 606; break;
    default: break;
    }
    return gaLanStr[row][gLan];
}

void NetworkSettingDialog::slotTimeout_QRNState()
{
    if (isHidden())
        return;
    lab_showstate->setText(linkStateText(DRQ_NETMN::getInstance()->isAllowSnd_2_VW()));
}

void NetworkSettingDialog::slotStartPing()
{
    // The button lies inside content but the panel is a child of the dialog, so the position is
    // mapped to the dialog first. A button at (600, 700) with height 50 puts the panel at (600,
    // 820).
    pingPanel->move(btnPing->mapTo(this, QPoint(0, 0)) + QPoint(0, btnPing->height() + 70));
    pingPanel->show();
    pingPanel->raise();
    pingPanel->textBrowser->clear();
    // Ends a ping still running from an earlier click, so the one process object can be started
    // again.
    pingProcess->close();
    qInfo() << "start ping";
    // The typed target is ping's one argument; an empty one or one that reads as an option is
    // not started (the panel stays empty).
    const QString target = editPingAddr->text().trimmed();
    if (target.isEmpty() || target.startsWith(QLatin1Char('-')))
        return;
    if (!CommandRunner::instance().startAsync(pingProcess, QStringLiteral("ping"), {target}))
        return;
    // Ping runs on after this slot returns. The timer looks for new output every 100 ms until the
    // panel or the dialog is hidden.
    pingTimer->start(100);
    qInfo() << "ping finish";
}

void NetworkSettingDialog::slotPingOutput()
{
    if (pingProcess->bytesAvailable() <= 0)
        return;
    QByteArray out = pingProcess->readAll();
    // Keeps only the bytes before the first NUL.
    const int nul = out.indexOf('\0');
    if (nul >= 0)
        out.truncate(nul);
    QString text = QString::fromLocal8Bit(out);
    // Drops the last character, normally the newline that ends ping's output: append() opens a new
    // paragraph by itself, and the newline would add an empty line.
    text.chop(1);
    pingPanel->textBrowser->append(text);
}

// Called when the panel reports that it was hidden; without it ping would go on with nobody
// reading its output.
void NetworkSettingDialog::slotStopPing()
{
    pingProcess->close();
    pingTimer->stop();
    pingPanel->textBrowser->clear();
}

// Needed from the second opening on, because hideEvent stopped everything. On the first opening
// start() merely restarts timers that are already running.
void NetworkSettingDialog::showEvent(QShowEvent* e)
{
    CComp_DialogFrame::showEvent(e);
    stateTimer->start(1000);
    linkTimer->start(1000);
    NetworkManager::getInstance()->NDSpeed_Touch(true, 500);
}

// Hiding does not destroy the dialog, so whatever must not go on in the background is stopped
// here. The panel is hidden too, so the next opening begins without it.
void NetworkSettingDialog::hideEvent(QHideEvent* e)
{
    CComp_DialogFrame::hideEvent(e);
    stateTimer->stop();
    linkTimer->stop();
    pingProcess->close();
    pingTimer->stop();
    pingPanel->hide();
    NetworkManager::getInstance()->NDSpeed_Touch(false, 500);
}

int openNetworkSettingDialog()
{
    if (!gpNetDialog)
        gpNetDialog = new NetworkSettingDialog(nullptr);
    const int result = gpNetDialog->exec();
    // 1 is QDialog::Accepted. The dialog is only hidden at this point, so its widgets still hold
    // the entered values for slotUpdateQRN to read.
    if (result == 1)
        gpNetDialog->slotUpdateQRN();
    if (MApplication::_instance)
        MApplication::_instance->manualStopTscTimeup();
    return result;
}
