/*
 * Draws repeatable random damage to a taught folder and carries it out on a copy. The constructor
 * reads the rows of PARAM.db into memory, and the draw functions pick rows, fields or images from
 * there and describe the damage as a list of steps without touching any data. apply then runs the
 * steps in order: database steps through SQLite on a scratch file, the others on the file bytes in
 * memory. The constructor and apply share one connection name and one scratch folder, so they must
 * not overlap.
 */
#include "setupmutation.h"

#include "mainwin/rizudovezo.h"
#include "params/roiparamranges.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstring>

namespace setupfuzz {

namespace {

// One name serves both the constructor and apply. Each removes the connection again after its
// database and query objects have gone out of scope, as Qt requires, so that the name is free for
// the next call.
const QString kMutateConnection = QStringLiteral("setupfuzzMutate");
const QString kParam = QStringLiteral("PARAM.db");

// Both ends are included. An empty range gives lo and uses up no random number, so uniform(rng, 0,
// -1) for an empty file yields offset 0, which apply then refuses as beyond the file.
int uniform(std::mt19937_64& rng, int lo, int hi)
{
    return hi <= lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng);
}

bool chance(std::mt19937_64& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

// v must hold at least one element, since index 0 is asked for even when it is empty. The result
// refers into v, so with a temporary list it has to be copied in the same expression.
template <typename T>
const T& oneOf(std::mt19937_64& rng, const QVector<T>& v) { return v.at(uniform(rng, 0, v.size() - 1)); }

// Empty parts are skipped, so double blanks do not shift the field numbers: "5  6" has fields 0
// and 1.
QStringList fieldsOf(const QString& value) { return value.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

bool isNumber(const QString& field)
{
    bool ok = false;
    field.toInt(&ok);
    return ok;
}

// The fields of a value that are numbers (a proof's digest is not, its screen size is).
QVector<int> numberFields(const QString& value)
{
    QVector<int> out;
    // Split in the same way as fieldsOf, so the indexes found here fit withField and validValue.
    const QStringList f = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < f.size(); ++i)
        if (isNumber(f.at(i)))
            out << i;
    return out;
}

// A row's family: rows of one family hold the same kind of value.
QString family(const QString& table, const QString& name)
{
    // ROI3 and ROI7 of table cammer0 both give "cammer0/ROI", while the ROI rows of another table
    // are a family of their own. A name with neither prefix shares its family only with rows of
    // the same table and name.
    if (name.startsWith(QLatin1String("ROI")))
        return table + QStringLiteral("/ROI");
    if (name.startsWith(QLatin1String("detect")))
        return table + QStringLiteral("/detect");
    return table + QLatin1Char('/') + name;
}

// The value with field i replaced (blanks as the saves write them: one between, a polygon's
// trailing one kept).
QString withField(const QString& value, int i, const QString& field)
{
    // withField("5 6 7 ", 1, "9") gives "5 9 7 ". An index out of range changes no field, but runs
    // of blanks still shrink to one. The new field goes in as it is, so one that starts with a
    // blank leaves two blanks in the value.
    QStringList f = fieldsOf(value);
    if (i >= 0 && i < f.size())
        f[i] = field;
    return f.join(QLatin1Char(' ')) + (value.endsWith(QLatin1Char(' ')) ? QStringLiteral(" ") : QString());
}

// The format is found from the bytes and not from a file name, so a file stored again as PNG can
// still be decoded by a later step. Bytes that cannot be read give a null image, which the callers
// test for.
QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// A grey frame as the appliance writes a template: 8 bits with the grey colour table.
QImage greyImage(const cv::Mat& m)
{
    // The rows are copied one by one because QImage pads each line to a multiple of 4 bytes: a
    // width of 641 takes 644 bytes a line. The matrix must hold one byte per pixel.
    QImage image(m.cols, m.rows, QImage::Format_Indexed8);
    image.setColorTable(RiZuDovezo::grayColors());
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(image.scanLine(y), m.ptr(y), size_t(m.cols));
    return image;
}

// The binds fill the question marks in list order. A table name cannot be bound, so the callers
// put it into the text in double quotes.
bool runSql(QSqlQuery& q, const QString& sql, const QVariantList& binds = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant& b : binds)
        q.addBindValue(b);
    return q.exec();
}

// Runs one database step on an open query. An update or delete that touches no row fails just as
// an SQL error does, so a step without effect for want of its row is not taken for an applied one.
bool sqlStep(QSqlQuery& q, const Step& s, QString* why)
{
    const QString t = QStringLiteral("\"%1\"").arg(s.table);
    bool ok = true;
    switch (s.op) {
    case Step::SetValue:
        // The name is the only key, so if an earlier step has added a second row of that name,
        // both rows get the value.
        ok = runSql(q, QStringLiteral("update %1 set value=? where name=?").arg(t), {s.value, s.name}) && q.numRowsAffected() > 0;
        break;
    case Step::InsertRow:
        // A rowid one below the smallest puts the new row ahead of the others when they are read
        // by rowid: with rows 1 to 9 it gets 0. In an empty table coalesce gives 1, and so 0
        // again. Without a rowid SQLite normally takes one above the largest, which puts the row
        // last.
        ok = s.before ? runSql(q, QStringLiteral("insert into %1(rowid, name, value) values((select coalesce(min(rowid), 1) from %1) - 1, ?, ?)").arg(t), {s.name, s.value})
                      : runSql(q, QStringLiteral("insert into %1(name, value) values(?, ?)").arg(t), {s.name, s.value});
        break;
    case Step::DeleteRow:
        ok = runSql(q, QStringLiteral("delete from %1 where name=?").arg(t), {s.name}) && q.numRowsAffected() > 0;
        break;
    case Step::RenameRow:
        ok = runSql(q, QStringLiteral("update %1 set name=? where name=?").arg(t), {s.name2, s.name}) && q.numRowsAffected() > 0;
        break;
    case Step::SwapValues: {
        // Both values are read before either is written, as the first update overwrites the value
        // that the second one needs.
        QString a, b;
        ok = runSql(q, QStringLiteral("select value from %1 where name=?").arg(t), {s.name}) && q.next();
        a = ok ? q.value(0).toString() : QString();
        ok = ok && runSql(q, QStringLiteral("select value from %1 where name=?").arg(t), {s.name2}) && q.next();
        b = ok ? q.value(0).toString() : QString();
        ok = ok && runSql(q, QStringLiteral("update %1 set value=? where name=?").arg(t), {b, s.name}) &&
             runSql(q, QStringLiteral("update %1 set value=? where name=?").arg(t), {a, s.name2});
        break;
    }
    case Step::Reorder: {
        // The rows are held in memory, shuffled, and inserted again after the table is emptied, so
        // their new rowids follow the shuffled order. The shuffle has its own generator, seeded
        // from the step, so the step does not depend on what was drawn before it.
        QVector<QVariantList> rows;
        ok = runSql(q, QStringLiteral("select * from %1 order by rowid").arg(t));
        int columns = 0;
        while (ok && q.next()) {
            QVariantList r;
            columns = q.record().count();
            for (int c = 0; c < columns; ++c)
                r << q.value(c);
            rows << r;
        }
        std::mt19937_64 rng(quint64(s.seed));
        std::shuffle(rows.begin(), rows.end(), rng);
        // This has to wait until the loop above has read every row, because the same query object
        // runs the delete.
        ok = ok && runSql(q, QStringLiteral("delete from %1").arg(t));
        // One question mark per column: 2 columns give "?,?". An empty table leaves the text
        // empty, but then there is no row to insert either.
        const QString marks = QStringList(QVector<QString>(columns, QStringLiteral("?")).toList()).join(QLatin1Char(','));
        for (const QVariantList& r : rows)
            ok = ok && runSql(q, QStringLiteral("insert into %1 values(%2)").arg(t, marks), r);
        break;
    }
    case Step::DropTable:
        ok = runSql(q, QStringLiteral("drop table %1").arg(t));
        break;
    case Step::RenameTable:
        // With before set, an empty table takes the old name, so a reader finds the table but no
        // rows. Without it the table is missing under that name.
        ok = runSql(q, QStringLiteral("alter table %1 rename to \"%2\"").arg(t, s.name2)) &&
             (!s.before || runSql(q, QStringLiteral("create table %1 (name TEXT, value TEXT)").arg(t)));
        break;
    case Step::SwapTables:
        // Two tables cannot bear one name at the same time, so the first is parked under a third
        // name. If a later rename fails, apply drops the whole scratch database, so the half-done
        // swap goes no further.
        ok = runSql(q, QStringLiteral("alter table %1 rename to \"fuzz_swap\"").arg(t)) &&
             runSql(q, QStringLiteral("alter table \"%1\" rename to %2").arg(s.name2, t)) &&
             runSql(q, QStringLiteral("alter table \"fuzz_swap\" rename to \"%1\"").arg(s.name2));
        break;
    default:
        break;
    }
    if (!ok && why)
        *why = QStringLiteral("%1: %2").arg(s.text(), q.lastError().text());
    return ok;
}

// Rests on the order of the enum: a new database operation must be declared no later than
// SwapTables, or apply would treat it as a step on file bytes.
bool isSqlStep(const Step& s) { return s.op <= Step::SwapTables; }

}  // namespace

