/*
 * Builds parameter sets with zeroed padding, resolves the active parameter group, and classifies
 * the CPU to decide on LCD support. The group is stored in sysadd.txt as an index into the sorted
 * folder list, so adding or removing a folder can change which group an index means. loadAddFile()
 * and SaveAddFile() derive the name again from the index, while activeGroupFolder() reads the file
 * afresh and needs no instance. isSupportLCD() compares the model name from loadCpuInfo() with the
 * list from loadConfigFromJson(), so both must have run before its answer counts.
 */
#include "params/wizardpara.h"

#include "core/durablefile.h"
#include "params/inttext.h"
#include "platform/sys/syspath.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

WizardPara* gpWPara = nullptr;
WizardPara* gpWParaBak = nullptr;
QString gaName[18];

namespace {
const QString kParaAddFile = QStringLiteral("sysadd.txt");
const QString kParaGroupFolder = QStringLiteral("./paraGroup");
const QString kDefaultGroup = QStringLiteral("default");
const QString kParaConfigFile = QStringLiteral("config.json");
const QString kNoLcdKey = QStringLiteral("not_Support_LCD_CPU");
}

WizardPara::WizardPara()
{
    clearGaps();
}

// Delegating first zeroes the padding, which a defaulted copy constructor would not promise; the
// assignment then copies the members.
WizardPara::WizardPara(const WizardPara& other)
    : WizardPara()
{
    *this = other;
}

