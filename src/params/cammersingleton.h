#pragma once
// One camera's detection set-up: for each of the 8 detections up to 100 ROIs, each with its
// shape (rectangle, ring or polygon), its type and three parameters; stored in table
// cammer<camera> of PARAM.db.
//
// The ROI editor compares two sets and copies one over the other as raw memory, so the class is
// a plain fixed-size value: no base, no virtual members, no owning members, every byte defined
// (padding included). It takes about 100 MB: allocate it with new, never on the stack.
#include "params/circle.h"
#include "params/polygon.h"
#include "params/rect.h"

#include <QSize>
#include <QString>
#include <QVector>

class CammerWidget;
class QSqlQuery;

class CammerSingleton {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;

    // Shape kinds of shapeType.
    enum ShapeKind { ShapeRect = 1, ShapePolygon = 2, ShapeCircle = 4 };
    // ROI types 0..10 are the ones the engine has a rule for; 2 (ignore), 3 (position) and 10
    // (angle correction) only shape the inspection, every other type is judged.
    static constexpr int kRoiTypes = 11;
    static bool knownRoiType(int type) { return type >= 0 && type < kRoiTypes; }
    static bool judgedRoiType(int type) { return type != 2 && type != 3 && type != 10; }
    // The smallest ROI drawing makes, in screen pixels: a rectangle's right edge at least this far
    // from its left one and its bottom from its top, a ring's radius half of it (and its inner
    // radius that much below the radius).
    static constexpr int kMinRoiSpan = 10;
    // The pixels of that smallest rectangle in the image of a view with these screen-to-image
    // divisors: what a judged ROI's mask must hold at least (a polygon's, which drawing does not
    // bound, in particular: 3 points on a line hold none).
    static int minRoiPixels(float scaleX, float scaleY);

    // Why ROI j of detection d cannot be judged as it stands (its type or its shape), from the
    // set's content; RoiUsable when it can (its mask is the view's to count). ROIs of the types
    // that are not judged are usable whatever their shape.
    enum RoiFault { RoiUsable = 0, RoiUnknownType, RoiUnknownShape, RoiTooSmall, RoiTooFewPixels };
    RoiFault roiFault(int d, int j) const;
    // Whether ROI j of detection d can be judged with `mask`, the image mask a view with these
    // screen-to-image divisors builds for it: roiFault, then, for a judged type, RoiTooFewPixels
    // when the mask holds fewer than minRoiPixels (*pixels: what it holds). The one answer for the
    // judgement and for the editor.
    RoiFault judgeable(int d, int j, const cv::Mat& mask, float scaleX, float scaleY, int* pixels = nullptr) const;
    // The same for the shape alone, whatever the ROI's type (which the operator may change later):
    // what the editor keeps.
    RoiFault shapeJudgeable(int d, int j, const cv::Mat& mask, float scaleX, float scaleY, int* pixels = nullptr) const;
    // Its parts: a ring's geometry (radius and inner radius against the smallest drawing makes),
    // and an image mask holding at least minRoiPixels (*pixels: what it holds).
    static RoiFault ringFault(const Circle& c);
    static bool enoughPixels(const cv::Mat& mask, float scaleX, float scaleY, int* pixels = nullptr);
    // A polygon drawing may store: 3 to RePolygon::kMaxPoints vertices (screen coordinates) whose
    // outline encloses at least the smallest rectangle: an area of kMinRoiSpan squared, or, for an
    // outline that crosses itself (whose loops cancel in the signed area), the pixels that square
    // holds strictly inside. 3 points on a line enclose nothing.
    static bool usablePolygon(const QPoint* points, int n);

    // What loading could not take as stored, per detection (the first such thing, and its ROI),
    // LoadNone when everything was taken: a count out of range or a detection row that does not
    // read whole (the detection was emptied), an ROI row missing or a polygon row without a
    // usable vertex count (the default ROI stands in), an ROI row with a field that is not a
    // number, with more or fewer numbers than its shape holds, or with a stored value outside
    // what the editor sets (its NG output, a coordinate off the screen, a negative radius).
    // Beyond the rows one by one, the detection's rows as a whole are what the editor writes: one
    // row of each name (two rows of its detection row empty it, two of an area's let the default
    // ROI stand in), no row of an area beyond the count; and where the set-up was proven when it
    // was saved, its rows are the rows saved (setupproof).
    // Such a detection is not judged until its camera's set-up is saved from the editor again.
    enum LoadFault {
        LoadNone = 0, LoadCountOutOfRange, LoadRoiMissing, LoadPolygonPoints,
        LoadNotANumber, LoadFieldCount, LoadValueOutOfRange, LoadDetectRowDamaged,
        LoadDoubleRow, LoadRowBeyondCount, LoadNotSaved
    };
    // What the fault's reason names: the field (from 0) of the row, what it holds, the count of
    // numbers found and expected, the value and the range it lies outside.
    struct LoadFaultDetail {
        int field, count, expected, value, lo, hi;
        char text[24];  // the field that is not a number (UTF-8, cut)
    };
    int loadFault(int d) const;
    // The screen the stored rows of detection d were drawn on when that is another screen than
    // this one (their coordinates were converted to this screen by the load), else an empty size.
    QSize convertedFrom(int d) const;
    int loadFaultRoi(int d) const;
    LoadFaultDetail loadFaultDetail(int d) const;
    // Forgets the faults of the detections of bit d of `detections` (all by default).
    void clearLoadFaults(unsigned detections = 0xffu);