// The names stand in the order of Kind. The assertion checks only their number, so a kind moved in
// the enum must be moved here too. A value out of range, Count included, gives "several". sweep
// uses these texts as keys, so two kinds with one name would be counted together.
const char* kindName(Kind k)
{
    static const char* const names[] = {
        "db bits flipped", "db digit changed in place", "db cut short", "db page zeroed",
        "row duplicated", "row deleted", "rows reordered", "row renamed", "row values swapped",
        "fields swapped", "field another valid value", "field written another way", "field dropped or added",
        "table dropped, renamed or swapped", "image cut short", "image bits flipped", "image as PNG",
        "image of another size", "image of another depth", "image pixels changed", "image deleted",
        "images swapped", "image added in a free slot"};
    static_assert(sizeof names / sizeof names[0] == int(Kind::Count), "a name per kind");
    return int(k) >= 0 && int(k) < int(Kind::Count) ? names[int(k)] : "several";
}

// Describes a step for reports and for the reasons apply gives. The field before has two meanings:
// the place of an inserted row, or an empty table left behind by a rename.
QString Step::text() const
{
    auto q = [](const QString& s) { return QStringLiteral("'%1'").arg(s); };
    switch (op) {
    case SetValue: return QStringLiteral("%1 row %2 := %3").arg(table, q(name), q(value));
    case InsertRow: return QStringLiteral("%1 gets a second row %2 = %3 %4 the others").arg(table, q(name), q(value), before ? "before" : "after");
    case DeleteRow: return QStringLiteral("%1 row %2 deleted").arg(table, q(name));
    case RenameRow: return QStringLiteral("%1 row %2 renamed %3").arg(table, q(name), q(name2));
    case SwapValues: return QStringLiteral("%1 rows %2 and %3 swap values").arg(table, q(name), q(name2));
    case Reorder: return QStringLiteral("%1 rows stored again in order %2").arg(table).arg(seed);
    case DropTable: return QStringLiteral("table %1 dropped").arg(table);
    case RenameTable: return QStringLiteral("table %1 renamed %2%3").arg(table, name2, before ? ", an empty one in its place" : "");
    case SwapTables: return QStringLiteral("tables %1 and %2 swapped").arg(table, name2);
    case FlipBits: return QStringLiteral("%1 byte %2 xor 0x%3").arg(file).arg(offset).arg(mask, 2, 16, QLatin1Char('0'));
    case PutBytes: return QStringLiteral("%1 bytes at %2 := %3").arg(file).arg(offset).arg(QString::fromLatin1(bytes.toHex()));
    case Cut: return QStringLiteral("%1 cut to %2 bytes").arg(file).arg(length);
    case DeleteFile: return QStringLiteral("%1 deleted").arg(file);
    case SwapFiles: return QStringLiteral("%1 and %2 swap contents").arg(file, file2);
    case Reencode: return QStringLiteral("%1 stored as %2, the same pixels").arg(file, format);
    case Resize: return QStringLiteral("%1 resized to %2 x %3").arg(file).arg(width).arg(height);
    case Paint:
        // A frame number of 0 or more wins over fill.
        return QStringLiteral("%1 (%2, %3) %4 x %5 := %6").arg(file).arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height)
            .arg(frame >= 0 ? QStringLiteral("frame %1").arg(frame) : QStringLiteral("value %1").arg(fill));
    case WriteFrame: return QStringLiteral("%1 := frame %2 as a template").arg(file).arg(frame);
    }
    return QString();
}

