/*
 * Keeps in cardList those cards of the two lists that the kernel also reports as interfaces, and
 * converts them between JSON and stu_netinfo. The first getInstance() loads them, and
 * readNetInfo() gives what the last load kept. Speed sampling is a chain: NDSpeed_Touch starts the
 * timer, a tick starts ifconfig, finishTick collects its output and sampleOnce updates speedMap.
 * The wifi scan takes its interface from wifiName and leaves its results in hotPoints, so one scan
 * must end before the next begins. Names are checked before they become part of a shell command or
 * a path.
 */
#include "settings/networkmanager.h"

#include "core/changejournal.h"
#include "core/durablefile.h"
#include "platform/sys/asyncchild.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"
#include "settings/networksettingdialog.h"
#include "widgets/ccomp_diawait.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>

NetworkManager* NetworkManager::instance = nullptr;

const QString NetworkManager::kWiredList = QStringLiteral("/etc/netplan/netplan_prejson.txt");
const QString NetworkManager::kWifiList = QStringLiteral("/etc/netplan/wifi_prejson.txt");
const QString NetworkManager::kReport = QStringLiteral("/etc/network/pyreport.txt");
const QString NetworkManager::kScriptCommand = QStringLiteral("python3 ./cnt_net/kvomv20_upnetcard.py");

namespace {

// A file that cannot be opened and an empty file both give empty bytes; a caller that must tell
// them apart passes opened.
QByteArray readWhole(const QString& absolutePath, bool* opened = nullptr)
{
    QFile f(sysPath(absolutePath));
    const bool ok = f.open(QIODevice::ReadOnly);
    if (opened)
        *opened = ok;
    return ok ? f.readAll() : QByteArray();
}

// The text a process printed, up to the first NUL byte.
QString untilNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLocal8Bit(nul < 0 ? bytes : bytes.left(nul));
}

// The units step by 1024 and the first one that reaches 1 is used: 1023 gives "1023.00b/s", 1536
// gives "1.50kb/s" and 1048576 gives "1.00mb/s".
QString rateText(float rate)
{
    if (rate / 1048576.0f >= 1.0f)
        return QString::number(double(rate / 1048576.0f), 'f', 2) + QStringLiteral("mb/s");
    if (rate / 1024.0f >= 1.0f)
        return QString::number(double(rate / 1024.0f), 'f', 2) + QStringLiteral("kb/s");
    return QString::number(double(rate), 'f', 2) + QStringLiteral("b/s");
}

// Runs job behind the modal wait spinner, over the network settings dialog when it exists.
void behindSpinner(std::function<void()> job)
{
    // Callers use the job's results as soon as this returns, so exec() must not come back before
    // the job has ended.
    CComp_DiaWait wait(std::move(job), gpNetDialog);
    wait.exec();
}

} // namespace

NetworkManager* NetworkManager::getInstance()
{
    if (!instance)
        instance = new NetworkManager();
    return instance;
}

// The load may run the script while instance is still null, so nothing started from here may call
// getInstance(): that would construct a second manager.
NetworkManager::NetworkManager()
{
    qRegisterMetaType<stu_netinfo>("stu_netinfo");
    initnetcard(false);
    connect(&speedTimer, &QTimer::timeout, this, &NetworkManager::onSpeedTick);
}

bool NetworkManager::validInterfaceName(const QString& name)
{
    // Not starting with "-" either: the name would read as an option.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._][A-Za-z0-9._-]{0,14}$"));
    // One leading character plus at most 14 more gives 15, the longest interface name Linux
    // allows. Spaces, quotes, ";" and "/" do not match, which matters because callers paste the
    // name into shell text and into a /sys path.
    return re.match(name).hasMatch();
}

QStringList NetworkManager::liveInterfaces()
{
    const QString text = QString::fromLocal8Bit(readWhole(QStringLiteral("/proc/net/dev")));
    // The whitespace before a name may be the line break of the line above, so a name at the very
    // start of a line is found as well as an indented one. The two heading lines hold no colon and
    // give nothing.
    static const QRegularExpression re(QStringLiteral("\\s+(\\S+):\\s+"));
    QStringList live;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("lo"))
            live << name;
    }
    return live;
}