    // The numbers of a stored ROI row read whole and checked against what its shape holds and
    // what the editor stores (NG output 0..3, coordinates on a screen of screenW x screenH when
    // those are above 0, radii not negative); LoadNone and the numbers in *numbers when they are,
    // else the fault and what it names. The PARAM.db check asks the same.
    [[nodiscard]] static LoadFault readRoiNumbers(const QString& value, int screenW, int screenH,
                                                  QVector<int>* numbers, LoadFaultDetail* detail);
    // The same for a detection row: "count p0 .. p7", or fewer parameters (0 in their place; no
    // judgement reads them), as a missing row is created "0"; the count in *count.
    [[nodiscard]] static LoadFault readDetectNumbers(const QString& value, int* count, int params[8],
                                                     LoadFaultDetail* detail);
    // What the editor writes of detection d, with `count` areas, among the names of a table's rows
    // (in table order, a name once per row): one row detect<d>, one row ROI<d>-<j> for each j below
    // the count, and no other row named ROI<d>-... . LoadNone when the names hold just that (a
    // missing row is the row readers' to tell), else LoadDoubleRow or LoadRowBeyondCount, with the
    // row's name in detail->text and, for a double row, the number of its rows in detail->count.
    [[nodiscard]] static LoadFault rowsFault(const QStringList& names, int d, int count, LoadFaultDetail* detail);

    CammerSingleton(int camera, CammerWidget* owner);

    // Loads the whole table cammer<camera>; the owner view's divisors convert the shapes to
    // image pixels and its running masks receive the ROI masks.
    void LoadDatafromFile(CammerWidget* owner);
    // Writes this set into the table, in one transaction; false (nothing written) when it failed.
    // Only the detections of bit d of `detections` are written: the stored rows of the others
    // stay as they are (a detection loading could not take whole keeps its rows and its fault).
    bool SaveDatatoFile(unsigned detections = 0xffu);
    // The same on a given query (the main window's paramQuery is used by the two above).
    void loadFrom(QSqlQuery& query, CammerWidget* owner);
    bool saveTo(QSqlQuery& query, unsigned detections = 0xffu);

    // ---- selection, sync and copy of the edited detection (RiZuDovezo::editDetect) ----
    void setSelectRoi(int i);
    // Adds the change of ROI i's parameters since its selection to every other ROI of its type.
    void syncOffset(int i);
    // Gives every other ROI of ROI i's type the parameters of ROI i.
    void syncParam(int i);
    // The detection that the copy button of detection `from` copies to, by system function.
    void getCopyParamIndex(int from, int& to);
    // Display names of two detections in the current language.
    void getCopyParamDescri(int from, int to, QString& fromText, QString& toText);
    // Copies every ROI of `from` over `to` once the operator confirms.
    void copyParam(int from, int to);
    void copyParam(int from);

    // The detections (bit d) whose stored rows differ between the two sets.
    static unsigned differingDetections(const CammerSingleton& a, const CammerSingleton& b);

    // The stored value text of row detect<d> and of row ROI<d>-<j>.
    QString detectRowText(int d) const;
    QString roiRowText(int d, int j) const;

    int camera;
    CammerWidget* owner;
    int roiCount[kDetections] = {};
    int param1[kDetections][kRois] = {};
    int param2[kDetections][kRois] = {};
    int param3[kDetections][kRois] = {};
    int roiType[kDetections][kRois] = {};
    ClustomRect rect[kDetections][kRois];
    Circle circle[kDetections][kRois];
    RePolygon polygon[kDetections][kRois];
    int shapeType[kDetections][kRois] = {};
    int roiOutput[kRois] = {};  // NG output (0..3) of ROI index j, one for all detections
    int detectParam[kDetections][8] = {};
    int selectRoi = 0, selType = 0, selParam1 = 0, selParam2 = 0, selParam3 = 0;

private:
    // Screen coordinates of rows drawn on another screen (a proven detection remembers which),
    // brought to this one: each axis by the ratio of the two screens, a ring's radii so that they
    // span as many image pixels as they did. The identity when the screens are the same.
    struct Conversion {
        int fromW = 0, fromH = 0;  // the screen the rows were drawn on (0: this one)
        double sx = 1, sy = 1, sr = 1;
        bool converts = false;
        void apply(QVector<int>& row) const;
    };
    static Conversion conversionFor(QSize drawnOn, int frameW, int frameH);

    // See loadFault and convertedFrom; written by loading only, never copied between sets.
    int convertedW[kDetections] = {};
    int convertedH[kDetections] = {};
    int loadFaults[kDetections] = {};
    int loadFaultRois[kDetections] = {};
    LoadFaultDetail loadFaultDetails[kDetections] = {};
    void noteLoadFault(int d, LoadFault fault, int j, const LoadFaultDetail& detail = {});
    // The geometry of ROI j of detection d (valid indexes) against the smallest drawing makes.
    RoiFault shapeFault(int d, int j) const;

    QString tableName() const;
    void setDefaultRoi(int d, int j);
    // Takes the row into ROI j of detection d when it reads whole; else nothing of it, and why.
    [[nodiscard]] LoadFault readRoiRow(int d, int j, const QString& value, LoadFaultDetail* detail,
                                       const Conversion& conversion);
    void buildMask(int d, int j, CammerWidget* view);
    int editedDetection() const;  // RiZuDovezo::editDetect, -1 when there is none in range
};