QString Mutation::text() const
{
    QStringList parts;
    for (const Step& s : steps)
        parts << s.text();
    return QStringLiteral("[%1] %2").arg(QLatin1String(kindName(kind)), parts.join(QStringLiteral("; ")));
}

// Takes its own copy of the folder and frames and lists the tables and rows once, so that drawing
// needs no database. The frames are cloned because copying a cv::Mat shares its pixels.
MutationSource::MutationSource(const Files& taught, const cv::Mat frames[3], const QString& scratchDir)
    : m_taught(taught), m_scratch(scratchDir)
{
    for (int k = 0; k < 3; ++k)
        m_frames[k] = frames[k].clone();
    QDir().mkpath(m_scratch);
    const QString path = m_scratch + QStringLiteral("/rows.db");
    QFile::remove(path);
    {
        // The inner block closes the file, so all bytes are written before SQLite opens it.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(taught.value(kParam));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kMutateConnection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // Sorting by name fixes the order of m_tables. The draws pick by position, so the same
            // seed finds the same table.
            q.exec(QStringLiteral("select name from sqlite_master where type='table' order by name"));
            while (q.next())
                m_tables << q.value(0).toString();
            // The table names are all read before this loop, because the same query object is used
            // again for the rows. A table without the columns name and value is skipped here but
            // stays in m_tables, so it can still be dropped, renamed or swapped.
            for (const QString& table : m_tables) {
                if (!q.exec(QStringLiteral("select name, value from \"%1\" order by rowid").arg(table)))
                    continue;
                while (q.next())
                    m_rows << Row{table, q.value(0).toString(), q.value(1).toString()};
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kMutateConnection);
    QFile::remove(path);
}

// With several rows of one name the first by rowid wins. A row that is not there gives a null
// string.
QString MutationSource::valueOf(const QString& table, const QString& name) const
{
    for (const Row& r : m_rows)
        if (r.table == table && r.name == name)
            return r.value;
    return QString();
}

const MutationSource::Row& MutationSource::pickRow(std::mt19937_64& rng, bool numericOnly) const
{
    // Mostly the rows a judgement of camera 1 reads: the system parameters and table cammer0.
    const double p = std::uniform_real_distribution<double>(0, 1)(rng);
    // About 30 % of the picks go to sysparam, 55 % to cammer0 and 15 % to the other tables, which
    // an empty want stands for.
    const QString want = p < 0.3 ? QStringLiteral("sysparam") : p < 0.85 ? QStringLiteral("cammer0") : QString();
    QVector<int> candidates;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows.at(i);
        const bool inTable = want.isEmpty() ? (r.table != QLatin1String("sysparam") && r.table != QLatin1String("cammer0")) : r.table == want;
        if (inTable && (!numericOnly || !numberFields(r.value).isEmpty()))
            candidates << i;
    }
    // If the chosen table has no fitting row, all tables are open to the pick. At least one row
    // must fit by then, as oneOf needs an element.
    if (candidates.isEmpty()) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (!numericOnly || !numberFields(m_rows.at(i).value).isEmpty())
                candidates << i;
    }
    return m_rows.at(oneOf(rng, candidates));
}

