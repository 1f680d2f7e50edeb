#pragma once
// What the simulated cameras are: read from a JSON scenario file named by the environment
// variable MM_SIM_CAMERAS, or the built-in default of one grey camera.
//
// {
//   "pluginName": "SimCamera",          name the plug-in reports (default "SimCamera")
//   "typeFlags": 0,                     0 simulation, 1 a real camera, 2 a thermal camera
//   "control": "/tmp/sim.sock",         local control channel (socket path or name), optional
//   "cameras": [ {                      one object per camera, in the order they are listed
//     "serial": "SIMCAM00",             default SIMCAM<index, two digits>
//     "colour": false,                  a colour camera (4 bytes per pixel when asked for colour)
//     "width": 1280, "height": 1024,    frame size; default: the first image's, else 1280 x 1024
//     "images": ["a.bmp", "b.png"],     frame sequence from files (relative to the scenario)
//     "folder": "seq",                  or every .bmp/.png/.jpg of a folder, by name
//     "synthetic": { ... },             or the built-in mould scene (SimSceneSetup), the default
//     "advance": "manual",              "manual": a new frame on manualUpdate or a control step;
//                                       "stream": a new frame every 1/fps s (default when the
//                                       camera reports itself as real)
//     "fps": 10,
//     "typeFlags": 0,                   this camera's flags (default: the plug-in's)
//     "failOpen": false,                openCamera fails
//     "reconnectFailures": 0,           reconnect attempts that fail after a loss (-1: until told)
//     "temperature": 25,                what a thermal camera reports
//     "defaults": { "exposeTime": 30 }  the camera's whole answer to defaultSettings (keys left
//                                       out are missing from it); default: all ten keys
//     "ranges": { "exposure": [10, 50] } what the range queries answer, per setting (exposure,
//                                       gain, sharpness, contrast, gamma); default: the built-in
//   } ]
// }
#include "simscene.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <opencv2/core.hpp>
#include <vector>

struct SimCameraConfig {
    int index = 0;
    QByteArray serial;
    bool colour = false;
    int width = 0;             // 0: from the source
    int height = 0;
    QStringList images;        // absolute paths, in sequence order
    SimSceneSetup synthetic;    // used when images is empty
    bool stream = false;
    int fps = 10;
    int typeFlags = 0;
    bool failOpen = false;
    int reconnectFailures = 0;
    int temperature = 25;
    bool hasDefaults = false;  // defaults replaces the built-in answer to defaultSettings
    QJsonObject defaults;
    // [min, max] the range queries answer: exposure, gain, sharpness, contrast, gamma.
    int ranges[5][2] = {{1, 10000}, {0, 100}, {0, 100}, {0, 100}, {1, 100}};
    enum Range { Exposure, Gain, Sharpness, Contrast, Gamma };
};

struct SimScenario {
    QString pluginName = QStringLiteral("SimCamera");
    int typeFlags = 0;
    QString control;
    QVector<SimCameraConfig> cameras;
    QString error;             // why the scenario could not be read (then no camera)

    // The scenario named by MM_SIM_CAMERAS, or the default.
    static SimScenario load();
    static SimScenario fromJson(const QJsonObject& root, const QString& baseDir);
};

// The frames of one camera, each a continuous matrix of the camera's size: CV_8UC1, or CV_8UC4
// (byte 0 blue, 1 green, 2 red) when colour is true. Empty with *error set on failure.
std::vector<cv::Mat> prepareFrames(const SimCameraConfig& config, bool colour, QString* error);
