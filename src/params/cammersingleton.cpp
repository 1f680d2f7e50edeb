// Storage of the camera detection parameters in table cammer<N> of PARAM.db. Row detect<d>
// holds "count p0 .. p7"; row ROI<d>-<j> holds "param3 param1 param2 type shape output n"
// followed by the geometry in screen coordinates:
//   rectangle  x1 y1 x2 y2
//   ring       centerX centerY innerRadius*65536+radius
//   polygon    x y of each of the n vertices (and a trailing space)
// The shape code is the shape kind (1 rectangle, 2 polygon, 4 ring), 258 for a freehand polygon.
#include "params/cammersingleton.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/imagegeometry.h"
#include "mainwin/rizudovezo.h"
#include "params/inttext.h"
#include "params/roiparamranges.h"
#include "params/savetransaction.h"
#include "params/setupproof.h"
#include "params/wizardpara.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QVector>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <opencv2/core.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// A QString or cv::Mat member would stop the build here. Texts therefore go into fixed buffers, as
// in keepText(), and the masks are kept in the CammerWidget.
static_assert(std::is_trivially_copyable_v<CammerSingleton>, "compared and copied as raw memory");

namespace {

constexpr int kRoiSlots = CammerSingleton::kRois;
constexpr int kRowSyncQuestion = 788;  // copying the ROIs of one detection to another

bool exec(QSqlQuery& query, const QString& sql, const QVariantList& values = {})
{
    return runStatement(query, sql, values);
}

// Rows of a table by name (in table order), read in one pass. The table has no index on name,
// so looking every row up by name would scan the whole table once per row.
QHash<QString, QVector<qint64>> rowIdsByName(QSqlQuery& query, const QString& table)
{
    // Sorted by rowid, so first() means the same row in firstValue() and in saveTo(). The result
    // is read to its end before returning, because the next statement on the same query discards
    // it. A failed select looks like an empty table.
    QHash<QString, QVector<qint64>> ids;
    if (exec(query, QStringLiteral("select rowid, name from %1 order by rowid").arg(table)))
        while (query.next())
            ids[query.value(1).toString()].append(query.value(0).toLongLong());
    return ids;
}

// The value of the first row of that name, when there is one.
bool firstValue(QSqlQuery& query, const QString& table, const QHash<QString, QVector<qint64>>& ids,
                const QString& name, QString& value)
{
    // A missing name, a failed statement and a vanished row all give false, and value is then left
    // as it was.
    const auto it = ids.constFind(name);
    if (it == ids.constEnd())
        return false;
    if (!exec(query, QStringLiteral("select value from %1 where rowid=?").arg(table), {it->first()}) || !query.next())
        return false;
    value = query.value(0).toString();
    return true;
}

QString detectName(int d) { return QStringLiteral("detect%1").arg(d); }
QString roiName(int d, int j) { return QStringLiteral("ROI%1-%2").arg(d).arg(j); }

// The shared message box, when the main window has made one.
void showWarning(const QString& message)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(message);
    gpWarnBox->exec();
}

// The shared question box; without one nothing is confirmed.
bool confirmed(const QString& question)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(question);
    return gpChooseBox->exec() != 0;
}

// isX is 1 for an x coordinate and 0 for a y; CheckInRange() changes the number in place, hence
// the local copy.
int clampedCoordinate(int v, int isX)
{
    CheckInRange(&v, isX);
    return v;
}

bool detectionInRange(int d) { return d >= 0 && d < CammerSingleton::kDetections; }

// Loops over a detection's areas take their bound from here, so a negative or too large roiCount
// cannot lead past the slot arrays.
int boundedCount(int n) { return std::clamp(n, 0, kRoiSlots); }

} // namespace

CammerSingleton::CammerSingleton(int cameraIndex, CammerWidget* view)
    : camera(cameraIndex), owner(view)
{
    // Every byte is compared by the ROI editor: clear the gap after `camera` and the tail.
    char* afterCamera = reinterpret_cast<char*>(&camera) + sizeof camera;
    std::memset(afterCamera, 0, size_t(reinterpret_cast<char*>(&owner) - afterCamera));
    char* afterLast = reinterpret_cast<char*>(&selParam3) + sizeof selParam3;
    std::memset(afterLast, 0, size_t(reinterpret_cast<char*>(this) + sizeof *this - afterLast));
}

// A table name cannot be bound as a value and is put into the SQL text, so it is built from a
// checked index. An empty name tells loadFrom() and saveTo() to leave the database alone.
QString CammerSingleton::tableName() const
{
    // the index names a table: only the eight camera tables exist
    return (camera >= 0 && camera < 8) ? QStringLiteral("cammer%1").arg(camera) : QString();
}

void CammerSingleton::LoadDatafromFile(CammerWidget* view)
{
    if (!gpWin) {
        qWarning() << "camera parameters: no parameter database to load from";
        return;
    }
    loadFrom(gpWin->paramQuery, view);
}

bool CammerSingleton::SaveDatatoFile(unsigned detections)
{
    if (!gpWin) {
        qWarning() << "camera parameters: no parameter database to save to";
        return false;
    }
    return saveTo(gpWin->paramQuery, detections);
}

// Gives a slot whose row could not be taken a complete rectangle. Older circle or polygon data may
// stay in the slot, as shapeType decides which of the three is read.
void CammerSingleton::setDefaultRoi(int d, int j)
{
    // roiOutput[j] is shared by every detection: the others keep theirs.
    param3[d][j] = 3;
    param1[d][j] = 25;
    param2[d][j] = 100;
    roiType[d][j] = 0;
    shapeType[d][j] = ShapeRect;
    // The two-corner form of QRect includes both corners, so this is 51 x 51 pixels.
    rect[d][j].rect = QRect(QPoint(50, 50), QPoint(100, 100));
}