bool NetworkManager::initnetcard(bool force)
{
    // Without force an existing list is taken as it is and the script does not run. If the script
    // leaves no wired list, the function returns before cardList is touched, so the cards of an
    // earlier load stay.
    if (!QFile::exists(sysPath(kWiredList)) || force) {
        behindSpinner([this] { run_upnetcard(); });
        if (!QFile::exists(sysPath(kWiredList)))
            return false;
    }
    const QByteArray wired = readWhole(kWiredList);
    // Holds the names not yet claimed by a card. Each match removes its name, so a name listed
    // twice is kept once, and a name in both lists keeps its wired entry because that list is read
    // first.
    QStringList live = liveInterfaces();

    cardList = QJsonArray();
    const QJsonArray wiredCards = QJsonDocument::fromJson(wired).object().value(QStringLiteral("netcard_info")).toArray();
    for (const QJsonValue& v : wiredCards) {
        const QString name = v.toObject().value(QStringLiteral("name")).toString();
        if (live.contains(name)) {
            cardList.append(v);
            live.removeAll(name);
        }
    }
    // With no wired card the wifi list is not read at all: cardList stays empty and the report
    // file is deleted.
    if (cardList.isEmpty()) {
        QFile::remove(sysPath(kReport));
        return false;
    }

    QJsonParseError error;
    const QJsonDocument wifi = QJsonDocument::fromJson(readWhole(kWifiList), &error);
    // The wifi list is optional. A missing or empty file is a parse error here, which leaves the
    // wired cards alone and still counts as success.
    if (error.error == QJsonParseError::NoError) {
        const QJsonValue cards = wifi.object().value(QStringLiteral("netcard_info"));
        if (cards.isArray()) {
            for (const QJsonValue& v : cards.toArray()) {
                const QString name = v.toObject().value(QStringLiteral("name")).toString();
                if (live.contains(name)) {
                    cardList.append(v);
                    live.removeAll(name);
                }
            }
        }
    }
    return true;
}

QMap<QString, stu_netinfo> NetworkManager::readNetInfo() const
{
    QMap<QString, stu_netinfo> out;
    for (const QJsonValue& v : cardList) {
        const stu_netinfo card = json2stu(v.toObject());
        // The map is ordered by name, not by list order, and a later card with the same name would
        // replace the earlier one; initnetcard keeps names unique.
        out.insert(card.name, card);
    }
    return out;
}

void NetworkManager::run_upnetcard()
{
    CommandRunner::instance().shell(kScriptCommand, -1);
}

void NetworkManager::NDSpeed_Touch(bool on, int ms)
{
    // While the dialog exists but is hidden this call changes nothing, a stop included;
    // onSpeedTick makes the same test and does no work then.
    if (gpNetDialog && gpNetDialog->isHidden())
        return;
    // Counting from 0 makes the first tick after a start one that reads the byte counters, since 0
    // is a multiple of 5.
    tickCount = 0;
    if (on) {
        speedTimer.setInterval(ms);
        speedTimer.start();
    } else {
        speedTimer.stop();
    }
}

void NetworkManager::onSpeedTick()
{
    if (gpNetDialog && gpNetDialog->isHidden())
        return;
    if (tickPending_)
        finishTick(tickGeneration_);  // the previous tick's ifconfig is overdue: use what it gave
    qInfo() << "start ifconfig";
    // Each tick has its own number, which its callbacks carry. The 200 ms timer of an earlier tick
    // can then not end a later one.
    const quint64 generation = ++tickGeneration_;
    pendingTick_ = tickCount++;
    tickPending_ = true;

    // ifconfig runs as a child of its own; the tick goes on when it has ended or after
    // kIfconfigWaitMs, whichever comes first, so the GUI thread never waits for it.
    if (!ifconfigProc_)
        ifconfigProc_ = new AsyncChild(this);
    // The child object is reused, so the previous tick's connection must go first; otherwise every
    // tick would add one more call for each finish.
    ifconfigProc_->disconnect(this);
    if (!CommandRunner::instance().startAsync(ifconfigProc_, QStringLiteral("ifconfig"), QStringList())) {
        // A failed start still completes the tick, so the byte counters are read on their turn
        // even without ifconfig.
        finishTick(generation);
        return;
    }
    connect(ifconfigProc_, &AsyncChild::finished, this, [this, generation] { finishTick(generation); });
    QTimer::singleShot(kIfconfigWaitMs, this, [this, generation] { finishTick(generation); });
}

