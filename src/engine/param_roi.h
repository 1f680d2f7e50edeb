#pragma once
// The ROI vocabulary of the inspection engine: how an ROI is evaluated, and the record of one
// evaluated ROI that the engine leaves in the network service manager's ROI result cache.

// How the engine evaluates an ROI (stored per ROI as an int, 0..10).
enum RoiType {
    ROI_DEFECT = 0,            // grey comparison with the templates: area of deviating pixels
    ROI_SPOT = 1,              // area of pixels inside a grey band
    ROI_IGNORE = 2,            // not evaluated; removed from the inspection mask
    ROI_POSITION = 3,          // not evaluated; the first one is the positioning model area
    ROI_BLACK_AREA = 4,        // area of pixels at or below a grey limit
    ROI_WHITE_AREA = 5,        // area of pixels at or above a grey limit
    ROI_SIMILARITY = 6,        // similarity score with the templates
    ROI_WHITE_COUNT = 7,       // number of bright blobs
    ROI_BLACK_COUNT = 8,       // number of dark blobs
    ROI_COLOR_SPOT = 9,        // area of pixels inside three colour channel ranges
    ROI_ANGLE_CORRECTION = 10  // not evaluated; feature area of the alignment template
};

// Result of one ROI in the running cycle. Fields a type does not set are -1.
struct param_roi {
    int cameraIndex = -1;
    int detectIndex = -1;
    int roiIndex = -1;
    int roiType = -1;
    int value = -1;   // NG area in pixels after the opening
    int param1 = -1;
    int param2 = -1;
    int param3 = -1;
    int ok = -1;      // 0: this ROI, or one before it in the run, is NG; 1: all OK so far
};
