#pragma once
// The network card manager: the appliance's live network cards as the netplan card lists
// describe them, the network configuration script that applies the lists, the receive-speed
// sampler of the network settings dialog, the wifi scan of the card editor and the priority card.
//
// The card lists "/etc/netplan/netplan_prejson.txt" (wired) and "/etc/netplan/wifi_prejson.txt"
// (wifi) hold {"netcard_info": [card, ...]}; this system and the script both rewrite them whole.
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class AsyncChild;

// One network card of the card lists.
struct stu_netinfo {
    bool isdhcp = false;
    bool iswifi = false;
    bool ispriority = false;
    QString name;
    QString address;
    QString netmask;
    QString gateway;
    QString mac;
    QString dns;
    QString status;
    QString describe;
    bool use = true;
    QString hotname;
    QString passwd;
};
Q_DECLARE_METATYPE(stu_netinfo)

// One interface's receive-speed state.
struct stu_speedinfo {
    bool isactive = false;
    quint64 lastbytes = 0;
    quint64 curbytes = 0;
    QString speed = QStringLiteral("0 kb/s");
};

class NetworkManager : public QObject {
    Q_OBJECT
public:
    static NetworkManager* getInstance();
    static NetworkManager* instance;

    static const QString kWiredList;   // "/etc/netplan/netplan_prejson.txt"
    static const QString kWifiList;    // "/etc/netplan/wifi_prejson.txt"
    static const QString kReport;      // "/etc/network/pyreport.txt"
    static const QString kScriptCommand;  // "python3 ./cnt_net/kvomv20_upnetcard.py"

    // (Re)loads cardList, running the script first (behind the wait spinner) when the wired
    // list is missing or force is set; true when at least one wired card was kept.
    bool initnetcard(bool force);
    QMap<QString, stu_netinfo> readNetInfo() const;
    void run_upnetcard();
    void NDSpeed_Touch(bool on, int ms);
    // Resets the wifi interface and scans it, behind the wait spinner. A name that is not an
    // interface name runs nothing and gives an empty list.
    QStringList getHotPoints(const QString& iface);
    void run_wireless();

    static stu_netinfo json2stu(const QJsonObject& card);
    QJsonObject stu2json(const stu_netinfo& card) const;

    QMap<QString, QString> NetInfoChk() const;
    static bool isWifi(const QString& name);
    static bool getProcessAlive(const QString& name);
    static bool chkIPformat(const QString& text);

    // 1 to 15 letters, digits, ".", "-" or "_", not starting with "-": the only names that
    // reach a command line.
    static bool validInterfaceName(const QString& name);
    // Replaces a card list (an absolute system path) by {"netcard_info": cards} through a
    // temporary file renamed over it; false (logged) when it cannot be written.
    static bool writeCardList(const QString& absolutePath, const QJsonArray& cards);
    // Replaces both card lists as one change (the journal "network"): both take the new cards or
    // both keep what they held. False (and *why) when the lists are as they were.
    static bool writeCardLists(const QJsonArray& wired, const QJsonArray& wifi, QString* why = nullptr);
    // The live interfaces of /proc/net/dev, "lo" left out, in file order.
    static QStringList liveInterfaces();

    QJsonArray cardList;
    QTimer speedTimer;
    QMap<QString, stu_speedinfo> speedMap;
    int tickCount = 0;
    QString wifiName;
    QStringList hotPoints;
    QString priorityName;

    // How long a tick waits for ifconfig's output (ms); the GUI thread never blocks on it.
    static constexpr int kIfconfigWaitMs = 200;

    // One sampling step on given outputs (what a tick does with what ifconfig printed and, on
    // every fifth tick, the counters file; an empty procNetDev skips the counters).
    void sampleOnce(const QByteArray& ifconfigOut, const QByteArray* procNetDev);

private:
    NetworkManager();
    void onSpeedTick();
    void finishTick(quint64 generation);

    AsyncChild* ifconfigProc_ = nullptr;
    quint64 tickGeneration_ = 0;
    bool tickPending_ = false;
    int pendingTick_ = 0;
};
