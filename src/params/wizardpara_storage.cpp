// Storage of the system parameter set in table sysparam of PARAM.db. Each numeric row holds a
// group of members as blank-separated decimal numbers; three rows hold one password text each.
#include "params/wizardpara.h"

#include "core/globals.h"
#include "core/storedrows.h"
#include "mainwin/rizudovezo.h"
#include "params/inttext.h"
#include "params/savetransaction.h"
#include "params/setupproof.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Position 17 of row system9 has no member: the value read is written back unchanged.
int gSystem9Carried = 0;

// Rows in the order the load reads them. The rows from system7 on are inserted when missing
// (with these texts; the members keep their values for this run).
struct LoadRow {
    const char* name;
    const char* insertText;  // null: a missing row stays missing
};
const LoadRow kLoadOrder[] = {
    {"trigInDelay", nullptr}, {"exposeTime", nullptr}, {"adjustPlus", nullptr},
    {"numFailDetect", nullptr}, {"numAllDetect", nullptr}, {"isPswUsed", nullptr},
    {"password", nullptr}, {"system1", nullptr}, {"system2", nullptr}, {"system3", nullptr},
    {"system4", nullptr}, {"sharp", nullptr}, {"contrast", nullptr}, {"system5", nullptr},
    {"system6", nullptr},
    {"system7", "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system8", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system9", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system10", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system11", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system12", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system13", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system14", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"isColors", "0 0 0 0 0 0 0 0"},
    {"alarmPassword", ""},    // inserted with the current alarmPassword
    {"nocheckPassword", ""},  // inserted with the current nocheckPassword
    {"NgShowSwitch", "1"},
};

const char* const kSaveOrder[] = {
    "trigInDelay", "exposeTime", "sharp", "contrast", "adjustPlus", "numFailDetect",
    "numAllDetect", "isPswUsed", "password", "system1", "system2", "system3", "system4",
    "system5", "system6", "system7", "system8", "system9", "system10", "system11", "system12",
    "system13", "system14", "alarmPassword", "nocheckPassword", "NgShowSwitch", "isColors",
};

class Slots {
public:
    Slots& add(int* first, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_slots.push_back(first + i);
        return *this;
    }
    std::vector<int*> take() { return std::move(m_slots); }

private:
    std::vector<int*> m_slots;
};