// Any file but PARAM.db counts as an image. Without a fitting file the result is an empty name.
QString MutationSource::pickImage(std::mt19937_64& rng, bool templatesOnly) const
{
    QVector<QString> files;
    for (auto it = m_taught.constBegin(); it != m_taught.constEnd(); ++it)
        if (it.key() != kParam && (!templatesOnly || it.key().contains(QLatin1String("/template"))))
            files << it.key();
    return files.isEmpty() ? QString() : oneOf(rng, files);
}

// Gives another plausible value for one field, with the range chosen by the row's name and the
// field's place. Most branches cannot return the present value, but a step or move that is held at
// a limit can, so a caller that needs a change has to compare.
QString MutationSource::validValue(const Row& row, int field, std::mt19937_64& rng) const
{
    const QStringList f = fieldsOf(row.value);
    const int cur = f.value(field).toInt();
    // The result differs from cur in every case. After 20 draws that hit cur it takes an end of
    // the range: other(0, 3) with cur 3 falls back to 0. A range of one value that cur already
    // holds gives lo + 1, which lies outside it.
    auto other = [&](int lo, int hi) {
        if (hi <= lo)
            return QString::number(cur == lo ? lo + 1 : lo);
        int v = cur;
        for (int tries = 0; tries < 20 && v == cur; ++tries)
            v = uniform(rng, lo, hi);
        return QString::number(v == cur ? (cur == lo ? hi : lo) : v);
    };
    if (row.name.startsWith(QLatin1String("ROI"))) {
        // The type in field 3 decides the ranges of fields 0 to 2. A missing field reads as 0.
        const int type = f.value(3).toInt();
        switch (field) {
        case 3:  // the type: ignore most of all
            return cur != 2 && chance(rng, 0.5) ? QStringLiteral("2") : other(0, 10);
        case 4: {
            // Only the present code is taken out, so at least three are left to choose from.
            QVector<QString> codes{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("258")};
            codes.removeAll(f.value(4));
            return oneOf(rng, codes);
        }
        case 5: return other(0, 3);
        case 6: return QString::number(std::max(0, cur + (chance(rng, 0.5) ? 1 : -1)));
        case 0: case 1: case 2: {
            // The first three fields are not in the order in which rangeOf counts: field 1 is
            // index 0, field 2 is index 1 and field 0 is index 2.
            const int k = field == 1 ? 0 : field == 2 ? 1 : 2;
            const roiparams::Range& r = roiparams::rangeOf(type, k);
            return other(r.lo, r.hi);
        }
        default: {  // a coordinate, or a ring's packed radii: moved within the screen
            // From field 7 on, x and y take turns: 7 is an x, 8 a y. A y of 1000 moved by 150
            // would be 1150 and is held at 1077.
            const bool y = (field - 7) % 2 == 1;
            return QString::number(std::clamp(cur + uniform(rng, -200, 200), 3, y ? 1077 : 1917));
        }
        }
    }
    // The range reaches one above the present value: from 4 the result is 0 to 5 without 4.
    if (row.name.startsWith(QLatin1String("detect")) && field == 0)
        return other(0, cur + 1);
    // A 0 or 1 is treated as a switch and flipped in 70 % of the draws. Otherwise it gets a number
    // from 2 to 10, which no switch has.
    if (cur == 0 || cur == 1)
        return chance(rng, 0.7) ? QString::number(1 - cur) : other(2, 10);
    // For 5 the choices are 6, 4, 0 or a draw from 0 to 20 without 5. The list is built whole
    // before the pick, so other uses up random numbers even when its entry is not taken.
    return oneOf(rng, QVector<QString>{QString::number(cur + 1), QString::number(std::max(0, cur - 1)), QStringLiteral("0"),
                                       other(0, 2 * cur + 10)});
}

// The generator starts afresh from seed and index, so one trial can be repeated without those
// before it. The kinds take turns by index: with the 23 kinds named above, index 25 gives kind 2.
// The index must not be negative.
Mutation MutationSource::draw(quint64 seed, int index) const
{
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + quint64(index) * 0xBF58476D1CE4E5B9ull + 1);
    return drawKind(Kind(index % int(Kind::Count)), rng);
}

// Each part is drawn from the taught folder and not from the result of the parts before it. A
// later step may therefore look for a row or table that an earlier one removed, and apply then
// gives up the whole mutation. The kind is left at its default, as the parts may be of several
// kinds.
Mutation MutationSource::drawStacked(quint64 seed, int index, int stacked) const
{
    std::mt19937_64 rng(seed * 0x94D049BB133111EBull + quint64(index) * 0x9E3779B97F4A7C15ull + 7);
    Mutation m;
    for (int i = 0; i < stacked; ++i)
        m.steps += drawKind(Kind(uniform(rng, 0, int(Kind::Count) - 1)), rng).steps;
    return m;
}

