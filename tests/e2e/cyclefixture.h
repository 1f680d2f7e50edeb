#pragma once
// What the inspection cycle's end-to-end tests and the latency benchmark lay into the appliance's
// program folder, and how they read the outputs back from the simulated board.
//
// One grey camera of 640 x 480, streaming 25 frames a second: frame 0 is the mould as its
// template shows it, frame 1 the same with a part left in the ROI (chosen with "select"); both
// detections have that template and one rectangle ROI over the spot.
#include "support/appliance.h"

#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>
#include <opencv2/core.hpp>

class WizardPara;

namespace cyclee2e {

constexpr int kW = 640, kH = 480;

cv::Mat scene(bool partLeft);
// A grey image as the appliance writes a template or a mask: an 8-bit BMP with the grey table.
bool writeGreyBmp(const QString& path, const cv::Mat& m);
// A grey PNG of an 8-bit one-channel picture (false for any other).
bool writeGreyPng(const QString& path, const cv::Mat& m);
// The ROI of both detections in image pixels (inclusive corners).
QRect roiInImage();

// Lays the folder (app.prepare() included): scenario, frames, templates, ROIs, and the system
// parameters of PARAM.db as `adjust` leaves them after the defaults here (product and mould
// delays 0.3 s, 50 pictures kept per folder). Returns the output polarity: bit n inverts output n
// on the board. False in *ok when something could not be written.
int prepare(mmtest::Appliance& app, const std::function<void(WizardPara&)>& adjust, bool* ok);
// The same for the first `cameras` cameras of the scenario (at least that many are simulated):
// each shows the two frames and has both detections with the template and the ROI.
int prepareCameras(mmtest::Appliance& app, int cameras, const std::function<void(WizardPara&)>& adjust, bool* ok);
// The same with `detections` detections (2 to 8) taught alike on every camera.
int prepareDetections(mmtest::Appliance& app, int cameras, int detections, const std::function<void(WizardPara&)>& adjust,
                      bool* ok);

// A parameter group restore of group "line1" (a copy of the folder's PARAM.db, the active group)
// cut after it moved PARAM.db aside, its journal not saying how far it went: the start can
// neither finish nor undo it.
void leaveRestoreHalfDone(mmtest::Appliance& app);

// An output word the appliance sent to the board (command 1), at the board's time.
struct Word {
    double t;
    int word;
};
QList<Word> outputWords(const mmtest::Appliance& app);
double boardNow(const mmtest::Appliance& app);
// The first output word after `since` (board time) that pred accepts; waits for it.
bool waitForWord(mmtest::Appliance& app, double since, const std::function<bool(int)>& pred, Word* found,
                 int timeoutMs = 8000);
// The words after `since` as "[+t word]", t relative to `since`, active outputs as bits (the word
// read with `inverted`, the outputs' polarity).
QString wordTrace(const QList<Word>& words, double since, int inverted);

// The benchmarks' set-up: mould detection only, no delay, OK and NG signalled by 0.1 s pulses,
// so every result is a fresh output word. Returns the output polarity as prepare() does.
int prepareLatencyRun(mmtest::Appliance& app, bool* ok);
// Those parameters, for a prepare() that sets more.
void latencyRunParameters(WizardPara& p);
// prepareLatencyRun(), the start and the camera on its OK frame; false (and why) when one of them
// failed.
bool startLatencyRun(mmtest::Appliance& app, int* inverted, QString* why);

// Each trigger of input 0 after board time `since` and the word that answered it: the board's
// monotonic times of the status reply that first carries input 0 and of the first output command
// with the result (output 1 active).
struct Trigger {
    double tIn, tOut;
};
std::vector<Trigger> triggers(mmtest::Appliance& app, int inverted, double since = 0);
// The machine's stage as a plant machine gives it: input 0 pulsed for pulseMs, then a wait until the
// appliance answered it and its OK pulse (output 1) came and ended, as a real machine goes on only
// once the appliance let it (a stage signalled inside a cycle is dropped by design). False when no
// answer or no end of the pulse came within waitMs each.
bool stageAndWaitForItsCycle(mmtest::Appliance& app, int inverted, int pulseMs = 150, int waitMs = 2000);
// The same results with their latencies (ms) from tIn; an edge reported while a result is still
// awaited counts for nothing.
struct Result {
    double tIn;
    double ms;
};
std::vector<Result> results(mmtest::Appliance& app, int inverted, double since = 0);
// Their latencies (ms).
std::vector<double> latencies(mmtest::Appliance& app, int inverted, double since = 0);
// The board times of the status replies that carried input 0 when the one before did not: the
// edges the board reported.
std::vector<double> risingEdges(mmtest::Appliance& app, double since = 0);

// The p-quantile (0..1) of v, 0 for none.
double percentile(std::vector<double> v, double p);

} // namespace cyclee2e
