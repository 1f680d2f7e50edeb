#include "core/keptpolarity.h"

#include "core/controlport.h"
#include "core/durablefile.h"
#include "core/sqlcolumns.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace keptpolarity {

// A relative name, looked up in the working directory like PARAM.db.
const char kFile[] = "outpolarity.json";

namespace {

// These keys are the file format: readKept refuses unknown ones, so renaming a key makes files
// already kept unreadable.
const QString kInverted = QStringLiteral("inverted");
const QString kAlarmSilent = QStringLiteral("alarmSilent");
const QString kOut3Follows = QStringLiteral("out3Follows");
const QString kLaid = QStringLiteral("laid");
const QString kInInverted = QStringLiteral("inInverted");
const QString kIn3Drives = QStringLiteral("in3Drives");

// What the file holds: the polarity of the outputs and of the inputs (none in a file kept before
// the inputs were), and the identity of a copy laid in place of PARAM.db since it was taught (empty
// when none was).
struct Kept {
    boardout::Polarity pol;
    std::optional<InputPolarity> in;
    QString laid;
};

// The polarity of the outputs and of the inputs the system parameters p give: the one derivation.
Kept derived(const WizardPara& p)
{
    return Kept{boardout::Polarity::of(p), InputPolarity::of(p), QString()};
}

bool same(const boardout::Polarity& a, const boardout::Polarity& b)
{
    return a.inverted == b.inverted && a.alarmSilent == b.alarmSilent && a.out3Follows == b.out3Follows;
}

// The identity of PARAM.db (device and inode), empty when there is none.
QString paramIdentity()
{
    struct stat st {};
    if (::stat("PARAM.db", &st) != 0)
        return QString();
    // A file renamed over PARAM.db brings another inode and so another identity, while writing
    // into the existing file keeps the old one.
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

// The one reader of the file: every field reads, else nothing is kept.
std::optional<Kept> readKept()
{
    QFile f(QString::fromLatin1(kFile));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 4096 bytes are read; an object running past that loses its closing brace and does
    // not parse.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(4096), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const bool laid = o.contains(kLaid);
    const bool inputs = o.contains(kInInverted) || o.contains(kIn3Drives);
    // Three fields are required, laid adds one and the inputs add two. A file with just one of the
    // two input keys has 4 fields where 5 are expected, and is refused.
    if (o.size() != 3 + (laid ? 1 : 0) + (inputs ? 2 : 0) || !o.value(kAlarmSilent).isBool())
        return std::nullopt;
    if (laid && (!o.value(kLaid).isString() || o.value(kLaid).toString().isEmpty()))
        return std::nullopt;
    const std::optional<int> inverted = jsonWholeNumber(o.value(kInverted), 0, (1 << boardout::kOutputs) - 1);
    const std::optional<int> follows = jsonWholeNumber(o.value(kOut3Follows), 0, 3);
    if (!inverted || !follows)
        return std::nullopt;
    Kept kept;
    if (inputs) {
        // One bit for each of the nine inputs, so 0..511 is accepted.
        const std::optional<int> inInverted = jsonWholeNumber(o.value(kInInverted), 0, (1 << InputPolarity::kInputs) - 1);
        const std::optional<int> drives = jsonWholeNumber(o.value(kIn3Drives), 0, 3);
        if (!inInverted || !drives)
            return std::nullopt;
        kept.in = InputPolarity{std::uint16_t(*inInverted), *drives};
    }
    kept.pol.inverted = boardout::Outputs(*inverted);
    kept.pol.alarmSilent = o.value(kAlarmSilent).toBool();
    kept.pol.out3Follows = *follows;
    kept.laid = o.value(kLaid).toString();
    return kept;
}

bool writeKept(const Kept& kept)
{
    QJsonObject o{{kInverted, int(kept.pol.inverted)}, {kAlarmSilent, kept.pol.alarmSilent}, {kOut3Follows, kept.pol.out3Follows}};
    // Optional fields are left out rather than written empty, because the reader counts the fields
    // and refuses an empty laid.
    if (kept.in) {
        o.insert(kInInverted, int(kept.in->inverted));
        o.insert(kIn3Drives, kept.in->in3Drives);
    }
    if (!kept.laid.isEmpty())
        o.insert(kLaid, kept.laid);
    QString why;
    if (!writeFileDurably(QString::fromLatin1(kFile), QJsonDocument(o).toJson(QJsonDocument::Compact), &why)) {
        qCritical().noquote() << "the board's polarity cannot be kept in" << kFile << ":" << why;
        return false;
    }
    return true;
}

}  // namespace

std::optional<boardout::Polarity> read()
{
    const std::optional<Kept> kept = readKept();
    return kept ? std::optional<boardout::Polarity>(kept->pol) : std::nullopt;
}

std::optional<InputPolarity> readInputs()
{
    const std::optional<Kept> kept = readKept();
    // No value can mean two things: the file is not usable, or it holds the outputs only.
    return kept ? kept->in : std::nullopt;
}

bool keep(const boardout::Polarity& pol, const InputPolarity& in)
{
    const std::optional<Kept> kept = readKept();
    // An unchanged polarity is not written again, but a laid mark still forces a write, since the
    // values kept now replace it.
    if (kept && same(kept->pol, pol) && kept->in == in && kept->laid.isEmpty())
        return true;
    if (!writeKept(Kept{pol, in, QString()}))
        return false;
    qInfo("the outputs' polarity is kept: inverted 0x%03X, alarm %s, output 3 follows %d; the inputs': inverted "
          "0x%03X, input 3 drives %d",
          unsigned(pol.inverted), pol.alarmSilent ? "silent" : "sounds", pol.out3Follows, unsigned(in.inverted),
          in.in3Drives);
    return true;
}

bool markLaid()
{
    std::optional<Kept> kept = readKept();
    // The identity is taken at this moment, so the copy must already be in place as PARAM.db.
    // Without a usable file or without PARAM.db nothing is marked; the kept polarity itself stays
    // as it was.
    const QString laid = paramIdentity();
    if (!kept || laid.isEmpty())
        return false;
    kept->laid = laid;
    return writeKept(*kept);
}

bool laidCopyInPlace()
{
    const std::optional<Kept> kept = readKept();
    // The test for an empty mark matters when PARAM.db is missing: its identity is empty too, and
    // the two would compare equal.
    return kept && !kept->laid.isEmpty() && kept->laid == paramIdentity();
}

bool taughtSetUpInPlace(bool readsWhole)
{
    return readsWhole && !setupstandin::stuckChange() && setupstandin::setAsideName().isEmpty() && !laidCopyInPlace();
}

Sources atStart(ControlPort& port, const WizardPara* taught, const std::function<std::unique_ptr<WizardPara>()>& standIn)
{
    if (taught) {
        polarityFromParameters(port, *taught, true);
        return {Source::Taught, Source::Taught};
    }
    // What is not kept (nothing, or the inputs by a file kept before they were) is the stand-in's.
    Kept start;
    const std::optional<Kept> kept = readKept();
    if (!kept || !kept->in) {
        const std::unique_ptr<WizardPara> standing = standIn ? standIn() : nullptr;
        if (standing)
            start = derived(*standing);
        else
            start.in = InputPolarity{};
    }
    if (kept) {
        start.pol = kept->pol;
        if (kept->in)
            start.in = kept->in;
    }
    port.setInputPolarity(*start.in);
    port.setPolarity(start.pol);
    // The last field is true when the file exists but could not be used, which sets it apart from
    // a file that was never written.
    return {kept ? Source::Kept : Source::StandIn, kept && kept->in ? Source::Kept : Source::StandIn,
            !kept && QFile::exists(QString::fromLatin1(kFile))};
}

}  // namespace keptpolarity

boardout::Polarity polarityFromParameters(ControlPort& port, const WizardPara& p, bool keep)
{
    const keptpolarity::Kept d = keptpolarity::derived(p);
    // The qualified name is needed because the parameter keep hides the function. The port is set
    // below whether or not the storing succeeded.
    if (keep)
        keptpolarity::keep(d.pol, *d.in);
    port.setInputPolarity(*d.in);
    port.setPolarity(d.pol);
    return d.pol;
}