// Turns a kind into steps. The order of the random draws is part of the result: one more draw, or
// two exchanged, changes what a known seed and index give. If nothing fits, the mutation comes
// back without steps and the trial counts as not applied.
Mutation MutationSource::drawKind(Kind kind, std::mt19937_64& rng) const
{
    Mutation m;
    m.kind = kind;
    const QByteArray db = m_taught.value(kParam);
    auto add = [&m](const Step& s) { m.steps << s; };
    Step s;
    switch (kind) {
    case Kind::DbBitFlip:
        // One to three single bits. If the same bit comes up twice, the two flips cancel each
        // other.
        for (int i = uniform(rng, 1, 3); i > 0; --i) {
            s.op = Step::FlipBits;
            s.file = kParam;
            s.offset = uniform(rng, 0, db.size() - 1);
            s.mask = 1 << uniform(rng, 0, 7);
            add(s);
        }
        break;
    case Kind::DbDigitInPlace: {
        // Changes a stored digit without going through SQLite. The text of name and value lie side
        // by side in a record, so the two joined are searched for in the raw bytes. A row that is
        // not found that way, or has no digit, costs one of the 50 tries.
        for (int tries = 0; tries < 50 && m.steps.isEmpty(); ++tries) {
            const Row& r = pickRow(rng, false);  // any digit: a number, a digest, a file name
            const QByteArray record = r.name.toUtf8() + r.value.toUtf8();
            const int at = db.indexOf(record);
            if (at < 0)
                continue;
            QVector<int> digits;
            for (int i = 0; i < r.value.size(); ++i)
                if (r.value.at(i).isDigit())
                    digits << i;
            if (digits.isEmpty())
                continue;
            const int i = oneOf(rng, digits);
            // Draws from nine digits and steps over the old one: for an old 5, a draw of 4 stays
            // 4, 5 becomes 6 and 8 becomes 9. The digit therefore always changes, and each other
            // digit is equally likely.
            char d = char('0' + uniform(rng, 0, 8));
            if (d >= r.value.at(i).toLatin1())
                ++d;
            s.op = Step::PutBytes;
            s.file = kParam;
            // With the record at 5000, a name of 4 bytes and digit 2 of the value, this is byte
            // 5006. One byte replaces one, so no length in the database changes.
            s.offset = at + r.name.toUtf8().size() + i;
            s.bytes = QByteArray(1, d);
            add(s);
        }
        break;
    }
    case Kind::DbCut:
        s.op = Step::Cut;
        s.file = kParam;
        // Half the cuts fall on any byte, half on a multiple of 4096. For 40960 bytes the factor
        // runs from 0 to 9, so at most 36864 bytes stay. Below 8192 bytes the second way leaves
        // nothing.
        s.length = chance(rng, 0.5) ? uniform(rng, 0, db.size() - 1) : 4096 * uniform(rng, 0, std::max(0, db.size() / 4096 - 1));
        add(s);
        break;
    case Kind::DbPageZeroed: {
        // An SQLite file keeps its page size in bytes 16 and 17, high byte first: 0x10 0x00 is
        // 4096. The value 1 stands for 65536, which does not fit in two bytes. The floor of 512
        // keeps the division below from meeting a zero.
        const int pageSize = db.size() > 17 ? ((uchar(db[16]) << 8) | uchar(db[17])) : 4096;
        const int page = pageSize == 1 ? 65536 : std::max(512, pageSize);
        s.op = Step::PutBytes;
        s.file = kParam;
        s.offset = qint64(page) * uniform(rng, 0, std::max(0, db.size() / page - 1));
        s.bytes = QByteArray(page, '\0');
        add(s);
        break;
    }
    case Kind::RowDuplicate: {
        const Row& r = pickRow(rng, false);
        s.op = Step::InsertRow;
        s.table = r.table;
        s.name = r.name;
        s.before = chance(rng, 0.5);
        // Variant 0 stores an exact copy, 1 the value of another row of the family, 2 the value
        // with one number changed. If 1 or 2 finds nothing to use, the exact copy set next stays.
        const int variant = uniform(rng, 0, 2);
        s.value = r.value;
        if (variant == 1) {
            QVector<QString> values;
            for (const Row& o : m_rows)
                if (family(o.table, o.name) == family(r.table, r.name) && o.value != r.value)
                    values << o.value;
            if (!values.isEmpty())
                s.value = oneOf(rng, values);
        } else if (variant == 2 && !numberFields(r.value).isEmpty()) {
            const int field = oneOf(rng, numberFields(r.value));
            s.value = withField(r.value, field, validValue(r, field, rng));
        }
        add(s);
        break;
    }
    case Kind::RowDelete: {
        const Row& r = pickRow(rng, false);
        s.op = Step::DeleteRow;
        s.table = r.table;
        s.name = r.name;
        add(s);
        break;
    }
    case Kind::RowReorder: {
        s.op = Step::Reorder;
        // Taking the table from a picked row means that it holds at least one row.
        s.table = pickRow(rng, false).table;
        s.seed = uniform(rng, 1, 1000000);
        add(s);
        break;
    }
    case Kind::RowRename: {
        const Row& r = pickRow(rng, false);
        s.op = Step::RenameRow;
        s.table = r.table;
        s.name = r.name;
        QVector<QString> names;
        for (const Row& o : m_rows)
            if (o.table == r.table && o.name != r.name)
                names << o.name;
        static const QRegularExpression tail(QStringLiteral("(\\d+)$"));
        const QRegularExpressionMatch last = tail.match(r.name);
        // Variant 0 takes the name of another row in the table, 1 moves the number at the end of
        // the name by one, 2 adds a blank or changes the case. When 0 or 1 cannot be done, the
        // last branch stands in.
        const int variant = uniform(rng, 0, 2);
        if (variant == 0 && !names.isEmpty()) {
            s.name2 = oneOf(rng, names);
        } else if (variant == 1 && last.hasMatch()) {
            // ROI3 becomes ROI2 or ROI4. Leading zeros are lost, as the number is written anew:
            // ROI09 gives ROI8 or ROI10.
            const int n = last.captured(1).toInt() + (chance(rng, 0.5) ? 1 : -1);
            s.name2 = r.name.left(last.capturedStart(1)) + QString::number(std::max(0, n == last.captured(1).toInt() ? n + 1 : n));
        } else {
            // The new name differs only by a blank at its end or by case: ROI3 becomes "ROI3 " or
            // "roi3".
            s.name2 = chance(rng, 0.5) ? r.name + QLatin1Char(' ') : r.name.toLower() == r.name ? r.name.toUpper() : r.name.toLower();
        }
        add(s);
        break;
    }
    case Kind::RowValuesSwapped: {
        for (int tries = 0; tries < 50 && m.steps.isEmpty(); ++tries) {
            const Row& a = pickRow(rng, false);
            QVector<QString> partners;
            // Equal values are left out because swapping them would change nothing. A row of
            // another family gets in with a chance of 10 %, drawn for each such row.
            for (const Row& o : m_rows)
                if (o.table == a.table && o.name != a.name && o.value != a.value &&
                    (family(o.table, o.name) == family(a.table, a.name) || chance(rng, 0.1)))
                    partners << o.name;
            if (partners.isEmpty())
                continue;
            s.op = Step::SwapValues;
            s.table = a.table;
            s.name = a.name;
            s.name2 = oneOf(rng, partners);
            add(s);
        }
        break;
    }
    case Kind::FieldsSwapped:
    case Kind::FieldValid:
    case Kind::FieldText:
    case Kind::FieldCount: {
        // The four field kinds share this loop: pick a row with a number in it, build a new value,
        // and keep it only if it differs from the old one. Each continue costs one of the 50
        // tries.
        for (int tries = 0; tries < 50 && m.steps.isEmpty(); ++tries) {
            const Row& r = pickRow(rng, true);
            QStringList f = fieldsOf(r.value);
            const QVector<int> numbers = numberFields(r.value);
            if (f.isEmpty() || numbers.isEmpty())
                continue;
            // A new number or another spelling needs a field that is a number; swapping and
            // dropping take any field.
            const int i = kind == Kind::FieldValid || kind == Kind::FieldText ? oneOf(rng, numbers) : uniform(rng, 0, f.size() - 1);
            QString value;
            if (kind == Kind::FieldsSwapped) {
                QVector<int> others;
                for (int j = 0; j < f.size(); ++j)
                    if (f.at(j) != f.at(i))
                        others << j;
                if (others.isEmpty())
                    continue;
                const int j = oneOf(rng, others);
                // f still holds the old texts, so the second replacement does not see the first:
                // "10 20 30" with i 0 and j 2 becomes "30 20 10".
                value = withField(withField(r.value, i, f.at(j)), j, f.at(i));
            } else if (kind == Kind::FieldValid) {
                value = withField(r.value, i, validValue(r, i, rng));
            } else if (kind == Kind::FieldText) {
                // The same digits as full-width characters, which start at U+FF10. QChar counts
                // them as digits, but they are not ASCII.
                QString full;
                for (const QChar c : f.at(i))
                    full += c.isDigit() ? QChar(0xFF10 + c.digitValue()) : c;
                // A 7 becomes 07, +7, 7.0, a full-width 7, a 7 with a blank before it, or 0x7. A 0
                // gets -0 in the last place.
                const QVector<QString> ways{QStringLiteral("0") + f.at(i), QStringLiteral("+") + f.at(i), f.at(i) + QStringLiteral(".0"), full,
                                            QStringLiteral(" ") + f.at(i), f.at(i) == QLatin1String("0") ? QStringLiteral("-0") : QStringLiteral("0x") + f.at(i)};
                // With six ways, 0 to 5 rewrite the one field, 6 adds a blank at the end, 7 puts
                // tabs between the fields and 8 adds a blank in front. A value of one field has no
                // gap for a tab, so 7 acts as 8 there.
                const int way = uniform(rng, 0, ways.size() + 2);
                if (way < ways.size()) {
                    value = withField(r.value, i, ways.at(way));
                } else if (way == ways.size()) {
                    value = r.value + QStringLiteral(" ");
                } else if (way == ways.size() + 1 && f.size() > 1) {
                    value = f.join(QLatin1Char('\t'));
                } else {
                    value = QStringLiteral(" ") + r.value;
                }
            } else {
                // Drops the last field, drops field i, or appends a 0 or 1. Joining with single
                // blanks also loses a blank at the end of the value.
                const int way = uniform(rng, 0, 2);
                if (way == 0) {
                    f.removeLast();
                } else if (way == 1) {
                    f.removeAt(i);
                } else {
                    f << (chance(rng, 0.5) ? QStringLiteral("0") : QStringLiteral("1"));
                }
                value = f.join(QLatin1Char(' '));
            }
            if (value == r.value)
                continue;
            s.op = Step::SetValue;
            s.table = r.table;
            s.name = r.name;
            s.value = value;
            add(s);
        }
        break;
    }
    case Kind::TableChanged: {
        const QString table = chance(rng, 0.7) ? QStringLiteral("cammer0") : oneOf(rng, m_tables.toVector());
        s.table = table;
        const int way = uniform(rng, 0, 2);
        if (way == 0) {
            s.op = Step::DropTable;
        } else if (way == 1) {
            s.op = Step::RenameTable;
            s.name2 = table + QStringLiteral("_old");
            s.before = chance(rng, 0.5);
        } else {
            QVector<QString> others;
            for (const QString& t : m_tables)
                if (t != table)
                    others << t;
            s.op = Step::SwapTables;
            // With no second table this name does not exist, so the swap fails in apply and the
            // trial counts as not applied.
            s.name2 = others.isEmpty() ? table + QStringLiteral("_x") : oneOf(rng, others);
        }
        add(s);
        break;
    }
    case Kind::ImageCut: {
        s.op = Step::Cut;
        s.file = pickImage(rng);
        // Every fraction is below 1, so a file that is not empty always gets shorter: 0.95 of 1000
        // bytes leaves 950.
        const QVector<double> fractions{0.3, 0.6, 0.95, 0.99, std::uniform_real_distribution<double>(0, 1)(rng)};
        s.length = qint64(oneOf(rng, fractions) * m_taught.value(s.file).size());
        add(s);
        break;
    }
    case Kind::ImageBitFlip:
        s.file = pickImage(rng);
        for (int i = uniform(rng, 1, 3); i > 0; --i) {
            s.op = Step::FlipBits;
            // Half the flips go to the first 1078 bytes, the rest anywhere. In a shorter file the
            // first way can land past the end, which apply refuses.
            s.offset = chance(rng, 0.5) ? uniform(rng, 0, 1077) : uniform(rng, 0, m_taught.value(s.file).size() - 1);
            s.mask = 1 << uniform(rng, 0, 7);
            add(s);
        }
        break;
    case Kind::ImagePng:
    case Kind::ImageOtherDepth:
        s.op = Step::Reencode;
        s.file = pickImage(rng);
        s.format = kind == Kind::ImagePng ? QStringLiteral("png") : QStringLiteral("bmp24");
        add(s);
        break;
    case Kind::ImageOtherSize: {
        s.op = Step::Resize;
        s.file = pickImage(rng);
        const QVector<QSize> sizes{{639, 480}, {640, 479}, {641, 480}, {320, 240}, {1280, 960}, {480, 640}};
        const QSize size = oneOf(rng, sizes);
        s.width = size.width();
        s.height = size.height();
        add(s);
        break;
    }
    case Kind::ImagePixels: {
        s.op = Step::Paint;
        s.file = pickImage(rng);
        const cv::Size size = m_frames[0].size();
        cv::Mat diff;
        // The box around all pixels where frames 1 and 0 differ by more than 40. If there are none
        // it is empty, and painting it changes no pixel.
        cv::absdiff(m_frames[1], m_frames[0], diff);
        const cv::Rect part = cv::boundingRect(diff > 40);
        // The corner stays at least 40 pixels from the right and lower edges, so the sides drawn
        // from 8 upward have room: in a width of 640, x is at most 600.
        const int x = uniform(rng, 0, size.width - 40), y = uniform(rng, 0, size.height - 40);
        // The height drawn before the width: the order of a call's arguments is the compiler's
        // own, and a seed must give the same mutations with any compiler.
        const int height = uniform(rng, 8, size.height - y);
        const QVector<cv::Rect> rects{part, cv::Rect(0, 0, size.width, size.height),
                                      cv::Rect(x, y, uniform(rng, 8, size.width - x), height)};
        s.rect = oneOf(rng, rects);
        // A file with this ending is filled with one value and never from a frame, with 255 in 70
        // % of the draws and a lower value otherwise.
        const bool mask = s.file.endsWith(QLatin1String("ignorepoint.bmp"));
        if (!mask && chance(rng, 0.6)) {
            s.frame = 1;
        } else {
            s.fill = mask ? (chance(rng, 0.7) ? 255 : uniform(rng, 0, 254)) : uniform(rng, 0, 255);
        }
        add(s);
        break;
    }
    case Kind::ImageDelete:
        s.op = Step::DeleteFile;
        s.file = pickImage(rng);
        add(s);
        break;
    case Kind::ImageSwap: {
        s.op = Step::SwapFiles;
        s.file = pickImage(rng);
        // Draws again until the two files differ, at most 20 times. With a single image they stay
        // equal and no step is added.
        for (int tries = 0; tries < 20 && (s.file2.isEmpty() || s.file2 == s.file); ++tries)
            s.file2 = pickImage(rng);
        if (s.file2 != s.file)
            add(s);
        break;
    }
    case Kind::ImageAdded: {
        s.op = Step::WriteFrame;
        // The folder is the first part of a template's path. The slot number is drawn without
        // looking at the folder, and WriteFrame creates the file or replaces one of that name.
        const QString folder = pickImage(rng, true).section(QLatin1Char('/'), 0, 0);
        s.file = QStringLiteral("%1/template%2.bmp").arg(folder).arg(uniform(rng, 1, 12));
        s.frame = chance(rng, 0.6) ? 1 : uniform(rng, 0, 2);
        add(s);
        break;
    }
    case Kind::Count:
        break;
    }
    return m;
}