void NetworkManager::finishTick(quint64 generation)
{
    // The child's end, the timeout and the next tick can all call this for the same tick. The
    // first call does the work; the others find the tick no longer pending or its number out of
    // date.
    if (!tickPending_ || generation != tickGeneration_)
        return;
    tickPending_ = false;
    QByteArray out;
    if (ifconfigProc_) {
        out = ifconfigProc_->readAll();
        if (ifconfigProc_->isRunning()) {
            // Disconnected before closing, so that ending the child here does not call back into
            // finishTick.
            ifconfigProc_->disconnect(this);
            ifconfigProc_->close();  // killed; a thread of its own waits for its end
        }
    }
    // Ticks 0, 5, 10 and so on read the counters; the ticks between them only look at the
    // interface flags.
    if (pendingTick_ % 5 != 0) {
        sampleOnce(out, nullptr);
        qInfo() << "ifconfig finish";
        return;
    }
    bool opened = false;
    const QByteArray dev = readWhole(QStringLiteral("/proc/net/dev"), &opened);
    sampleOnce(out, opened ? &dev : nullptr);
    if (opened)
        qInfo() << "ifconfig finish";
}

void NetworkManager::sampleOnce(const QByteArray& ifconfigOut, const QByteArray* procNetDev)
{
    // Only blocks whose flags begin with UP,BROADCAST match, so the loopback and interfaces that
    // are down get no record here.
    static const QRegularExpression block(QStringLiteral("^(\\S+):\\s+flags=\\S+<UP,BROADCAST,\\S+>\\s+.*"));
    const QStringList blocks = untilNul(ifconfigOut).split(QStringLiteral("\n\n"));
    for (const QString& b : blocks) {
        const QRegularExpressionMatch m = block.match(b);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        stu_speedinfo rec = speedMap.value(name, stu_speedinfo());
        if (!b.contains(QLatin1String("RUNNING")))
            rec.isactive = false;
        // Inserted even when nothing changed: the counter pass below handles only names that
        // already have a record, so this is what admits an interface to it.
        speedMap.insert(name, rec);
    }
    if (!procNetDev)
        return;

    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+):\\s+(\\d+)\\s+./*"));
    const QStringList lines = QString::fromLocal8Bit(*procNetDev).split(QLatin1Char('\n'));
    for (const QString& l : lines) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        if (name == QLatin1String("lo") || !speedMap.contains(name))
            continue;
        stu_speedinfo& rec = speedMap[name];
        // The first number after the name is the count of received bytes. If it goes from 1000000
        // to 1003840, diff is 3840, the rate is 1536 and the text becomes "1.50kb/s".
        rec.curbytes = m.captured(2).toULongLong();
        const quint64 diff = rec.curbytes - rec.lastbytes;  // wraps when the counter went down
        // 2.5 is the number of seconds that five ticks of 500 ms span; the divisor and the
        // interval given to NDSpeed_Touch must agree.
        const float rate = float(diff) / 2.5f;
        // Active means that bytes arrived since the last counter reading, so a connected but
        // silent interface turns inactive here.
        rec.isactive = rate != 0.0f;
        rec.lastbytes = rec.curbytes;
        rec.speed = rateText(rate);
    }
}

QStringList NetworkManager::getHotPoints(const QString& iface)
{
    // Cleared before the name check, so a refused name does not leave the results of an earlier
    // scan behind.
    hotPoints.clear();
    wifiName = iface;
    if (!validInterfaceName(iface))
        return QStringList();
    // The reset waits for ifconfig and iwconfig: it runs in the spinner's job, before the scan.
    behindSpinner([this, iface] {
        // The mode is set while the interface is down, and it must be up again before run_wireless
        // can scan.
        CommandRunner::instance().shell(
            QStringLiteral("ifconfig %1 down \n iwconfig %1 mode managed \n ifconfig %1 up").arg(iface));
        run_wireless();
    });
    return hotPoints;
}

void NetworkManager::run_wireless()
{
    qInfo() << "start run wireless";
    if (validInterfaceName(wifiName)) {
        const CommandResult r = CommandRunner::instance().run(
            QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("iwlist %1 scan | grep ESSID").arg(wifiName)}, 30000);
        // The match runs to the last quote on the line, so a network name that itself contains a
        // quote stays whole.
        static const QRegularExpression essid(QStringLiteral("\\s+ESSID:\"(.*)\""));
        const QStringList lines = untilNul(r.out + r.err).split(QLatin1Char('\n'));
        for (const QString& l : lines) {
            const QRegularExpressionMatch m = essid.match(l);
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(1);
            // Hidden networks report an empty name and are skipped; several access points with the
            // same name give one entry, in the order first seen.
            if (!name.isEmpty() && !hotPoints.contains(name))
                hotPoints << name;
        }
    }
    qInfo() << "finish run wireless";
}

// A key that is missing or has the wrong type leaves the struct's default, so a wifi card without
// "use" counts as switched on.
stu_netinfo NetworkManager::json2stu(const QJsonObject& card)
{
    stu_netinfo s;
    auto text = [&card](const char* key, QString* field) {
        const QJsonValue v = card.value(QLatin1String(key));
        if (v.isString())
            *field = v.toString();
    };
    auto flag = [&card](const char* key, bool* field) {
        const QJsonValue v = card.value(QLatin1String(key));
        if (v.isBool())
            *field = v.toBool();
    };
    text("mac", &s.mac);
    text("name", &s.name);
    text("address", &s.address);
    text("netmask", &s.netmask);
    text("gateway", &s.gateway);
    text("dns", &s.dns);
    flag("isdhcp", &s.isdhcp);
    text("describe", &s.describe);
    text("status", &s.status);
    flag("iswifi", &s.iswifi);
    flag("ispriority", &s.ispriority);
    const QJsonValue netplan = card.value(QStringLiteral("describe_netplan"));
    // "LAN" with the netplan text "eth" becomes "LAN(eth)". stu2json writes the joined text as
    // "describe" and no "describe_netplan", so reading its output back does not add the suffix
    // again.
    if (netplan.isString())
        s.describe += QStringLiteral("(") + netplan.toString() + QStringLiteral(")");
    // iswifi must already have been read at this point; for a wired card the three wifi keys are
    // ignored even when present.
    if (s.iswifi) {
        flag("use", &s.use);
        text("hotname", &s.hotname);
        text("passwd", &s.passwd);
    }
    return s;
}

QJsonObject NetworkManager::stu2json(const stu_netinfo& card) const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), card.name);
    o.insert(QStringLiteral("dns"), card.dns);
    o.insert(QStringLiteral("gateway"), card.gateway);
    o.insert(QStringLiteral("netmask"), card.netmask);
    o.insert(QStringLiteral("address"), card.address);
    o.insert(QStringLiteral("mac"), card.mac);
    o.insert(QStringLiteral("describe"), card.describe);
    o.insert(QStringLiteral("status"), card.status);
    o.insert(QStringLiteral("isdhcp"), card.isdhcp);
    o.insert(QStringLiteral("iswifi"), card.iswifi);
    // The flag survives only on the card that priorityName names, so flags left on other cards are
    // dropped when they are saved. priorityName must be set before the conversion.
    o.insert(QStringLiteral("ispriority"), card.ispriority && card.name == priorityName);
    if (card.iswifi) {
        o.insert(QStringLiteral("use"), card.use);
        o.insert(QStringLiteral("hotname"), card.hotname);
        o.insert(QStringLiteral("passwd"), card.passwd);
    }
    return o;
}

namespace {
// Both writers use this, so the lists keep the one "netcard_info" form that initnetcard reads.
QByteArray cardListBytes(const QJsonArray& cards)
{
    QJsonObject root;
    root.insert(QStringLiteral("netcard_info"), cards);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
}  // namespace

bool NetworkManager::writeCardList(const QString& absolutePath, const QJsonArray& cards)
{
    QString why;
    if (!writeFileDurably(sysPath(absolutePath), cardListBytes(cards), &why)) {
        qWarning().noquote() << "card list not written:" << absolutePath << why;
        return false;
    }
    return true;
}

bool NetworkManager::writeCardLists(const QJsonArray& wired, const QJsonArray& wifi, QString* why)
{
    // The new lists are staged beside the old ones (the same file system as their names) and
    // renamed into place together; the replaced ones go once both are in.
    ChangeJournal change(QStringLiteral("network"), QString());
    const QList<QPair<QString, QByteArray>> lists{{sysPath(kWiredList), cardListBytes(wired)},
                                                  {sysPath(kWifiList), cardListBytes(wifi)}};
    QStringList staging;
    for (const auto& l : lists)
        staging << l.first + QStringLiteral(".apply.new") << l.first + QStringLiteral(".apply.old");
    // The temporary names are handed to the journal before any of these files is written. If that
    // fails, ok is false and the loop writes nothing.
    bool ok = change.stage(staging, why);
    for (const auto& l : lists) {
        const QString target = l.first, staged = target + QStringLiteral(".apply.new"), old = target + QStringLiteral(".apply.old");
        ok = ok && writeFileDurably(staged, l.second, why);
        if (!ok)
            break;
        // The old list is moved aside before the new one takes its name. A list that does not
        // exist yet has nothing to move or to remove at the end.
        if (QFileInfo::exists(target)) {
            change.rename(target, old);
            change.removeAtEnd(old);
        }
        change.rename(staged, target);
    }
    if (!ok) {
        change.abandon();
    } else if (change.commit(why)) {
        return true;
    }
    qWarning().noquote() << "card lists not written, both stay as they were:" << (why ? *why : QString());
    return false;
}

// Groups interfaces by the first three parts of their IPv4 address, whatever their netmask. Two
// cards with the same three parts share one entry such as "eth0;eth1;", so a value with more than
// one name shows an overlap.
QMap<QString, QString> NetworkManager::NetInfoChk() const
{
    QMap<QString, QString> out;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        if (nif.name() == QLatin1String("lo") || nif.addressEntries().isEmpty())
            continue;
        // Only an interface's first address counts. An IPv6 text such as "fe80::1" does not split
        // into four parts, so the interface is skipped.
        const QStringList parts = nif.addressEntries().first().ip().toString().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        const QString key = parts.mid(0, 3).join(QLatin1Char('.'));
        out[key] += nif.name() + QLatin1Char(';');
    }
    return out;
}

bool NetworkManager::isWifi(const QString& name)
{
    if (name.isEmpty() || !validInterfaceName(name))
        return false;
    // The kernel gives a wireless interface a "wireless" directory under /sys; the name must also
    // be in the live list.
    return liveInterfaces().contains(name)
        && QFileInfo(sysPath(QStringLiteral("/sys/class/net/%1/wireless").arg(name))).isDir();
}

bool NetworkManager::getProcessAlive(const QString& name)
{
    qInfo() << "getProcessAlive";
    bool alive = false;
    if (validInterfaceName(name)) {  // a plain program name; nothing else reaches the shell
        const CommandResult r = CommandRunner::instance().run(
            QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("ps -aux | grep %1").arg(name)}, 30000);
        const QStringList lines = untilNul(r.out + r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& l : lines) {
            // The search finds itself: the grep process, and a bash line showing the command,
            // contain "grep" as a word of their own and are skipped. In other lines the name may
            // stand anywhere, arguments included.
            if (!l.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("grep"))) {
                alive = true;
                break;
            }
        }
    }
    qInfo() << "end" << "getProcessAlive";
    return alive;
}

bool NetworkManager::chkIPformat(const QString& text)
{
    if (text.isEmpty())
        return false;
    QHostAddress a;
    // IPv6 text passes as well as IPv4, so a caller that needs four dotted parts must check that
    // itself.
    return a.setAddress(text);
}