// The member behind every position of a numeric row (empty for a text row). The system
// function is read into sysFunc and written from sysFuncNew.
std::vector<int*> rowSlots(WizardPara& p, const QString& row, bool saving)
{
    Slots s;
    if (row == QLatin1String("trigInDelay"))
        s.add(p.trigInDelay, 8);
    else if (row == QLatin1String("exposeTime"))
        s.add(p.exposeTime, 4);
    else if (row == QLatin1String("adjustPlus"))
        s.add(p.adjustPlus, 4);
    else if (row == QLatin1String("sharp"))
        s.add(p.sharp, 4);
    else if (row == QLatin1String("contrast"))
        s.add(p.contrast, 4);
    else if (row == QLatin1String("numFailDetect"))
        s.add(saving ? &p.sysFuncNew : &p.sysFunc).add(&p.moldSide).add(&p.reserved).add(&p.autoWDR)
            .add(&p.isColorSpot).add(&p.isBlackArea).add(&p.isWhiteArea).add(&p.isSimilarity);
    else if (row == QLatin1String("numAllDetect"))
        s.add(p.gamma, 8);
    else if (row == QLatin1String("isPswUsed"))
        s.add(&p.isPswUsed);
    else if (row == QLatin1String("system1"))
        s.add(&p.isSemiAuto).add(&p.isDetectProd).add(&p.reserved).add(&p.motionCorrect)
            .add(&p.stopClampWhenStop).add(&p.preCut).add(&p.reCheckNum[1]).add(&p.picNumOK)
            .add(&p.rectToQuad);
    else if (row == QLatin1String("system2"))
        s.add(&p.cutEjectorWhenClamp).add(&p.tempNum).add(&p.minSpot).add(&p.picNumNG)
            .add(&p.ejectorPulse).add(&p.clampPulse).add(&p.ejectorPulseOnProdNg)
            .add(&p.cutClampAfterMoldOk).add(&p.noEjectorCtrlProd).add(&p.pswNoCheck)
            .add(&p.pswAddTemp).add(&p.cameraDisconnect).add(&gLan).add(&p.out4Use)
            .add(&p.maxOffset).add(&p.screenOffTime).add(&p.cameraSpeed).add(&p.iTime);
    else if (row == QLatin1String("system3"))
        s.add(&p.in4Use).add(&p.doorClearAlarm).add(&p.amplify).add(&p.isDefectAlg)
            .add(&p.isSpotAlg).add(&p.isIgnoreAlg).add(&p.isLocateAlg).add(&p.showAllParam)
            .add(&p.autoLogoutTime).add(&p.spare2).add(&p.doorTrigDetect);
    else if (row == QLatin1String("system4"))
        s.add(&p.isTempAutoUpdate).add(&p.filterSize).add(&p.defectArea);
    else if (row == QLatin1String("system5"))
        s.add(p.exposeTime + 4, 2).add(p.adjustPlus + 4, 2).add(p.sharp + 4, 2)
            .add(p.contrast + 4, 2).add(&p.okNgPulse).add(&p.rotateAngle)
            .add(&p.cutEjectorOnProdAlarm).add(&p.externalTrig).add(&p.cutClampOnMoldAlarm);
    else if (row == QLatin1String("system6"))
        s.add(p.exposeTime + 6, 2).add(p.adjustPlus + 6, 2).add(p.sharp + 6, 2)
            .add(p.contrast + 6, 2).add(&p.shakeEraseTime).add(&p.useStatistics).add(&p.spare4)
            .add(&p.pswStopDetect);
    else if (row == QLatin1String("system7"))
        s.add(&p.comIndex).add(&p.isColor).add(&p.isGrayHue).add(&p.showSnapshot)
            .add(p.outInitState, 3).add(&p.noLensOpt).add(&p.outInitState[3])
            .add(&p.showFactoryParam).add(&p.spare3).add(&p.spare5).add(&p.showRoiRealtime)
            .add(&p.sampleSeparately).add(p.outInitState + 4, 5).add(&p.isWhiteNum);
    else if (row == QLatin1String("system8"))
        s.add(&p.detectNum).add(p.trigGroupInput, 8).add(p.trigGroupCutMode, 8)
            .add(&p.cutEjectorAfterProdOk).add(&p.useLog).add(&p.matchBrightness);
    else if (row == QLatin1String("system9"))
        s.add(p.detectTrigGroup, 8).add(&p.accuracy).add(&p.zoomLayers).add(&p.moldNgTimedRelease)
            .add(&p.out4Pulse).add(&p.continueArea).add(&p.noDetectRelease).add(&p.prodNgNoEjector)
            .add(&p.continueCopyArea).add(&gSystem9Carried).add(&p.inputResetReCheck)
            .add(&p.spare7).add(&p.reserved);
    else if (row == QLatin1String("system10"))
        s.add(p.inFunc, 8).add(p.outFunc, 8).add(&p.days).add(&p.lostUpanAlarm)
            .add(&p.useDiskSaveImage).add(&p.resampleNoCut);
    else if (row == QLatin1String("system11"))
        s.add(p.spareA, 8).add(p.spareB, 8).add(&p.isSequential).add(p.ngTemplate, 2)
            .add(&p.noEjectorWhenStop);
    else if (row == QLatin1String("system12"))
        s.add(&p.angleCorrect).add(p.hMirror, 8).add(p.vMirror, 8).add(&p.freezeAfterAlarm)
            .add(&p.addAllCamTemp).add(&p.separateSignal);
    else if (row == QLatin1String("system13"))
        s.add(p.saturation, 8).add(p.noise3D, 8).add(&p.isBlackNum).add(&p.prodNgDoorSkip)
            .add(&p.reInspectDelay).add(&p.shieldPin);
    else if (row == QLatin1String("system14"))
        s.add(&p.moldNgClosePulse).add(&p.reCheckDelay).add(&p.okMoldNum).add(&p.imageZoom)
            .add(&p.noAlarmSound).add(&p.polygonOpenStart).add(p.noise2D, 8).add(&p.stopCutOut4)
            .add(&p.prodAlarmOut5).add(&p.moldAlarmOut4).add(&p.reserved).add(&p.reserved)
            .add(&p.skipOkCamReCheck);
    else if (row == QLatin1String("isColors"))
        s.add(p.isColors, 8);
    else if (row == QLatin1String("NgShowSwitch"))
        s.add(&p.ngShowSwitch);
    return s.take();
}

