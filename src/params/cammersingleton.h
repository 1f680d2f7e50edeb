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

#include <QString>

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
    enum RoiFault { RoiUsable = 0, RoiUnknownType, RoiUnknownShape, RoiTooSmall };
    RoiFault roiFault(int d, int j) const;
    // A polygon drawing may store: 3 to RePolygon::kMaxPoints vertices (screen coordinates) whose
    // outline encloses at least the smallest rectangle: an area of kMinRoiSpan squared, or, for an
    // outline that crosses itself (whose loops cancel in the signed area), the pixels that square
    // holds strictly inside. 3 points on a line enclose nothing.
    static bool usablePolygon(const QPoint* points, int n);

    // What loading could not take as stored, per detection (the first such thing, and its ROI),
    // LoadNone when everything was taken: a count out of range (the detection was emptied), an
    // ROI row missing or a polygon row without a usable vertex count (the default ROI stands in).
    // Such a detection is not judged until its camera's set-up is saved from the editor again.
    enum LoadFault { LoadNone = 0, LoadCountOutOfRange, LoadRoiMissing, LoadPolygonPoints };
    int loadFault(int d) const;
    int loadFaultRoi(int d) const;
    void clearLoadFaults();

    CammerSingleton(int camera, CammerWidget* owner);

    // Loads the whole table cammer<camera>; the owner view's divisors convert the shapes to
    // image pixels and its running masks receive the ROI masks.
    void LoadDatafromFile(CammerWidget* owner);
    // Writes this set into the table, in one transaction; false (nothing written) when it failed.
    bool SaveDatatoFile();
    // The same on a given query (the main window's paramQuery is used by the two above).
    void loadFrom(QSqlQuery& query, CammerWidget* owner);
    bool saveTo(QSqlQuery& query);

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
    // See loadFault; written by loading only, never copied between sets.
    int loadFaults[kDetections] = {};
    int loadFaultRois[kDetections] = {};
    void noteLoadFault(int d, LoadFault fault, int j);

    QString tableName() const;
    void setDefaultRoi(int d, int j);
    void readRoiRow(int d, int j, const QString& value);
    void buildMask(int d, int j, CammerWidget* view);
    int editedDetection() const;  // RiZuDovezo::editDetect, -1 when there is none in range
};
