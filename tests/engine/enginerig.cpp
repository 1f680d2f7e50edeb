/*
 * Sets up one camera's engine without hardware: the constructor fills the global settings and the
 * view, the add functions place ROIs with their masks, and runOn pushes a frame through the
 * engine. ROIs and templates have to be in place before the engine trains on them. The parameter
 * set is shared by the whole process and re-pointed by each new rig, so rigs are used one after
 * another. Engine messages and cached results pass through process-wide state too, which an
 * EngineLog empties when it starts.
 */
#include "enginerig.h"

#include "core/globals.h"
#include "netsvc/drq_netmn.h"

#include <QMutexLocker>
#include <QtGlobal>

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

QStringList gLines;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        gLines << msg;
    // Warnings are kept and not passed on; critical messages are both kept and passed on, so they
    // still show in the test output.
    if (gPrevious && type != QtWarningMsg)
        gPrevious(type, ctx, msg);
}

// The parameter set is about 100 MB; building it touches every page. In huge pages, where the
// system offers them on request, that costs a fraction of the page faults.
CammerSingleton* newParameterSet(int camera, CammerWidget* view)
{
    constexpr size_t kHuge = size_t(2) << 20;
    // Rounded up to whole huge pages, since aligned_alloc wants a size that is a multiple of the
    // alignment: 5 MB becomes 6 MB.
    const size_t bytes = (sizeof(CammerSingleton) + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, bytes);
    if (!p)
        return new CammerSingleton(camera, view);
    // Has to come before construction, which is what touches the pages. The result is ignored
    // because the call is only a hint.
    madvise(p, bytes, MADV_HUGEPAGE);
    return ::new (p) CammerSingleton(camera, view);  // lives as long as the test process
}

} // namespace

EngineLog::EngineLog()
{
    gLines.clear();
    gPrevious = qInstallMessageHandler(collect);
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    std::lock_guard<std::mutex> lock(net->cache_mutex);
    net->roi_cache.clear();
}

EngineLog::~EngineLog()
{
    // The collected lines stay readable after this, until the next EngineLog clears them.
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
}

QStringList EngineLog::lines() { return gLines; }

EngineRig::EngineRig(int width, int height, bool colour, int camera)
    : view(camera)
{
    // What a fresh parameter database loads: range substitutes of the defect defaults.
    para.filterSize = 3;
    para.defectArea = 100;
    para.minSpot = 3;
    para.amplify = 0;
    para.colorAreaMin = 1000;
    para.colorAreaMax = 1000;
    para.maxOffset = 100;
    para.motionCorrect = -1;
    for (int& e : para.isDetectEnabled)
        e = 0;
    gpWPara = &para;
    gTempNum = 10;
    gisGrayHue = 0;
    gShowW = width;  // divisors 1: screen coordinates are image pixels
    gShowH = height;
    view.setFrameGeometry(width, height, colour);
    // Built by the first rig only. Later rigs reset just the camera, the owner and the ROI counts,
    // so other values set on it carry over from test to test.
    static CammerSingleton* shared = newParameterSet(camera, &view);
    params = shared;
    params->camera = camera;
    params->owner = &view;
    for (int d = 0; d < 8; ++d)
        params->roiCount[d] = 0;
}

EngineRig::~EngineRig()
{
    engine_.reset();
    // Cleared only if it still points here, so that a rig made later keeps its own settings.
    if (gpWPara == &para)
        gpWPara = nullptr;
}

int EngineRig::addRoi(int d, int kind, int type, int p1, int p2, int p3)
{
    // The old count is the new index: the first ROI of a detection gets 0, the next 1.
    const int i = params->roiCount[d]++;
    params->shapeType[d][i] = kind;
    params->roiType[d][i] = type;
    params->param1[d][i] = p1;
    params->param2[d][i] = p2;
    params->param3[d][i] = p3;
    return i;
}

int EngineRig::addRect(int d, QRect r, int type, int p1, int p2, int p3)
{
    const int i = addRoi(d, CammerSingleton::ShapeRect, type, p1, p2, p3);
    ClustomRect& s = params->rect[d][i];
    s.rect = r;
    s.setShowA(1.0f, 1.0f);
    s.setImageRect();
    view.runMasks[d][i] = s.UpdateMask();
    return i;
}

int EngineRig::addRing(int d, QPoint centre, int radius, int inner, int type, int p1, int p2, int p3)
{
    const int i = addRoi(d, CammerSingleton::ShapeCircle, type, p1, p2, p3);
    Circle& c = params->circle[d][i];
    c.centerX = centre.x();
    c.centerY = centre.y();
    c.radius = radius;
    c.innerRadius = inner;
    c.UpdateRect();
    c.setShowA(1.0f, 1.0f);
    c.setImageRect();
    view.runMasks[d][i] = c.UpdateMask();
    return i;
}

int EngineRig::addPolygon(int d, const std::vector<QPoint>& pts, int type, int p1, int p2, int p3)
{
    const int i = addRoi(d, CammerSingleton::ShapePolygon, type, p1, p2, p3);
    RePolygon& p = params->polygon[d][i];
    p.count = int(pts.size());
    for (size_t k = 0; k < pts.size(); ++k)
        p.points[k] = pts[k];
    p.setShowA(1.0f, 1.0f);
    p.setImageRect();
    view.runMasks[d][i] = p.UpdateMask();
    return i;
}

void EngineRig::setTemplate(int d, int k, const cv::Mat& img, int count)
{
    view.templates[d][k] = img.clone();
    view.templateUsed[d][k] = 1;
    // One count per detection, so the last call decides: after filling slots 0 and 1 it should
    // pass 2.
    view.templateCount[d] = count;
}

CammerRecong& EngineRig::engine()
{
    if (!engine_)
        engine_.reset(new CammerRecong(params, &view));
    return *engine_;
}

void EngineRig::runOn(int d, const cv::Mat& frame)
{
    frame.copyTo(view.rawBuffer);
    CammerRecong& e = engine();
    e.HomoTransShape(d);
    e.ShapeMatch();
    e.Run(d);
}

QMap<QString, param_roi> EngineRig::records() const
{
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    // The returned map is built before the guard lets go, so the caller can read it without the
    // lock.
    std::lock_guard<std::mutex> lock(net->cache_mutex);
    return net->roi_cache;
}

QStringList EngineRig::loggedErrors() const
{
    return EngineLog::lines().filter(QStringLiteral("REG RUN ERROR"));
}

bool boxHits(const AlarmRect* boxes, const cv::Rect& target)
{
    // Boxes start at entry 1. Right and bottom edges are exclusive here: a box from x 10 to 20
    // hits a target starting at 19, not one starting at 20.
    for (int b = 1; b <= boxes[0].x1; ++b) {
        const cv::Rect r(boxes[b].x1, boxes[b].y1, boxes[b].x2 - boxes[b].x1, boxes[b].y2 - boxes[b].y1);
        if ((r & target).area() > 0)
            return true;
    }
    return false;
}