QString passwordText(const WizardPara& p)
{
    return QString::fromLatin1(p.password, static_cast<int>(strnlen(p.password, sizeof p.password)));
}

// The value text of a row, as the save writes it.
QString rowText(WizardPara& p, const QString& row)
{
    if (row == QLatin1String("password"))
        return passwordText(p);
    if (row == QLatin1String("alarmPassword"))
        return p.alarmPassword;
    if (row == QLatin1String("nocheckPassword"))
        return p.nocheckPassword;
    QStringList numbers;
    for (int* slot : rowSlots(p, row, true))
        numbers << QString::number(*slot);
    return numbers.join(QLatin1Char(' '));
}

// A value a judgement reads, with the values the settings pages set (a switch 0 or 1) and its
// caption on its page (0: none).
struct JudgedField {
    int* member;
    int lo, hi;
    int caption;
};

std::vector<JudgedField> judgedFields(WizardPara& p)
{
    std::vector<JudgedField> f = {
        {&p.sysFunc, 0, 3, 0},         {&p.motionCorrect, -1, 0, 176}, {&p.minSpot, 1, 20, 181},
        {&p.maxOffset, 1, 8255, 213},  {&p.amplify, 0, 4, 188},        {&p.showAllParam, 0, 1, 200},
        {&p.filterSize, 1, 10, 22},    {&p.defectArea, 0, 1000, 24},   {&p.rotateAngle, 0, 180, 403},
        {&p.isGrayHue, 0, 1, 271},     {&p.matchBrightness, 0, 1, 582}, {&p.accuracy, 0, 10, 0},
        {&p.zoomLayers, 0, 10, 0},     {&p.ngTemplate[0], 0, 1, 692},  {&p.ngTemplate[1], 0, 1, 693},
        {&p.angleCorrect, 0, 1, 583},
    };
    for (int& c : p.isColors)
        f.push_back({&c, 0, 1, 270});
    // The delays from a trigger to its inspection: what frame is judged. Any stored value is the
    // operator's, but one that is not there is not.
    for (int k = 0; k < 8; ++k)
        f.push_back({&p.trigInDelay[k], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0});
    return f;
}

const JudgedField* judged(const std::vector<JudgedField>& fields, const int* slot)
{
    for (const JudgedField& f : fields)
        if (f.member == slot)
            return &f;
    return nullptr;
}

void noteFault(WizardPara& p, WizardPara::StoredFault fault)
{
    if (p.storedFault.kind != WizardPara::StoredWhole)
        return;  // the first one found is the one told
    p.storedFault = fault;
}

// Takes a found row's value into the members: every field when the row reads whole, nothing when
// it does not (the members keep what they held, and the set's fault says why).
void readRow(WizardPara& p, int rowIndex, const QString& row, const QString& value)
{
    if (row == QLatin1String("password")) {
        const QByteArray bytes = value.toLatin1();
        if (bytes.size() < static_cast<int>(sizeof p.password)) {
            std::memset(p.password, 0, sizeof p.password);
            std::memcpy(p.password, bytes.constData(), static_cast<size_t>(bytes.size()));
        }
        return;
    }
    if (row == QLatin1String("alarmPassword")) {
        p.alarmPassword = value;
        return;
    }
    if (row == QLatin1String("nocheckPassword")) {
        p.nocheckPassword = value;
        return;
    }
    const std::vector<int*> positions = rowSlots(p, row, false);
    WizardPara::StoredFault fault = {};
    fault.row = rowIndex;
    const WholeNumbers read = readWholeNumbers(value);
    if (!read.numbers) {
        fault.kind = WizardPara::StoredNotANumber;
        fault.field = read.badField;
        const QByteArray bytes = read.badText.toUtf8().left(int(sizeof fault.text) - 1);
        std::memcpy(fault.text, bytes.constData(), size_t(bytes.size()));
        noteFault(p, fault);
        return;
    }
    const QVector<int>& numbers = *read.numbers;
    fault.count = numbers.size();
    fault.expected = int(positions.size());
    if (numbers.size() > int(positions.size())) {
        fault.kind = WizardPara::StoredFieldCount;
        noteFault(p, fault);
        return;
    }
    // A row written before it grew ends early; the values past its end keep their defaults, as
    // long as none of them is one a judgement reads.
    const std::vector<JudgedField> fields = judgedFields(p);
    for (size_t k = size_t(numbers.size()); k < positions.size(); ++k) {
        if (judged(fields, positions[k])) {
            fault.kind = WizardPara::StoredFieldCount;
            noteFault(p, fault);
            return;
        }
    }
    for (int k = 0; k < numbers.size(); ++k)
        *positions[size_t(k)] = numbers[k];
}

