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
    QString tableName() const;
    void setDefaultRoi(int d, int j);
    void readRoiRow(int d, int j, const QString& value);
    void buildMask(int d, int j, CammerWidget* view);
    int editedDetection() const;  // RiZuDovezo::editDetect, -1 when there is none in range
};
