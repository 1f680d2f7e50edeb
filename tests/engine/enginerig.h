#pragma once
// A camera view, its running parameter set and its engine, for engine tests without a camera:
// ROIs are placed in image pixels (the view's divisors are 1), templates and frames are set
// directly, and the system parameters start at the values a fresh PARAM.db loads.
#include "camview/cammerwidget.h"
#include "engine/cammerrecongnize.h"
#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class EngineRig {
public:
    EngineRig(int width, int height, bool colour = false, int camera = 0);
    ~EngineRig();

    // Adds an ROI to detection d and returns its index. Rectangles and ring squares are in
    // image pixels (inclusive corners for the rectangle).
    int addRect(int d, QRect r, int type, int p1 = 0, int p2 = 0, int p3 = 0);
    int addRing(int d, QPoint centre, int radius, int inner, int type, int p1 = 0, int p2 = 0, int p3 = 0);
    int addPolygon(int d, const std::vector<QPoint>& pts, int type, int p1 = 0, int p2 = 0, int p3 = 0);

    // Puts img into template slot k of detection d (used; the detection trains from `count`
    // slots).
    void setTemplate(int d, int k, const cv::Mat& img, int count = 1);
    // The engine, built on first use (the constructor trains every enabled detection).
    CammerRecong& engine();
    // A detection run on frame: alignment, positioning and evaluation of detection d.
    void runOn(int d, const cv::Mat& frame);

    // Records left in the ROI result cache, by key; and the lines the engine logged.
    QMap<QString, param_roi> records() const;
    QStringList loggedErrors() const;

    WizardPara para;
    CammerWidget view;
    // One set per test process, emptied for every rig: the set is about 100 MB.
    CammerSingleton* params;

private:
    int addRoi(int d, int kind, int type, int p1, int p2, int p3);
    std::unique_ptr<CammerRecong> engine_;
};

// Whether one of an ROI's alarm boxes (entry 0 holds their number) overlaps target.
bool boxHits(const AlarmRect* boxes, const cv::Rect& target);

// A main window that keeps the operation-log lines it is given (remarks, kind); gpWin points
// at it while it lives.
class RecordingWindow : public RiZuDovezo {
public:
    void InsertRecord(const QString& remarks, const QString& type) override { records << qMakePair(remarks, type); }
    QList<QPair<QString, QString>> records;
};

// The ROI cache emptied, and the engine's warning lines collected while the object lives.
class EngineLog {
public:
    EngineLog();
    ~EngineLog();
    static QStringList lines();
};