// A row the load never creates is missing: its values keep their defaults, which are no values
// the operator set when a judgement reads one of them.
void noteMissingRow(WizardPara& p, int rowIndex, const QString& row)
{
    const std::vector<JudgedField> fields = judgedFields(p);
    const std::vector<int*> positions = rowSlots(p, row, false);
    for (int* slot : positions) {
        if (!judged(fields, slot))
            continue;
        WizardPara::StoredFault fault = {};
        fault.kind = WizardPara::StoredFieldCount;
        fault.row = rowIndex;
        fault.expected = int(positions.size());
        noteFault(p, fault);
        return;
    }
}

// The first value a judgement reads that lies outside what the pages set, as loaded from the rows
// named (in load order; an empty name for a row that was not read).
void checkJudgedValues(WizardPara& p, const QStringList& rowNames)
{
    const std::vector<JudgedField> fields = judgedFields(p);
    for (int r = 0; r < rowNames.size(); ++r) {
        const std::vector<int*> positions = rowSlots(p, rowNames.at(r), false);
        for (size_t k = 0; k < positions.size(); ++k) {
            const JudgedField* f = judged(fields, positions[k]);
            if (!f || (*f->member >= f->lo && *f->member <= f->hi))
                continue;
            WizardPara::StoredFault fault = {};
            fault.kind = WizardPara::StoredOutOfRange;
            fault.row = r;
            fault.field = int(k);
            fault.value = *f->member;
            fault.lo = f->lo;
            fault.hi = f->hi;
            fault.caption = f->caption;
            noteFault(p, fault);
            return;
        }
    }
}

// Runs one statement with its values bound; false when it failed.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    return query.exec();
}

bool insertRow(QSqlQuery& query, const QString& name, const QString& value)
{
    if (run(query, QStringLiteral("insert into sysparam values(?, ?)"), {name, value}))
        return true;
    qWarning().noquote() << "PARAM.db: cannot insert row" << name << query.lastError().text();
    return false;
}

bool inRange(unsigned v, unsigned max) { return v <= max; }
unsigned u(int v) { return static_cast<unsigned>(v); }

QSqlQuery* mainQuery()
{
    return gpWin ? &gpWin->paramQuery : nullptr;
}

// Stands in for the main window's query while there is no main window: every statement fails.
QSqlQuery nullQuery()
{
    return QSqlQuery(static_cast<QSqlResult*>(nullptr));
}

}

QStringList WizardPara::neverCreatedRows()
{
    QStringList rows;
    for (const LoadRow& r : kLoadOrder)
        if (!r.insertText)
            rows << QString::fromLatin1(r.name);
    return rows;
}

QString WizardPara::storedRowsFault(const QHash<QString, QString>& rows)
{
    std::unique_ptr<WizardPara> scratch(new WizardPara);
    const int language = gLan;  // row system2 holds the UI language, a global: this is no load
    QStringList found;
    int index = 0;
    for (const LoadRow& row : kLoadOrder) {
        const QString name = QString::fromLatin1(row.name);
        const auto it = rows.constFind(name);
        found << (it != rows.constEnd() ? name : QString());
        if (it != rows.constEnd())
            readRow(*scratch, index, name, it.value());
        ++index;
    }
    gLan = language;
    checkJudgedValues(*scratch, found);
    return scratch->storedFaultWhy();
}

int WizardPara::languageOfRow(const QString& system2)
{
    std::unique_ptr<WizardPara> scratch(new WizardPara);
    const int language = gLan;
    gLan = -1;
    readRow(*scratch, 0, QStringLiteral("system2"), system2);
    const int read = scratch->storedFaultWhy().isEmpty() && gLan >= 0 && gLan <= 3 ? gLan : -1;
    gLan = language;
    return read;
}

QStringList WizardPara::loadedRows()
{
    QStringList rows;
    for (const LoadRow& r : kLoadOrder)
        rows << QString::fromLatin1(r.name);
    return rows;
}