void* WizardPara::operator new(std::size_t size)
{
    void* p = std::calloc(1, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void WizardPara::operator delete(void* p) noexcept
{
    std::free(p);
}

// Zeroes the alignment gaps in front of the 8-byte members and at the end of the object, so
// that two sets holding the same values compare equal as raw memory wherever they live.
void WizardPara::clearGaps()
{
    char* base = reinterpret_cast<char*>(this);
    // The test skips pairs with no gap between them. The 100-byte password, for instance, may end
    // 4 bytes short of the 8-byte boundary the next QString needs.
    auto clear = [base](std::size_t from, std::size_t to) {
        if (to > from)
            std::memset(base + from, 0, to - from);
    };
#define MM_WP_END(m) (offsetof(WizardPara, m) + sizeof(WizardPara::m))
    // Each pair must be direct neighbours in the declaration order. A field inserted between two
    // of them, say between vMirror and groupName, would be wiped here after its initialiser ran,
    // so it needs its own place in this list.
    clear(MM_WP_END(password), offsetof(WizardPara, nocheckPassword));
    clear(MM_WP_END(nocheckPassword), offsetof(WizardPara, alarmPassword));
    clear(MM_WP_END(alarmPassword), offsetof(WizardPara, days));
    clear(MM_WP_END(vMirror), offsetof(WizardPara, groupName));
    clear(MM_WP_END(groupName), offsetof(WizardPara, paraGroupDir));
    clear(MM_WP_END(paraGroupDir), offsetof(WizardPara, groupIndex));
    clear(MM_WP_END(spare7), offsetof(WizardPara, configJson));
    clear(MM_WP_END(configJson), offsetof(WizardPara, cpuVendor));
    clear(MM_WP_END(cpuGenerationNum), offsetof(WizardPara, storedFault));
    clear(MM_WP_END(storedFault), sizeof(WizardPara));
#undef MM_WP_END
}

// ---------------------------------------------------------------------------------------------
// Active parameter group

QStringList WizardPara::paraGroupList()
{
    // The order defines what groupIndex means, so it must not depend on the file system. Folders
    // b, A and default give A index 0 and b index 1; default has no index.
    QStringList names = QDir(kParaGroupFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    names.removeAll(kDefaultGroup);
    std::sort(names.begin(), names.end());  // by character codes, case-sensitive
    return names;
}

// Step 1 of the load: the index of the active group from sysadd.txt (created holding "-1").
void WizardPara::loadAddFile()
{
    groupIndex = -1;
    QFile file(kParaAddFile);
    if (file.open(QIODevice::ReadOnly)) {
        IntText text(QString::fromUtf8(file.readAll()));
        if (!text.atEnd())
            groupIndex = text.next();
    } else if (!QFileInfo::exists(kParaAddFile)) {
        // Only a missing file is created. One that exists but cannot be opened keeps its stored
        // index, while this set goes on with -1.
        writeFileDurably(kParaAddFile, QByteArray::number(groupIndex));
    }
    file.close();
    updateGroupName();
}

QString WizardPara::activeGroupFolder()
{
    int index = -1;
    QFile file(kParaAddFile);
    if (file.open(QIODevice::ReadOnly)) {
        IntText text(QString::fromUtf8(file.read(4096)));
        if (!text.atEnd())
            index = text.next();
    }
    const QStringList groups = paraGroupList();
    // Same fallback as updateGroupName(), and the two must agree: with two groups, index 2 or -1
    // gives the default folder.
    const QString name = index >= 0 && index < groups.size() ? groups.at(index) : kDefaultGroup;
    return kParaGroupFolder + QLatin1Char('/') + name;
}

QString WizardPara::getCurGroupName()
{
    return groupName;
}

// Must follow every change of groupIndex. An index outside the list selects the default name but
// is itself left uncorrected.
void WizardPara::updateGroupName()
{
    paraGroupDir = QDir(kParaGroupFolder);
    if (!paraGroupDir.exists())
        paraGroupDir.mkpath(QStringLiteral("."));
    const QStringList groups = paraGroupList();
    if (groupIndex >= 0 && groupIndex < groups.size())
        groupName = groups.at(groupIndex);
    else
        groupName = kDefaultGroup;
}

QByteArray WizardPara::addFileText(int index)
{
    return QByteArray::number(index) + '\n';
}

bool WizardPara::SaveAddFile()
{
    QString why;
    // The file is written before the name is derived, so after a failure groupName still names the
    // old group although groupIndex already holds the new index.
    if (!writeFileDurably(kParaAddFile, addFileText(groupIndex), &why)) {
        qWarning().noquote() << "sysadd.txt: the active group is not saved:" << why;
        return false;
    }
    updateGroupName();
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPU identity and LCD support

void WizardPara::loadCpuInfo()
{
    QFile file(sysPath(QStringLiteral("/proc/cpuinfo")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Failed to open /proc/cpuinfo";
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    applyCpuInfo(text);
}

namespace {

// Splits at the first colon only, so later colons stay in the value; a line without one gives an
// empty string.
QString afterColon(const QString& line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
}

}

void WizardPara::applyCpuInfo(const QString& cpuinfo)
{
    static const QRegularExpression reN(QStringLiteral("Intel\\(R\\)\\s+(\\w+\\d{1,5})"));
    static const QRegularExpression reCore(
        QStringLiteral("Intel\\(R\\)\\s+(\\w+)\\(TM\\)\\s+(\\w+)-(\\w+\\d{1,5})"));
    static const QRegularExpression reCeleron(QStringLiteral("Intel\\(R\\)\\s+Celeron\\(R\\)\\s+(\\w+)\\s+@"));
    static const QRegularExpression rePentium(QStringLiteral("Intel\\(R\\)\\s+Pentium\\(R\\)\\s+(\\w+)\\s+@"));
    static const QRegularExpression reRyzen(QStringLiteral("AMD\\s+(Ryzen\\s+\\w+)\\s+(\\d{1,4})"));

    const QStringList lines = cpuinfo.split(QLatin1Char('\n'));
    // The text repeats these lines for each logical processor, so the last one read stands. Fields
    // that no matching branch sets keep their earlier values.
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("vendor_id"))) {
            cpuVendor = afterColon(line);
            continue;
        }
        if (!line.startsWith(QLatin1String("model name")))
            continue;
        cpuModelName = afterColon(line);
        const QString& m = cpuModelName;

        QRegularExpressionMatch hit = reN.match(m);
        if (hit.hasMatch()) {
            // An N-series part; any other match here ends the classification.
            const QString gen = hit.captured(1);
            if (gen.startsWith(QLatin1Char('N'))) {
                cpuProductLine = QStringLiteral("Core");
                cpuSeries = QStringLiteral("N");
                cpuGeneration = gen;
                cpuGenerationNum = 99;
            }
            continue;
        }
        hit = reCore.match(m);
        if (hit.hasMatch()) {
            cpuProductLine = hit.captured(1);
            cpuSeries = hit.captured(2);
            cpuGeneration = hit.captured(3);
            // The capture ends at its last digit, and dropping three characters leaves the
            // generation: i7-12700K is captured as 12700 and gives 12, i5-8250U as 8250 and gives
            // 8. The max() keeps the length from going negative on a two-character capture, which
            // then gives 0.
            if (cpuGeneration.startsWith(QLatin1Char('N')))
                cpuGenerationNum = 99;
            else
                cpuGenerationNum = cpuGeneration.left(std::max(0, cpuGeneration.size() - 3)).toInt();
            continue;
        }
        // Celeron and Pentium: the series is the line and the model; the letter marks the
        // eleventh generation.
        const struct { const QRegularExpression& re; const char* line; QChar gen11; } lines[] = {
            {reCeleron, "Celeron", QLatin1Char('J')},
            {rePentium, "Pentium", QLatin1Char('N')},
        };
        bool classified = false;
        for (const auto& l : lines) {
            hit = l.re.match(m);
            if (!hit.hasMatch())
                continue;
            // "Intel(R) Celeron(R) J6412 @ 2.00GHz" gives the series "Celeron J6412" and
            // generation 11. Another first letter leaves cpuGenerationNum as it was.
            cpuProductLine = QString::fromLatin1(l.line);
            cpuSeries = cpuProductLine + QLatin1Char(' ') + hit.captured(1);
            if (hit.captured(1).startsWith(l.gen11))
                cpuGenerationNum = 11;
            classified = true;
            break;
        }
        if (classified)
            continue;
        hit = reRyzen.match(m);
        if (hit.hasMatch()) {
            cpuProductLine = QStringLiteral("Ryzen");
            // "AMD Ryzen 5 5600G" gives the series "Ryzen 5" and, from the first digit of 5600,
            // generation 5.
            cpuSeries = hit.captured(1);
            cpuGenerationNum = hit.captured(2).left(1).toInt();
        }
    }

    qInfo().noquote() << "Vendor:" << cpuVendor;
    qInfo().noquote() << "Model Name:" << cpuModelName;
    qInfo().noquote() << "Product Line:" << cpuProductLine;
    qInfo().noquote() << "Series:" << cpuSeries;
    qInfo().noquote() << "Generation:" << cpuGeneration;
    qInfo().noquote() << "Generation:" << cpuGenerationNum;
}

void WizardPara::loadConfigFromJson()
{
    QFile file(kParaConfigFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Failed to open file:" << kParaConfigFile;
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "JSON parse error:" << error.errorString();
        return;
    }
    if (!doc.isObject()) {
        qWarning().noquote() << "JSON is not an object.";
        return;
    }
    // Reached only with a whole JSON object, so a failed reload keeps the earlier contents. The
    // object is kept even when the CPU list is absent; the rest only logs.
    configJson = doc.object();

    const QJsonValue list = configJson.value(kNoLcdKey);
    if (!list.isArray()) {
        qWarning().noquote() << "config.json holds no array" << kNoLcdKey;
        return;
    }
    qInfo().noquote() << "CPU List:";
    for (const QJsonValue& entry : list.toArray())
        if (entry.isString())
            qInfo().noquote() << " -" << entry.toString();
}

// The list names the unsupported CPUs, so a missing list or an unlisted model means supported. An
// entry must equal the whole model name, case included; a part of it does not match.
bool WizardPara::isSupportLCD()
{
    const QJsonValue list = configJson.value(kNoLcdKey);
    if (!list.isArray())
        return true;
    for (const QJsonValue& entry : list.toArray())
        if (entry.isString() && entry.toString() == cpuModelName)
            return false;
    return true;
}