namespace {

// Also the index of the first geometry number in a row.
constexpr int kRoiHead = 7;  // param3 param1 param2 type shape output n
constexpr int kMaxOutput = 3;

void keepText(CammerSingleton::LoadFaultDetail& detail, const QString& text)
{
    // At most one byte less than the buffer is kept, so the text stays terminated. The whole
    // buffer is zeroed first because the object is compared byte by byte, and leftovers of a
    // longer text would count as a difference.
    const QByteArray bytes = text.toUtf8().left(int(sizeof detail.text) - 1);
    std::memset(detail.text, 0, sizeof detail.text);
    std::memcpy(detail.text, bytes.constData(), size_t(bytes.size()));
}


// A stored row read whole into `dt`: its numbers and how many there are, or nothing and the
// field that does not read.
std::optional<QVector<int>> readWholeRow(const QString& value, CammerSingleton::LoadFaultDetail& dt)
{
    dt = CammerSingleton::LoadFaultDetail{};
    WholeNumbers read = readWholeNumbers(value);
    if (!read.numbers) {
        // Fields count from 0 here; noteLoadFault() adds 1 when it names them.
        dt.field = read.badField;
        keepText(dt, read.badText);
        return std::nullopt;
    }
    dt.count = read.numbers->size();
    // A member of a local object is not moved by a plain return, so the move is written out.
    return std::move(read.numbers);
}
}  // namespace

// Checks a row without changing the object: first that every field is a number, then the count
// against the shape, then the shape code, the output and the coordinates. *numbers is written only
// when all of it holds, so a caller cannot pick up half a row.
CammerSingleton::LoadFault CammerSingleton::readRoiNumbers(const QString& value, int screenW, int screenH,
                                                           QVector<int>* numbers, LoadFaultDetail* detail)
{
    LoadFaultDetail scratch{};
    LoadFaultDetail& dt = detail ? *detail : scratch;
    const std::optional<QVector<int>> read = readWholeRow(value, dt);
    if (!read)
        return LoadNotANumber;
    const QVector<int>& v = *read;
    // A shape of no known kind is written without its vertex count: six values.
    if (v.size() < kRoiHead - 1) {
        dt.expected = kRoiHead;
        return LoadFieldCount;
    }
    // The low byte is the kind, the next one the freehand mark: 258 is 0x102, so kind 2 with the
    // mark set.
    const int code = v[4], kind = code & 0xff;
    // x and y alternate from the first coordinate on; count how many there are
    int coordinates = 0, expected = v.size();
    switch (kind) {
    case ShapeRect:
        coordinates = 4;
        expected = kRoiHead + 4;
        break;
    // Only the centre counts as coordinates. The third number packs both radii and would fail a
    // check against the screen, so it gets a check of its own below.
    case ShapeCircle:
        coordinates = 2;
        expected = kRoiHead + 3;
        break;
    case ShapePolygon:
        if (v.size() < kRoiHead) {
            dt.expected = kRoiHead;
            return LoadFieldCount;
        }
        // Checked before it is used, as the expected size is computed from it: 5 vertices mean 10
        // coordinates and 17 numbers in all. readRoiRow() also relies on this limit when it fills
        // the vertex array.
        if (v[6] < 1 || v[6] > RePolygon::kMaxPoints)
            return LoadPolygonPoints;
        coordinates = 2 * v[6];
        expected = kRoiHead + coordinates;
        break;
    // expected is still the row's own size here, so an unknown kind passes the count check with
    // any length from six numbers up.
    default:
        break;  // an unknown kind carries no geometry the judgement could read
    }
    if (v.size() != expected) {
        dt.expected = expected;
        return LoadFieldCount;
    }
    // True when the field lies outside lo..hi, both ends included; the detail is filled only then.
    auto outside = [&](int field, int lo, int hi) {
        if (v[field] >= lo && v[field] <= hi)
            return false;
        dt.field = field;
        dt.value = v[field];
        dt.lo = lo;
        dt.hi = hi;
        return true;
    };
    // The editor stores a shape's kind, and 258 for a freehand polygon.
    const bool knownKind = kind == ShapeRect || kind == ShapeCircle || kind == ShapePolygon;
    // Refuses a mark on a kind that has none: 257 is 0x101, a rectangle with the freehand bit, and
    // equals neither 1 nor 258.
    if (knownKind && code != kind && code != 0x100 + ShapePolygon) {
        dt.field = 4;
        dt.value = code;
        dt.lo = dt.hi = kind;
        return LoadValueOutOfRange;
    }
    if (outside(5, 0, kMaxOutput))
        return LoadValueOutOfRange;
    // With the screen size unknown, the bounds are left out. Otherwise fields 7, 9 and so on are x
    // and fields 8, 10 and so on are y; on a screen 1280 wide the largest x is 1279.
    if (screenW > 0 && screenH > 0)
        for (int k = 0; k < coordinates; ++k)
            if (outside(kRoiHead + k, 0, (k % 2 == 0 ? screenW : screenH) - 1))
                return LoadValueOutOfRange;
    // Refuses a negative number, which unpacked as unsigned would give an inner radius of 32768 or
    // more.
    if (kind == ShapeCircle && outside(kRoiHead + 2, 0, std::numeric_limits<int>::max()))
        return LoadValueOutOfRange;
    if (numbers)
        *numbers = v;
    return LoadNone;
}

// *count and params are written only on success; on a fault the caller clears them itself. The
// count is not compared with the number of slots here, loadFrom() does that.
CammerSingleton::LoadFault CammerSingleton::readDetectNumbers(const QString& value, int* count, int params[8],
                                                              LoadFaultDetail* detail)
{
    LoadFaultDetail scratch{};
    LoadFaultDetail& dt = detail ? *detail : scratch;
    const std::optional<QVector<int>> read = readWholeRow(value, dt);
    if (!read)
        return LoadDetectRowDamaged;
    const QVector<int>& v = *read;
    // The count alone is what a load writes for a row it had to create; the eight parameters
    // after it are read by no judgement, and a row that ends early leaves them 0.
    if (v.size() < 1 || v.size() > 9) {
        dt.expected = 9;
        return LoadDetectRowDamaged;
    }
    *count = v[0];
    // The row "3 10 20" gives the count 3 and the parameters 10 20 0 0 0 0 0 0.
    for (int k = 0; k < 8; ++k)
        params[k] = k + 1 < v.size() ? v[k + 1] : 0;
    return LoadNone;
}