void WizardPara::loadFrom(QSqlQuery& query)
{
    loadAddFile();
    storedFault = {};

    // Rows of one name: the save writes one; which of two is the operator's is not known.
    QHash<QString, int> doubled;
    if (run(query, QStringLiteral("select name, count(*) from sysparam group by name having count(*) > 1"), {}))
        while (query.next())
            doubled.insert(query.value(0).toString(), query.value(1).toInt());

    int rowIndex = 0;
    QStringList found;  // the rows read, in load order (empty where one is missing)
    for (const LoadRow& row : kLoadOrder) {
        const QString name = QString::fromLatin1(row.name);
        const int index = rowIndex++;
        const bool there = run(query, QStringLiteral("select value from sysparam where name=?"), {name})
            && query.next();
        found << (there ? name : QString());
        if (there && doubled.contains(name)) {
            WizardPara::StoredFault fault = {};
            fault.kind = StoredDoubleRow;
            fault.row = index;
            fault.count = doubled.value(name);
            noteFault(*this, fault);
        }
        if (there) {
            readRow(*this, index, name, query.value(0).toString());
            continue;
        }
        if (!row.insertText) {
            noteMissingRow(*this, index, name);
            continue;
        }
        QString text = QString::fromLatin1(row.insertText);
        if (name == QLatin1String("alarmPassword"))
            text = alarmPassword;
        else if (name == QLatin1String("nocheckPassword"))
            text = nocheckPassword;
        insertRow(query, name, text);
    }
    query.finish();

    // Before the range rules put their defaults in: those are no values the operator set.
    checkJudgedValues(*this, found);
    if (setupproof::systemVerdict() == setupproof::Differs) {
        WizardPara::StoredFault fault = {};
        fault.kind = StoredNotSaved;
        noteFault(*this, fault);
    }
    if (storedFault.kind != StoredWhole)
        qCritical().noquote() << "sysparam does not read whole, no detection is judged:" << storedFaultWhy();
    applyRangeRules();

    // A set without any detection ROI type offers at least the defect type.
    if (!isDefectAlg && !isSpotAlg && !isBlackArea && !isWhiteArea && !isWhiteNum && !isBlackNum
        && !isColorSpot && !isSimilarity)
        isDefectAlg = 1;

    deriveDetectTables();
    loadSignalNames();
}

void WizardPara::applyRangeRules()
{
    for (int c = 0; c < 8; ++c) {
        if (!inRange(u(exposeTime[c]), 10000)) exposeTime[c] = 30;
        if (!inRange(u(adjustPlus[c]), 10000)) adjustPlus[c] = 32;
        if (!inRange(u(sharp[c]), 10000)) sharp[c] = 0;
        if (!inRange(u(contrast[c]), 10000)) contrast[c] = 50;
        if (!inRange(u(gamma[c]), 10000)) gamma[c] = 70;
    }
    if (detectNum < 2 || detectNum > 8) detectNum = 2;
    if (!inRange(u(sysFunc), 3)) sysFunc = 0;
    sysFuncNew = sysFunc;
    if (!inRange(u(preCut), 10000)) preCut = 0;
    if (!inRange(u(reCheckNum[1]), 10000)) reCheckNum[1] = 0;
    // The defect opening and the spot opening as the settings pages set them (1..10, 1..20): a
    // larger one, which no page writes, erases defects and spots the page's largest would find.
    if (filterSize < 1 || filterSize > 10) filterSize = 3;
    // 0 as the settings page allows it: any defect is NG. Read back as the default it would make
    // defects of up to 100 pixels pass after a restart.
    if (defectArea < 0 || defectArea > 1000) defectArea = 100;
    if (colorAreaMin < 1 || colorAreaMin > 100000) colorAreaMin = 1000;
    if (colorAreaMax < 1 || colorAreaMax > 100000) colorAreaMax = 1000;
    if (!inRange(u(accuracy), 10)) accuracy = 5;
    if (!inRange(u(zoomLayers), 10)) zoomLayers = 5;
    if (tempNum < 1 || tempNum > 100) tempNum = 10;
    if (!inRange(u(picNumNG), 20000)) picNumNG = 0;
    if (!inRange(u(picNumOK), 20000)) picNumOK = 0;
    if (!inRange(u(ejectorPulse), 10000)) ejectorPulse = 0;
    if (!inRange(u(clampPulse), 10000)) clampPulse = 0;
    if (motionCorrect != -1 && motionCorrect != 0) motionCorrect = -1;
    if (!inRange(u(rotateAngle), 180)) rotateAngle = 0;
    if (!inRange(u(autoLogoutTime), 10000)) autoLogoutTime = 0;
    if (!inRange(u(amplify), 4)) amplify = 0;
    if (maxOffset < 1 || maxOffset > 8255) maxOffset = 8000;
    if (screenOffTime != 0 && (screenOffTime < 30 || screenOffTime > 9999)) screenOffTime = 600;
    if (!inRange(u(cameraSpeed), 100)) cameraSpeed = 12;
    if (!inRange(u(iTime), 100000000)) iTime = 60;
    if (!inRange(u(gLan), 3)) gLan = 0;
    if (!inRange(u(comIndex), 100)) comIndex = 0;
    if (minSpot < 1 || minSpot > 20) minSpot = 3;
    if (days <= 0) days = 31;
    if (!inRange(u(reserved), 100000000)) reserved = 0;
}