// Works on a copy and sets *out only when every step has succeeded; the first failure gives up the
// whole mutation and leaves *out as it was. The caller must pass a why that is not null, as it is
// written without a test.
bool MutationSource::apply(const Mutation& m, Files* out, QString* why) const
{
    Files files = m_taught;
    int i = 0;
    while (i < m.steps.size()) {
        // Database steps that follow one another share one session, and the bytes are read back
        // before the next file step. Two row steps and a bit flip thus open SQLite once, and the
        // flip works on the database as the row steps left it.
        if (isSqlStep(m.steps.at(i))) {
            const QString path = m_scratch + QStringLiteral("/mutate.db");
            QFile::remove(path);
            {
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly) || f.write(files.value(kParam)) != files.value(kParam).size()) {
                    *why = QStringLiteral("scratch file");
                    return false;
                }
            }
            bool ok = true;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kMutateConnection);
                db.setDatabaseName(path);
                // SQLite reads the file only when it first needs it, so damage from an earlier
                // step may show up in sqlStep and not here.
                ok = db.open();
                if (!ok)
                    *why = QStringLiteral("PARAM.db does not open for the mutation");
                {
                    // The query lives in an inner block so that it is gone before the connection
                    // is closed and removed.
                    QSqlQuery q(db);
                    for (; ok && i < m.steps.size() && isSqlStep(m.steps.at(i)); ++i)
                        ok = sqlStep(q, m.steps.at(i), why);
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(kMutateConnection);
            // The scratch file may stay behind here; the next database step removes it before
            // writing its own.
            if (!ok)
                return false;
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            files[kParam] = f.readAll();
            f.close();
            QFile::remove(path);
            continue;
        }
        // The step is counted here because the database branch above moves i on by itself.
        const Step& s = m.steps.at(i++);
        // Tested before the lookup below, which would add an empty entry for an unknown name.
        // WriteFrame is let through because it may create its file.
        if (s.op != Step::WriteFrame && !files.contains(s.file)) {
            *why = QStringLiteral("%1: no such file").arg(s.text());
            return false;
        }
        // The reference is not used again after DeleteFile removes the entry it points to.
        QByteArray& bytes = files[s.file];
        switch (s.op) {
        case Step::FlipBits:
            if (s.offset < 0 || s.offset >= bytes.size())
                return *why = s.text() + QStringLiteral(": beyond the file"), false;
            bytes[int(s.offset)] = char(bytes.at(int(s.offset)) ^ s.mask);
            break;
        case Step::PutBytes:
            // The new bytes must fit in whole, so the file keeps its length.
            if (s.offset < 0 || s.offset + s.bytes.size() > bytes.size())
                return *why = s.text() + QStringLiteral(": beyond the file"), false;
            bytes.replace(int(s.offset), s.bytes.size(), s.bytes);
            break;
        case Step::Cut:
            // A length beyond the end leaves the file as it is.
            bytes.truncate(int(s.length));
            break;
        case Step::DeleteFile:
            files.remove(s.file);
            break;
        case Step::SwapFiles:
            if (!files.contains(s.file2))
                return *why = s.text() + QStringLiteral(": no such file"), false;
            std::swap(files[s.file], files[s.file2]);
            break;
        case Step::Reencode: {
            QImage image = decoded(bytes);
            if (image.isNull())
                return *why = s.text() + QStringLiteral(": does not decode"), false;
            // Any format other than png is stored as a BMP with 24 bits per pixel. The file keeps
            // its name either way.
            if (s.format == QLatin1String("png"))
                bytes = encoded(image, "PNG");
            else
                bytes = encoded(image.convertToFormat(QImage::Format_RGB888), "BMP");
            break;
        }
        case Step::Resize: {
            const QImage image = decoded(bytes);
            if (image.isNull())
                return *why = s.text() + QStringLiteral(": does not decode"), false;
            cv::Mat grey(image.height(), image.width(), CV_8UC1);
            const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < g.height(); ++y)
                std::memcpy(grey.ptr(y), g.constScanLine(y), size_t(g.width()));
            cv::Mat resized;
            // Nearest neighbour only repeats or drops pixels, so no grey value appears that the
            // image did not have.
            cv::resize(grey, resized, cv::Size(s.width, s.height), 0, 0, cv::INTER_NEAREST);
            bytes = encoded(greyImage(resized), "BMP");
            break;
        }
        case Step::Paint: {
            // One byte must be one pixel, since the loop writes line[x] directly. An image that an
            // earlier step stored with 24 bits is therefore refused.
            QImage image = decoded(bytes);
            if (image.isNull() || image.format() != QImage::Format_Indexed8)
                return *why = s.text() + QStringLiteral(": no 8-bit image"), false;
            // Clipped to the image, as the rectangle was measured on a frame and an earlier step
            // may have made the image smaller.
            const cv::Rect r = s.rect & cv::Rect(0, 0, image.width(), image.height());
            for (int y = r.y; y < r.y + r.height; ++y) {
                uchar* line = image.scanLine(y);
                // Where the image reaches beyond the frame, or no frame is named, the fill value
                // is used.
                for (int x = r.x; x < r.x + r.width; ++x)
                    line[x] = s.frame >= 0 && s.frame < 3 && y < m_frames[s.frame].rows && x < m_frames[s.frame].cols
                        ? m_frames[s.frame].at<uchar>(y, x) : uchar(s.fill);
            }
            bytes = encoded(image, "BMP");
            break;
        }
        case Step::WriteFrame:
            if (s.frame < 0 || s.frame >= 3)
                return *why = s.text() + QStringLiteral(": no such frame"), false;
            bytes = encoded(greyImage(m_frames[s.frame]), "BMP");
            break;
        default:
            break;
        }
    }
    *out = files;
    return true;
}

}  // namespace setupfuzz
