#pragma once
// Process-wide state shared by every subsystem, defined once in globals.cpp.
// Unless a comment says otherwise only the GUI thread touches these.
#include <QString>
#include <QtGlobal>
#include <atomic>

class QMutex;
class QPixmap;
class RiZuDovezo;
class SplashFrame;
class ControlPort;
class Posix_QextSerialPort;

// ---- main window, counts fixed at start-up, copies of system parameters ----
extern RiZuDovezo* gpWin;
extern int numCamera;          // camera views in use, 0..8
extern int gDNum;              // detections per cycle
extern int gShowW, gShowH;     // screen size in pixels; every window is laid out from it
extern int gTempNum;           // template slots per camera and detection
extern int gPicNumOK, gPicNumNG;
extern int gisGrayHue;         // colour cameras work on gray instead of hue
extern int gisCOM;             // n of the I/O board device "/dev/ttyS<n>"
extern QString gDeviceID;
extern SplashFrame* g_splashframe;
extern ControlPort* gpControlIO;

// ---- working state shared between screens ----
extern int gSource;            // image source of the region editor, -1 none
extern bool gisSafeDoorOpen;
extern int gFromTrain;
extern int gDrawHint;
extern int gHelpC;
extern QString gTempTime;
extern bool gisReTrain, gisReShape;  // re-training requests, consumed after the result display (gisReTrain also by the next run of the engine)
extern bool gisTempAlarm;            // temperature alarm, never raised
extern int gRunCount;                // passes of the inspection cycle

// ---- production counters: incremented atomically, read without a lock ----
extern std::atomic<int> gAllNum[8];
extern std::atomic<int> gFailNum[8];
extern std::atomic<int> gAllCycleNum[8];
extern std::atomic<int> gFailCycleNum[8];
extern std::atomic<int> gSyncNGNum;
extern std::atomic<int> gSyncNGCycleNum;
// Every counter above to zero, for all eight cameras in use or not.
void clearAllCounters();

// ---- result-image hand-off, guarded by pMutexSaveFail ----
extern uchar* gpFailImage[8][8][2];  // [camera][detection][0 NG, 1 OK]
extern bool gisSaveFail[8][8][2];
extern int gFailIndex[8][8];
extern QMutex* pMutexSaveFail;

// ---- device access ----
extern QMutex* pMutexIO;       // guards gDataIn and gDataOut between GUI and I/O thread
extern Posix_QextSerialPort* gpCom;
extern int gDataIn;            // latest input word from the board
extern int gDataOut;           // output word the board must hold
extern std::atomic<qint32> gFTemp[16];  // temperature replies (written by the I/O thread)
extern bool gisBeepUsed;
extern std::atomic<int> gIOID;  // I/O link enable (read by the I/O thread)
extern int gfLED;              // descriptor of the LED device
extern bool gisRunWTD;         // watchdog run flag

// ---- texts and pixmaps ----
extern QString gaLanStr[2048][4];  // [row][language column]
extern int gLan;                   // 0 simplified Chinese, 1 English, 2 traditional Chinese, 3 Japanese
extern QPixmap* gpPixmapBG;
extern QPixmap* gpPixmapTitle;
extern QPixmap* gpPixmapLine;
extern QPixmap* gpPixmapEdit;
extern QPixmap* gpPixmapSlideru;
extern QPixmap* gpPixmapSliderd;
extern QPixmap* gpPixmapSlidert;
extern QPixmap* gpPixmapOUT[2];

// ---- fixed tables of the machine's inputs and outputs ----
extern const int TriginNo[8];             // input terminal (from 1) of input choice k
extern const int OutputNo[8];             // output terminal (from 1) of detection k, multi-detection
extern const char* const gInName[16][4];  // input function names [function][language]
extern const char* const gOutName[14][4]; // output function names [function][language]
// The screens show those names from their rows of the text table, in the current language
// (rows 831.. for the 16 input functions, 844.. for the 14 output functions; Japanese has its own
// names there). f must lie in the table.
QString inputFunctionText(int f);
QString outputFunctionText(int f);
extern const char* const gCustomInputName[8][4];   // terminal labels [terminal choice][language]
extern const char* const gCustomOutputName[8][4];

QString funcNumberToQString(int d, int t);  // "D<d>_T<t>"
int CaclTime();