// Writes every row from the members in one transaction, so that a power loss or a full disk
// leaves either the old or the new set. A row that is missing from the table is inserted. False
// when a row could not be written or the transaction did not commit: nothing of the save is kept.
bool WizardPara::saveTo(QSqlQuery& query)
{
    // With the proof of the rows written, in the same transaction.
    setupproof::Written proof;
    const bool saved = saveInOneTransaction(query, QStringLiteral("the system parameters"), [&] {
        for (const char* rowName : kSaveOrder) {
            const QString name = QString::fromLatin1(rowName);
            const QString text = rowText(*this, name);
            // One row of the name: any other goes.
            if (!run(query, QStringLiteral("delete from sysparam where name=? and rowid<>(select min(rowid) from sysparam where name=?)"),
                     {name, name})
                || !run(query, QStringLiteral("update sysparam set value=? where name=?"), {text, name})) {
                qWarning().noquote() << "PARAM.db: cannot save row" << name << query.lastError().text();
                return false;
            }
            if (query.numRowsAffected() == 0 && !insertRow(query, name, text))
                return false;
        }
        return setupproof::proveSystem(query, &proof);
    });
    // Every row is whole now; what stands is a value a judgement reads that still lies outside
    // what the pages set (the pages write 0 or 1 for a switch).
    if (saved) {
        setupproof::proven(proof);
        storedFault = {};
        checkJudgedValues(*this, loadedRows());
    }
    return saved;
}

QString WizardPara::storedFaultWhy() const
{
    const StoredFault& f = storedFault;
    if (f.kind == StoredWhole)
        return QString();
    const int lang = (gLan >= 0 && gLan < 4) ? gLan : 0;
    auto text = [lang](int row) { return gaLanStr[row][lang]; };
    const QStringList rows = loadedRows();
    const QString row = rows.value(f.row);
    switch (f.kind) {
    case StoredNotANumber:
        return text(storedrows::kRowSysNotNumber).arg(f.field + 1).arg(row, QString::fromUtf8(f.text));
    case StoredFieldCount:
        return text(storedrows::kRowSysFieldCount).arg(row).arg(f.count).arg(f.expected);
    case StoredDoubleRow:
        return text(storedrows::kRowSysDoubleRow).arg(f.count).arg(row);
    case StoredNotSaved:
        return text(storedrows::kRowSysNotSaved);
    default: {
        const QString name = f.caption > 0 ? text(f.caption) : QStringLiteral("%1 (%2)").arg(row).arg(f.field + 1);
        return text(storedrows::kRowSysOutOfRange).arg(name).arg(f.value).arg(f.lo).arg(f.hi);
    }
    }
}

void WizardPara::LoadDatafromFile()
{
    QSqlQuery none = nullQuery();
    QSqlQuery* query = mainQuery();
    loadFrom(query ? *query : none);
}

bool WizardPara::SaveDatatoFile()
{
    QSqlQuery none = nullQuery();
    QSqlQuery* query = mainQuery();
    return saveTo(query ? *query : none);
}

void WizardPara::SaveChkDBItem(const QString& name)
{
    QSqlQuery none = nullQuery();
    QSqlQuery* q = mainQuery();
    QSqlQuery& query = q ? *q : none;
    if (run(query, QStringLiteral("select value from sysparam where name=?"), {name}) && query.next()) {
        query.finish();
        return;
    }
    insertRow(query, name, QStringLiteral("0"));
}