// names has to hold a name once per row of the table, since repeats are how double rows are found.
// A missing area is no fault here; loadFrom() finds it when it looks for the row.
CammerSingleton::LoadFault CammerSingleton::rowsFault(const QStringList& names, int d, int count, LoadFaultDetail* detail)
{
    LoadFaultDetail scratch{};
    LoadFaultDetail& dt = detail ? *detail : scratch;
    dt = LoadFaultDetail{};
    // The dash belongs to the prefix: without it detection 1 would also claim the rows of
    // detections 10 and up.
    const QString detect = detectName(d), prefix = QStringLiteral("ROI%1-").arg(d);
    QHash<QString, int> rows;
    for (const QString& name : names)
        if (name == detect || name.startsWith(prefix))
            ++rows[name];
    auto fault = [&dt](LoadFault f, const QString& name, int n) {
        keepText(dt, name);
        dt.count = n;
        return f;
    };
    if (rows.value(detect) > 1)
        return fault(LoadDoubleRow, detect, rows.value(detect));
    const int areas = boundedCount(count);
    for (int j = 0; j < areas; ++j) {
        const int n = rows.value(roiName(d, j));
        if (n > 1)
            return fault(LoadDoubleRow, roiName(d, j), n);
        // What remains after the loop is beyond the count: with a count of 2 and rows ROI0-0 to
        // ROI0-2, ROI0-2 is left.
        rows.remove(roiName(d, j));
    }
    rows.remove(detect);
    if (rows.isEmpty())
        return LoadNone;
    // The first of the rows beyond the count, as areas are numbered.
    QStringList beyond = rows.keys();
    // Shorter names first, so that ROI0-9 comes before ROI0-10; plain text order would turn them
    // round.
    std::sort(beyond.begin(), beyond.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    // For this fault the detail's count is the number of areas, not the number of rows as for a
    // double row.
    return fault(LoadRowBeyondCount, beyond.first(), count);
}

CammerSingleton::LoadFault CammerSingleton::readRoiRow(int d, int j, const QString& value, LoadFaultDetail* detail,
                                                       const Conversion& conversion)
{
    QVector<int> v;
    // The bounds are those of the screen the row was drawn on, so the check has to come before the
    // conversion to this one.
    const LoadFault fault = readRoiNumbers(value, conversion.fromW, conversion.fromH, &v, detail);
    if (fault != LoadNone)
        return fault;  // nothing of the row is taken
    conversion.apply(v);
    const unsigned code = static_cast<unsigned>(v[4]);
    // 0 for a six-number row, which has no such field.
    const int n = v.value(6);
    param3[d][j] = v[0];
    param1[d][j] = v[1];
    param2[d][j] = v[2];
    roiType[d][j] = v[3];
    // Kept once per area index, so of several detections with an area j the one loaded last sets
    // it.
    roiOutput[j] = v[5];
    shapeType[d][j] = int(code & 0xff);
    const int* g = v.constData() + kRoiHead;

    switch (shapeType[d][j]) {
    case ShapePolygon: {
        RePolygon& poly = polygon[d][j];
        poly.SetHand((code & 0xff00) != 0);
        // n fits the vertex array because readRoiNumbers() has refused larger counts.
        for (int k = 0; k < n; ++k)
            poly.points[k] = QPoint(clampedCoordinate(g[2 * k], 1), clampedCoordinate(g[2 * k + 1], 0));
        poly.count = n;
        break;
    }
    case ShapeCircle: {
        Circle& ring = circle[d][j];
        ring.centerX = clampedCoordinate(g[0], 1);
        ring.centerY = clampedCoordinate(g[1], 0);
        // For 2621540 the high half is 40, the inner radius, and the low half 100, the outer one:
        // 40 * 65536 + 100. Unsigned keeps the shift free of a sign.
        const unsigned radii = static_cast<unsigned>(g[2]);
        ring.innerRadius = int(radii >> 16);
        ring.radius = int(radii & 0xffff);
        ring.UpdateRect();
        break;
    }
    case ShapeRect: {
        const int x1 = clampedCoordinate(g[0], 1), y1 = clampedCoordinate(g[1], 0);
        const int x2 = clampedCoordinate(g[2], 1), y2 = clampedCoordinate(g[3], 0);
        // corners stored the wrong way round are put in order, so the mask is never negative
        rect[d][j].rect.setCoords(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        break;
    }
    default:
        break;  // an unknown kind carries no geometry
    }
    return LoadNone;
}

void CammerSingleton::buildMask(int d, int j, CammerWidget* view)
{
    if (!view)
        return;
    const float sx = view->screenScaleX, sy = view->screenScaleY;
    // Written as a negation so that a NaN scale is turned away as well as 0 or less.
    if (!(sx > 0.0f) || !(sy > 0.0f))
        return;  // no camera open yet: no image outline to build
    switch (shapeType[d][j]) {
    case ShapeRect:
        // The order counts in each branch: the scale is passed in first, then the outline is
        // converted to the image, and the mask is taken from that.
        rect[d][j].setShowA(sx, sy);
        rect[d][j].setImageRect();
        view->runMasks[d][j] = rect[d][j].UpdateMask();
        break;
    case ShapeCircle:
        circle[d][j].setShowA(sx, sy);
        circle[d][j].setImageRect();
        view->runMasks[d][j] = circle[d][j].UpdateMask();
        break;
    case ShapePolygon:
        polygon[d][j].setShowA(sx, sy);
        polygon[d][j].setImageRect();
        view->runMasks[d][j] = polygon[d][j].UpdateMask();
        break;
    default:
        // The slot may still hold the mask of an earlier shape, which must not stay in use for a
        // kind that has none.
        view->runMasks[d][j].release();
        break;
    }
}

void CammerSingleton::noteLoadFault(int d, LoadFault fault, int j, const LoadFaultDetail& detail)
{
    // A later fault of the same detection is neither stored nor logged, so the order of the checks
    // in loadFrom() decides which one is told.
    if (loadFaults[d] != LoadNone)
        return;  // the first one found is the one told
    loadFaults[d] = fault;
    loadFaultRois[d] = j;
    loadFaultDetails[d] = detail;
    // Faults of a whole detection come with j = -1; the texts chosen for them do not use this
    // name.
    const QString row = QStringLiteral("ROI%1-%2").arg(d).arg(j);
    QString what;
    switch (fault) {
    case LoadCountOutOfRange: what = QStringLiteral("the ROI count is out of range, the detection is emptied"); break;
    case LoadDetectRowDamaged: what = QStringLiteral("row detect%1 does not read whole, the detection is emptied").arg(d); break;
    case LoadRoiMissing: what = QStringLiteral("row %1 is missing, the default ROI stands in").arg(row); break;
    case LoadPolygonPoints: what = QStringLiteral("row %1 holds no usable vertex count, the default ROI stands in").arg(row); break;
    case LoadNotANumber:
        // The row name and the stored text go in with one arg() call: a "%1" inside the stored
        // text is then not taken for a place to fill.
        what = QStringLiteral("field %1 of row %2 is not a number (\"%3\"), the default ROI stands in")
                   .arg(detail.field + 1).arg(row, QString::fromUtf8(detail.text));
        break;
    case LoadFieldCount:
        what = QStringLiteral("row %1 holds %2 numbers instead of %3, the default ROI stands in").arg(row).arg(detail.count).arg(detail.expected);
        break;
    case LoadDoubleRow:
        what = QStringLiteral("the table holds %1 rows named %2, none of them is taken").arg(detail.count).arg(QString::fromUtf8(detail.text));
        break;
    case LoadRowBeyondCount:
        what = QStringLiteral("row %1 lies beyond the detection's %2 areas").arg(QString::fromUtf8(detail.text)).arg(detail.count);
        break;
    case LoadNotSaved:
        what = QStringLiteral("its rows are not the rows saved last");
        break;
    // Taken for LoadValueOutOfRange, for which the detail carries the value and its limits.
    default:
        what = QStringLiteral("field %1 of row %2 is %3, outside %4..%5, the default ROI stands in")
                   .arg(detail.field + 1).arg(row).arg(detail.value).arg(detail.lo).arg(detail.hi);
        break;
    }
    qWarning().noquote() << QStringLiteral("camera %1, detection %2: %3").arg(camera + 1).arg(d + 1).arg(what);
}

int CammerSingleton::loadFault(int d) const
{
    return detectionInRange(d) ? loadFaults[d] : LoadNone;
}

// Means something only while loadFault() reports a fault: a cleared detection holds 0 here, and a
// fault of the whole detection gives -1, as does a d out of range.
int CammerSingleton::loadFaultRoi(int d) const
{
    return detectionInRange(d) ? loadFaultRois[d] : -1;
}

CammerSingleton::LoadFaultDetail CammerSingleton::loadFaultDetail(int d) const
{
    return detectionInRange(d) ? loadFaultDetails[d] : LoadFaultDetail{};
}

void CammerSingleton::clearLoadFaults(unsigned detections)
{
    // detections is a bit set: 5 clears detections 0 and 2 and leaves the others' faults standing.
    for (int d = 0; d < kDetections; ++d) {
        if (!((detections >> d) & 1u))
            continue;
        loadFaults[d] = LoadNone;
        loadFaultRois[d] = 0;
        loadFaultDetails[d] = LoadFaultDetail{};
        // convertedFrom() takes a width above 0 as converted, so a stale size would outlive the
        // load it belongs to.
        convertedW[d] = convertedH[d] = 0;
    }
}

bool CammerSingleton::usablePolygon(const QPoint* points, int n)
{
    if (!points || n < 3 || n > RePolygon::kMaxPoints)
        return false;
    // Twice the signed area, in double because products of coordinates summed over many vertices
    // could leave the range of int.
    double twice = 0;  // the shoelace sum
    int minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (int k = 0; k < n; ++k) {
        const QPoint& a = points[k];
        const QPoint& b = points[(k + 1) % n];
        twice += double(a.x()) * b.y() - double(b.x()) * a.y();
        minX = std::min(minX, a.x());
        maxX = std::max(maxX, a.x());
        minY = std::min(minY, a.y());
        maxY = std::max(maxY, a.y());
    }
    // The quick way out for ordinary outlines: an area of at least the smallest square needs no
    // mask.
    if (std::abs(twice) / 2 >= double(kMinRoiSpan) * kMinRoiSpan)
        return true;
    if (maxX - minX < kMinRoiSpan || maxY - minY < kMinRoiSpan)
        return false;  // nothing that narrow encloses the square
    // An outline that crosses itself can have a sum near 0, since the two loops of a figure eight
    // cancel out, and still enclose enough. The pixels are counted then. QRect includes its
    // corners, so ending at maxX - 1 makes the mask maxX - minX wide.
    const cv::Mat inside = polygonMaskScanline(points, n, QRect(QPoint(minX, minY), QPoint(maxX - 1, maxY - 1)));
    // A square with sides of kMinRoiSpan has (kMinRoiSpan - 1) squared whole-pixel points strictly
    // inside it.
    return cv::countNonZero(inside) >= (kMinRoiSpan - 1) * (kMinRoiSpan - 1);
}

// The scale is screen pixels per image pixel, so dividing by it gives image pixels. Were
// kMinRoiSpan 10, a scale of 0.5 would give 11 / 0.5 = 22 per side and 484 pixels in all.
int CammerSingleton::minRoiPixels(float scaleX, float scaleY)
{
    if (!(scaleX > 0.0f) || !(scaleY > 0.0f))
        return 1;
    // As setImageRect converts a rectangle: its width and height (kMinRoiSpan + 1 pixels).
    const long w = lrintf(float(kMinRoiSpan + 1) / scaleX), h = lrintf(float(kMinRoiSpan + 1) / scaleY);
    // At least 1, even when a large scale rounds a side to 0; otherwise an empty mask would pass
    // in enoughPixels().
    return int(std::max(1L, w * h));
}

CammerSingleton::RoiFault CammerSingleton::roiFault(int d, int j) const
{
    if (!detectionInRange(d) || j < 0 || j >= kRoiSlots)
        return RoiUnknownType;
    const int type = roiType[d][j];
    if (!knownRoiType(type))
        return RoiUnknownType;
    // A known type that is not judged is usable whatever its shape, so the shape is not looked at.
    if (!judgedRoiType(type))
        return RoiUsable;
    return shapeFault(d, j);
}

CammerSingleton::RoiFault CammerSingleton::judgeable(int d, int j, const cv::Mat& mask, float scaleX, float scaleY,
                                                     int* pixels) const
{
    const RoiFault fault = roiFault(d, j);
    // On this return *pixels is left unwritten, also for a type that is not judged; a caller that
    // shows the number has to set it beforehand.
    if (fault != RoiUsable || !judgedRoiType(roiType[d][j]))
        return fault;
    return shapeJudgeable(d, j, mask, scaleX, scaleY, pixels);
}

// The same test as judgeable() but without regard to the type. The outline comes first, the mask's
// pixels last, and *pixels is written only when the outline passed.
CammerSingleton::RoiFault CammerSingleton::shapeJudgeable(int d, int j, const cv::Mat& mask, float scaleX, float scaleY,
                                                          int* pixels) const
{
    if (!detectionInRange(d) || j < 0 || j >= kRoiSlots)
        return RoiUnknownShape;
    const RoiFault fault = shapeFault(d, j);
    if (fault != RoiUsable)
        return fault;
    return enoughPixels(mask, scaleX, scaleY, pixels) ? RoiUsable : RoiTooFewPixels;
}

bool CammerSingleton::enoughPixels(const cv::Mat& mask, float scaleX, float scaleY, int* pixels)
{
    // A judged ROI's mask holds at least the pixels of the smallest rectangle.
    const int held = mask.empty() || mask.type() != CV_8UC1 ? 0 : cv::countNonZero(mask);
    if (pixels)
        *pixels = held;
    // The minimum is 1 or more, so a missing mask or one of another pixel format, counted as 0,
    // does not pass.
    return held >= minRoiPixels(scaleX, scaleY);
}

// The ring needs a band at least half the smallest span wide, and a radius of at least as much.
// Were the span 10, a radius of 20 would pass with an inner radius of 15 and fail with 16.
CammerSingleton::RoiFault CammerSingleton::ringFault(const Circle& c)
{
    constexpr int least = kMinRoiSpan / 2;
    return c.radius >= least && c.innerRadius <= c.radius - least ? RoiUsable : RoiTooSmall;
}

CammerSingleton::RoiFault CammerSingleton::shapeFault(int d, int j) const
{
    switch (shapeType[d][j]) {
    case ShapeRect: {
        const QRect& r = rect[d][j].rect;
        // Differences of the corners, one less than QRect's width and height: 50 to 100 is a span
        // of 50 on 51 pixels. That is why minRoiPixels() works with kMinRoiSpan + 1. Corners in
        // the wrong order give a negative span and fail.
        return r.right() - r.left() >= kMinRoiSpan && r.bottom() - r.top() >= kMinRoiSpan ? RoiUsable : RoiTooSmall;
    }
    case ShapeCircle:
        return ringFault(circle[d][j]);
    case ShapePolygon:
        return usablePolygon(polygon[d][j].points, polygon[d][j].count) ? RoiUsable : RoiTooSmall;
    default:
        return RoiUnknownShape;
    }
}

void CammerSingleton::Conversion::apply(QVector<int>& v) const
{
    // A six-number row of unknown kind has no geometry behind the head and is left alone.
    if (!converts || v.size() < kRoiHead)
        return;
    // Rounding can reach one past the last column: 1919 of 1920 taken to a width of 800 is 799.58,
    // so 800. readRoiRow() therefore passes the results through clampedCoordinate().
    auto scaled = [](int value, double by) { return int(std::lround(value * by)); };
    int* g = v.data() + kRoiHead;
    const int coordinates = v.size() - kRoiHead;
    switch (v[4] & 0xff) {
    case ShapeCircle: {
        g[0] = scaled(g[0], sx);
        g[1] = scaled(g[1], sy);
        const unsigned radii = static_cast<unsigned>(g[2]);
        // The limits keep the packed number within int: 32767 * 65536 + 65535 is 2147483647, its
        // largest value.
        const int inner = std::min(scaled(int(radii >> 16), sr), 0x7fff);
        const int outer = std::min(scaled(int(radii & 0xffff), sr), 0xffff);
        g[2] = inner * 65536 + outer;
        break;
    }
    case ShapeRect:
    case ShapePolygon:
        for (int k = 0; k + 1 < coordinates; k += 2) {
            g[k] = scaled(g[k], sx);
            g[k + 1] = scaled(g[k + 1], sy);
        }
        break;
    default:
        break;
    }
}

CammerSingleton::Conversion CammerSingleton::conversionFor(QSize drawnOn, int frameW, int frameH)
{
    Conversion c;
    // Needed without a conversion too, because readRoiRow() checks the stored coordinates against
    // these sizes.
    c.fromW = gShowW;
    c.fromH = gShowH;
    if (drawnOn.width() < 1 || drawnOn.height() < 1 || gShowW < 1 || gShowH < 1 || drawnOn == QSize(gShowW, gShowH))
        return c;  // drawn on this screen (or on none known): read as they stand
    c.fromW = drawnOn.width();
    c.fromH = drawnOn.height();
    c.converts = true;
    // From 1280 x 800 to 1920 x 1080 the factors are 1.5 and 1.35, so the point 100,100 becomes
    // 150,135.
    c.sx = double(gShowW) / c.fromW;
    c.sy = double(gShowH) / c.fromH;
    // A ring's image radius is the mean of its radius over both divisors (screen / frame): the
    // same mean on this screen. Without a frame size, the mean of the two ratios.
    if (frameW > 0 && frameH > 0) {
        // In the same example with a frame of 2560 x 1600, before is 2 + 2 = 4 and after is 1.333
        // + 1.481 = 2.815; sr is then 1.421, where the mean of the two ratios would be 1.425.
        const double before = double(frameW) / c.fromW + double(frameH) / c.fromH;
        const double after = double(frameW) / gShowW + double(frameH) / gShowH;
        c.sr = before / after;
    } else {
        c.sr = (c.sx + c.sy) / 2;
    }
    return c;
}

QSize CammerSingleton::convertedFrom(int d) const
{
    return detectionInRange(d) && convertedW[d] > 0 ? QSize(convertedW[d], convertedH[d]) : QSize();
}

// Each detection goes through the same steps: find the screen it was drawn on, read its count row,
// read its areas and build their masks, then check its rows as a whole. A fault leaves a defined
// state behind, an empty detection or a default ROI, and is noted for the caller to ask for.
void CammerSingleton::loadFrom(QSqlQuery& query, CammerWidget* view)
{
    const QString table = tableName();
    if (table.isEmpty()) {
        qWarning() << "camera parameters: no table for camera" << camera;
        return;
    }
    clearLoadFaults();
    // A PARAM.db without the table gets it, so that later saves are kept.
    exec(query, QStringLiteral("create table if not exists %1 (name TEXT, value TEXT)").arg(table));

    // Read before the loop adds rows, so a count row inserted below appears neither here nor in
    // names.
    const QHash<QString, QVector<qint64>> ids = rowIdsByName(query, table);
    QStringList names;  // a name once per row
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
        for (int k = 0; k < it->size(); ++k)
            names << it.key();
    QString value;
    for (int d = 0; d < kDetections; ++d) {
        QSize drawnOn;
        // The size counts only with a Proven verdict. For the others an empty size makes
        // conversionFor() leave the coordinates as they stand.
        const setupproof::Verdict proof = setupproof::detectionVerdict(camera, d, &drawnOn);
        const Conversion conversion = conversionFor(proof == setupproof::Proven ? drawnOn : QSize(),
                                                    view ? view->imageWidth : 0, view ? view->imageHeight : 0);
        if (conversion.converts) {
            convertedW[d] = conversion.fromW;
            convertedH[d] = conversion.fromH;
        }
        if (firstValue(query, table, ids, detectName(d), value)) {
            LoadFaultDetail detail{};
            // The reader writes nothing on a fault, so the values of an earlier load would still
            // be here if they were not cleared.
            if (readDetectNumbers(value, &roiCount[d], detectParam[d], &detail) != LoadNone) {
                roiCount[d] = 0;
                std::fill(std::begin(detectParam[d]), std::end(detectParam[d]), 0);
                noteLoadFault(d, LoadDetectRowDamaged, -1, detail);
            }
        } else {
            roiCount[d] = 0;
            std::fill(std::begin(detectParam[d]), std::end(detectParam[d]), 0);
            exec(query, QStringLiteral("insert into %1 values(?, ?)").arg(table), {detectName(d), QStringLiteral("0")});
        }
        // The unsigned comparison catches both ends: a count of -1 turns into 4294967295 and is
        // refused like one that is too large.
        if (static_cast<unsigned>(roiCount[d]) > unsigned(kRoiSlots)) {
            showWarning(langTextClamped(0));
            roiCount[d] = 0;
            noteLoadFault(d, LoadCountOutOfRange, -1);
        }
        for (int j = 0; j < roiCount[d]; ++j) {
            LoadFaultDetail detail{};
            // Conversion, range checks and storing happen inside readRoiRow(); a row it refuses
            // has changed nothing, and the default ROI takes the slot.
            const LoadFault fault = firstValue(query, table, ids, roiName(d, j), value)
                                        ? readRoiRow(d, j, value, &detail, conversion) : LoadRoiMissing;
            if (fault != LoadNone) {
                setDefaultRoi(d, j);
                noteLoadFault(d, fault, j, detail);
            }
            // Done for the default ROI as well, so that the mask matches whatever shape the slot
            // ends up with.
            buildMask(d, j, view);
        }
        // The rows as a whole: what the editor writes, and where they were proven, the rows saved.
        LoadFaultDetail detail{};
        // Runs after the count is settled: the count decides which rows are the detection's areas
        // and which lie beyond them.
        const LoadFault whole = rowsFault(names, d, roiCount[d], &detail);
        if (whole == LoadDoubleRow && QString::fromUtf8(detail.text) == detectName(d)) {
            roiCount[d] = 0;  // two counts: nothing of either is taken
            std::fill(std::begin(detectParam[d]), std::end(detectParam[d]), 0);
        }
        if (whole == LoadDoubleRow && QString::fromUtf8(detail.text).startsWith(QLatin1String("ROI"))) {
            // The area number is the part after the dash: "ROI3-12" gives 12.
            const int j = QString::fromUtf8(detail.text).section(QLatin1Char('-'), 1).toInt();
            setDefaultRoi(d, j);  // two of its rows: nothing of either is taken
            buildMask(d, j, view);
            noteLoadFault(d, whole, j, detail);
        } else if (whole != LoadNone) {
            noteLoadFault(d, whole, -1, detail);
        }
        // Checked last, so a fault that names a row or field is told in preference to this general
        // one.
        if (proof == setupproof::Differs)
            noteLoadFault(d, LoadNotSaved, -1);
    }
    // The query belongs to the caller and is used again; this ends its last statement so that no
    // read stays open.
    query.finish();
}

// Compares the texts a save would write, so a state that is not stored, such as a selection, makes
// no difference. The result has the form saveTo() takes. An output is shared by area index, so
// changing one marks the detections that have an area of that index.
unsigned CammerSingleton::differingDetections(const CammerSingleton& a, const CammerSingleton& b)
{
    unsigned bits = 0;
    for (int d = 0; d < kDetections; ++d) {
        bool differ = a.detectRowText(d) != b.detectRowText(d);
        // Reached with differ false, so the counts are equal and a's bound serves b as well.
        for (int j = 0; !differ && j < boundedCount(a.roiCount[d]); ++j)
            differ = a.roiRowText(d, j) != b.roiRowText(d, j);
        if (differ)
            bits |= 1u << d;
    }
    return bits;
}

// The count and the parameters with single blanks, the form readDetectNumbers() reads back.
QString CammerSingleton::detectRowText(int d) const
{
    QString s = QString::number(roiCount[d]);
    for (int p : detectParam[d])
        s += QLatin1Char(' ') + QString::number(p);
    return s;
}

// The counterpart of readRoiNumbers(): a change of order or count here needs the same change
// there. The default ROI with output 0 reads "3 25 100 0 1 0 0 50 50 100 100", eleven numbers.
QString CammerSingleton::roiRowText(int d, int j) const
{
    const int kind = shapeType[d][j];
    const int code = (kind == ShapePolygon && polygon[d][j].getHand()) ? 0x102 : kind;
    QString s;
    for (int v : {param3[d][j], param1[d][j], param2[d][j], roiType[d][j], code, roiOutput[j]})
        s += QString::number(v) + QLatin1Char(' ');
    switch (kind) {
    case ShapeRect: {
        const QRect& r = rect[d][j].rect;
        // The leading 0 fills the place of the vertex count, so the geometry starts at the same
        // index for every known shape.
        s += QStringLiteral("0 %1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
        break;
    }
    case ShapeCircle: {
        const Circle& c = circle[d][j];
        // Widened before the product is taken, as an int would overflow from an inner radius of
        // 32768 on.
        const qint64 radii = qint64(c.innerRadius) * 65536 + c.radius;
        s += QStringLiteral("0 %1 %2 %3").arg(c.centerX).arg(c.centerY).arg(radii);
        break;
    }
    case ShapePolygon: {
        const RePolygon& p = polygon[d][j];
        // Limited to the array, and the limited number is the one written, so the count and the
        // vertices that follow agree.
        const int n = std::clamp(p.count, 0, int(RePolygon::kMaxPoints));
        // An estimate to spare reallocations: two numbers of five digits and their blanks for each
        // vertex, and some room for the count.
        s.reserve(s.size() + 12 * n + 8);
        s += QString::number(n) + QLatin1Char(' ');
        for (int k = 0; k < n; ++k) {
            s += QString::number(p.points[k].x()) + QLatin1Char(' ');
            s += QString::number(p.points[k].y()) + QLatin1Char(' ');
        }
        break;
    }
    // An unknown kind ends after the six head numbers, the shortest row readRoiNumbers() accepts.
    default:
        break;
    }
    return s;
}

bool CammerSingleton::saveTo(QSqlQuery& query, unsigned detections)
{
    const QString table = tableName();
    if (table.isEmpty()) {
        qWarning() << "camera parameters: no table for camera" << camera;
        return false;
    }
    // One transaction: a power loss or a full disk leaves either the old or the new set, and
    // flash sees one write. The proof of the detections written goes into the same transaction.
    setupproof::Written proof;
    // A false from the function passed in, at whichever statement fails, makes the whole save
    // fail.
    const bool saved = saveInOneTransaction(query, table, [&] {
        if (!exec(query, QStringLiteral("create table if not exists %1 (name TEXT, value TEXT)").arg(table)))
            return false;
        // Read inside the transaction, so the row ids used below belong to the table as this save
        // finds it.
        const QHash<QString, QVector<qint64>> ids = rowIdsByName(query, table);
        const QString update = QStringLiteral("update %1 set value=? where rowid=?").arg(table);
        const QString insert = QStringLiteral("insert into %1 values(?, ?)").arg(table);
        const QString remove = QStringLiteral("delete from %1 where rowid=?").arg(table);
        // one row of the name takes the value, any other row of it goes; a name without a row gets one
        auto write = [&](const QString& name, const QString& value) {
            const auto it = ids.constFind(name);
            if (it == ids.constEnd())
                return exec(query, insert, {name, value});
            if (!exec(query, update, {value, it->first()}))
                return false;
            for (int k = 1; k < it->size(); ++k)
                if (!exec(query, remove, {it->at(k)}))
                    return false;
            return true;
        };
        for (int d = 0; d < kDetections; ++d) {
            // The rows of detections not asked for stay as they are, even where this object holds
            // other values.
            if (!((detections >> d) & 1u))
                continue;
            if (!write(detectName(d), detectRowText(d)))
                return false;
            const int count = boundedCount(roiCount[d]);
            QSet<QString> written;
            for (int j = 0; j < count; ++j) {
                if (!write(roiName(d, j), roiRowText(d, j)))
                    return false;
                written << roiName(d, j);
            }
            // the table keeps no other row named as one of the detection's areas: none beyond the count
            const QString prefix = QStringLiteral("ROI%1-").arg(d);
            // ids is the state before the writing: newly inserted rows are not in it, and updated
            // ones are in written. Going from 5 areas to 3 deletes ROI0-3 and ROI0-4.
            for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
                if (!it.key().startsWith(prefix) || written.contains(it.key()))
                    continue;
                for (qint64 id : *it)
                    if (!exec(query, remove, {id}))
                        return false;
            }
        }
        // Comes after the rows, within the same transaction. It takes the present screen size
        // because the coordinates are now in its pixels, converted or not; a later load on this
        // screen then does not convert them a second time.
        return setupproof::proveDetections(query, camera, detections, QSize(gShowW, gShowH), &proof);
    });
    // Only after the transaction has succeeded; a failed save leaves the earlier proof in force.
    if (saved)
        setupproof::proven(proof);
    return saved;
}

int CammerSingleton::editedDetection() const
{
    const int d = gpWin ? gpWin->editDetect : -1;
    return detectionInRange(d) ? d : -1;
}

// Besides the selection it keeps the parameters as they are now; syncOffset() measures from them
// how far the ROI has been moved.
void CammerSingleton::setSelectRoi(int i)
{
    const int d = editedDetection();
    if (d < 0 || i < 0 || i >= boundedCount(roiCount[d]))
        return;
    selectRoi = i;
    selType = roiType[d][i];
    selParam1 = param1[d][i];
    selParam2 = param2[d][i];
    selParam3 = param3[d][i];
}

void CammerSingleton::syncOffset(int i)
{
    const int d = editedDetection();
    if (d < 0 || i < 0 || i >= boundedCount(roiCount[d]))
        return;
    // Each ROI of the type moves as far as this one moved since it was selected, within the
    // type's ranges: an ROI pushed past them would no longer be judged.
    const int type = roiType[d][i];
    // Selected with param1 at 25 and now at 30, the ROI has moved by 5, and another of its type at
    // 40 goes to 45 if the range allows. The arrays keep the order param1, param2, param3, which
    // is also the order of the index given to rangeOf().
    const int from[3] = {selParam1, selParam2, selParam3}, to[3] = {param1[d][i], param2[d][i], param3[d][i]};
    int* const params[3] = {param1[d], param2[d], param3[d]};
    for (int m = 0; m < boundedCount(roiCount[d]); ++m) {
        // The selected ROI already holds its new values; shifting it too would apply the change
        // twice.
        if (m == selectRoi || roiType[d][m] != type)
            continue;
        for (int k = 0; k < 3; ++k)
            params[k][m] = roiparams::shifted(roiparams::rangeOf(type, k), params[k][m], from[k], to[k]);
    }
    // Makes the present values the new starting point. Without it the next call would add the same
    // difference again.
    setSelectRoi(i);
}

// Gives the other ROIs of the type the same values, where syncOffset() keeps the distances between
// them.
void CammerSingleton::syncParam(int i)
{
    const int d = editedDetection();
    if (d < 0 || i < 0 || i >= boundedCount(roiCount[d]))
        return;
    for (int m = 0; m < boundedCount(roiCount[d]); ++m) {
        if (m == selectRoi || roiType[d][m] != roiType[d][i])
            continue;
        param1[d][m] = param1[d][i];
        param2[d][m] = param2[d][i];
        param3[d][m] = param3[d][i];
    }
    // The starting point moves along, so that a following syncOffset() does not add a change
    // already copied.
    setSelectRoi(i);
}

void CammerSingleton::getCopyParamIndex(int from, int& to)
{
    const int sysFunc = gpWPara ? gpWPara->sysFunc : 0;
    const int moldSide = gpWPara ? gpWPara->moldSide : 0;
    // With three detections in use, 0 goes to 1, 1 to 2 and 2 back to 0. The next branch pairs 0
    // with 2 and 1 with 3; the one after it pairs 2 with 3 and sends other detections to 2; the
    // last pairs 0 with 1.
    if (sysFunc == 3)
        to = (from == gDNum - 1 || from + 1 >= kDetections) ? 0 : from + 1;
    else if ((sysFunc == 1 || sysFunc == 2) && moldSide == 2)
        to = from < 2 ? from + 2 : from - 2;
    else if ((sysFunc == 1 || sysFunc == 2) && moldSide == 1)
        to = from == 2 ? 3 : 2;
    else
        to = from == 0 ? 1 : 0;
}

void CammerSingleton::getCopyParamDescri(int from, int to, QString& fromText, QString& toText)
{
    const int sysFunc = gpWPara ? gpWPara->sysFunc : 0;
    auto name = [sysFunc](int d) {
        if (sysFunc == 3)
            return langTextClamped(755).arg(d);
        // Texts 372 to 375 belong to detections 0 to 3; another number gets an empty name.
        if (sysFunc == 1 || sysFunc == 2)
            return (d >= 0 && d < 4) ? langTextClamped(372 + d) : QString();
        return langTextClamped(d == 0 ? 753 : 754);
    };
    fromText = name(from);
    toText = name(to);
}

// Changes the set in memory only; the database follows with the next saveTo(). A refused question,
// or no question box, leaves the target untouched.
void CammerSingleton::copyParam(int from, int to)
{
    if (!detectionInRange(from) || !detectionInRange(to))
        return;
    QString fromText, toText;
    getCopyParamDescri(from, to, fromText, toText);
    // "确定要同步%1参数到%2吗？" in the operator's language.
    if (!confirmed(langTextClamped(kRowSyncQuestion).arg(fromText, toText)))
        return;
    roiCount[to] = roiCount[from];
    for (int j = 0; j < boundedCount(roiCount[to]); ++j) {
        // Only the shape in use is copied. The copy starts unselected, so a selection in the
        // source does not show up in the target.
        switch (shapeType[from][j]) {
        case ShapePolygon:
            polygon[to][j] = polygon[from][j];
            polygon[to][j].SetSelected(false);
            break;
        case ShapeCircle:
            circle[to][j] = circle[from][j];
            circle[to][j].SetSelected(false);
            break;
        case ShapeRect:
            rect[to][j] = rect[from][j];
            rect[to][j].SetSelected(false);
            break;
        default:
            break;
        }
        // Assigning a cv::Mat copies its header, not its pixels. Painting into either mask in
        // place would change both detections; a changed outline has to assign a new mask.
        if (owner)
            owner->editMasks[to][j] = owner->editMasks[from][j];  // shares the mask's data
        shapeType[to][j] = shapeType[from][j];
        // roiOutput[j] needs no copy, being shared by all detections.
        param3[to][j] = param3[from][j];
        param1[to][j] = param1[from][j];
        param2[to][j] = param2[from][j];
        roiType[to][j] = roiType[from][j];
    }
}

void CammerSingleton::copyParam(int from)
{
    int to = 0;
    getCopyParamIndex(from, to);
    copyParam(from, to);
}
