#include "core/keptpolarity.h"

#include "core/controlport.h"
#include "core/durablefile.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace keptpolarity {

const char kFile[] = "outpolarity.json";

namespace {

const QString kInverted = QStringLiteral("inverted");
const QString kAlarmSilent = QStringLiteral("alarmSilent");
const QString kOut3Follows = QStringLiteral("out3Follows");

bool same(const boardout::Polarity& a, const boardout::Polarity& b)
{
    return a.inverted == b.inverted && a.alarmSilent == b.alarmSilent && a.out3Follows == b.out3Follows;
}

// A whole number in [lo, hi] (JSON numbers are doubles: 3.5 or 1e300 are none).
std::optional<int> whole(const QJsonValue& v, int lo, int hi)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d < lo || d > hi || d != double(int(d)))
        return std::nullopt;
    return int(d);
}

}  // namespace

std::optional<boardout::Polarity> read()
{
    QFile f(QString::fromLatin1(kFile));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(4096), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.size() != 3 || !o.value(kAlarmSilent).isBool())
        return std::nullopt;
    const std::optional<int> inverted = whole(o.value(kInverted), 0, (1 << boardout::kOutputs) - 1);
    const std::optional<int> follows = whole(o.value(kOut3Follows), 0, 3);
    if (!inverted || !follows)
        return std::nullopt;
    boardout::Polarity pol;
    pol.inverted = boardout::Outputs(*inverted);
    pol.alarmSilent = o.value(kAlarmSilent).toBool();
    pol.out3Follows = *follows;
    return pol;
}

bool keep(const boardout::Polarity& pol)
{
    const std::optional<boardout::Polarity> kept = read();
    if (kept && same(*kept, pol))
        return true;
    const QJsonObject o{{kInverted, int(pol.inverted)}, {kAlarmSilent, pol.alarmSilent}, {kOut3Follows, pol.out3Follows}};
    QString why;
    if (!writeFileDurably(QString::fromLatin1(kFile), QJsonDocument(o).toJson(QJsonDocument::Compact), &why)) {
        qCritical().noquote() << "the outputs' polarity cannot be kept in" << kFile << ":" << why;
        return false;
    }
    qInfo("the outputs' polarity is kept: inverted 0x%03X, alarm %s, output 3 follows %d", unsigned(pol.inverted),
          pol.alarmSilent ? "silent" : "sounds", pol.out3Follows);
    return true;
}

bool taughtSetUpInPlace(bool readsWhole)
{
    return readsWhole && !setupstandin::stuckChange() && setupstandin::setAsideName().isEmpty();
}

Source atStart(ControlPort& port, const WizardPara* taught, const std::function<std::unique_ptr<WizardPara>()>& standIn)
{
    if (taught) {
        polarityFromParameters(port, *taught, true);
        return Source::Taught;
    }
    if (const std::optional<boardout::Polarity> kept = read()) {
        port.setPolarity(*kept);
        return Source::Kept;
    }
    const std::unique_ptr<WizardPara> standing = standIn ? standIn() : nullptr;
    if (standing)
        polarityFromParameters(port, *standing, false);
    else
        port.setPolarity(boardout::Polarity{});
    return Source::StandIn;
}

}  // namespace keptpolarity

boardout::Polarity polarityFromParameters(ControlPort& port, const WizardPara& p, bool keep)
{
    const boardout::Polarity pol = boardout::Polarity::of(p);
    if (keep)
        keptpolarity::keep(pol);
    port.setPolarity(pol);
    return pol;
}
