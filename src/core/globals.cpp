/*
 * Holds the storage and start values of the state the subsystems share, together with the fixed
 * name and terminal tables. A few helpers work on it: one zeroes the production counters, two look
 * up function names in the text table by the current language, and the others format a label and
 * take timings. The pointers start as null and the text table starts with empty strings, so both
 * have to be filled before use.
 */
#include "core/globals.h"

#include <QMutex>
#include <cstdio>
#include <sys/time.h>

RiZuDovezo* gpWin = nullptr;
int numCamera = 0;
int gDNum = 0;
int gShowW = 0, gShowH = 0;
int gTempNum = 0;
int gPicNumOK = 0, gPicNumNG = 0;
int gisGrayHue = 0;
int gisCOM = 0;
QString gDeviceID;
SplashFrame* g_splashframe = nullptr;
ControlPort* gpControlIO = nullptr;

int gSource = -1;
bool gisSafeDoorOpen = false;
int gFromTrain = 0;
int gDrawHint = 0;
int gHelpC = 0;
QString gTempTime;
bool gisReTrain = false, gisReShape = false;
bool gisTempAlarm = false;
int gRunCount = 0;

std::atomic<int> gAllNum[8] = {};
std::atomic<int> gFailNum[8] = {};
std::atomic<int> gAllCycleNum[8] = {};
std::atomic<int> gFailCycleNum[8] = {};
std::atomic<int> gSyncNGNum{0};
std::atomic<int> gSyncNGCycleNum{0};

void clearAllCounters()
{
    // Each assignment hands on the plain value 0, from right to left. The elements are cleared one
    // by one, so a reader in another thread can meet some counters already at zero and others not,
    // and an increment landing after its element was cleared survives.
    for (int k = 0; k < 8; ++k)
        gAllNum[k] = gFailNum[k] = gAllCycleNum[k] = gFailCycleNum[k] = 0;
    gSyncNGNum = 0;
    gSyncNGCycleNum = 0;
}

uchar* gpFailImage[8][8][2] = {};
bool gisSaveFail[8][8][2] = {};
int gFailIndex[8][8] = {};
QMutex* pMutexSaveFail = nullptr;

// Null until someone creates the mutex, as with pMutexSaveFail; it must exist before the first
// lock.
QMutex* pMutexIO = nullptr;
Posix_QextSerialPort* gpCom = nullptr;
int gDataIn = 0;
int gDataOut = 0;
std::atomic<qint32> gFTemp[16] = {};
bool gisBeepUsed = false;
std::atomic<int> gIOID{0};
int gfLED = -1;  // no LED device until main opens it (0 is a valid descriptor)
bool gisRunWTD = false;

QString gaLanStr[2048][4];
int gLan = 0;
QPixmap* gpPixmapBG = nullptr;
QPixmap* gpPixmapTitle = nullptr;
QPixmap* gpPixmapLine = nullptr;
QPixmap* gpPixmapEdit = nullptr;
QPixmap* gpPixmapSlideru = nullptr;
QPixmap* gpPixmapSliderd = nullptr;
QPixmap* gpPixmapSlidert = nullptr;
QPixmap* gpPixmapOUT[2] = {nullptr, nullptr};

// Terminal 2 is not in this list, so a choice is not simply the terminal less one: choice 0 is
// terminal 1, choice 1 is terminal 3. gCustomInputName has its rows in the same order.
const int TriginNo[8] = {1, 3, 4, 5, 6, 7, 8, 9};
// Terminal 3 is left out and terminal 1 comes last, at index 7. The order differs from
// gCustomOutputName, where row 0 is output 1, so an index into one table does not fit the other.
const int OutputNo[8] = {2, 4, 5, 6, 7, 8, 9, 1};

// The last column repeats the English text in every row, as it does in gOutName.
const char* const gInName[16][4] = {
    {"开模到位", "Mol op", "開模到位", "Mol op"},
    {"安全门关", "clo door", "安全門關", "clo door"},
    {"安全门开", "op door", "安全門開", "op door"},
    {"顶针退", "Thim O", "頂針退", "Thim O"},
    {"顶针进", "Thim I", "頂針進", "Thim I"},
    {"开模阀", "Mol val", "開模閥", "Mol val"},
    {"机械手", "Manip", "機械手", "Manip"},
    {"复位键", "Res but", "復位鍵", "Res but"},
    {"滑块退", "Slid back", "滑塊退", "Slid back"},
    {"机手上行", "Mac up", "機手上行", "Mac up"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
};

const char* const gOutName[14][4] = {
    {"允许合模", "Al clam", "允許合模", "Al clam"},
    {"允许顶针", "Al thim", "允許頂針", "Al thim"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
    {"允许绞牙", "Al thread", "允許絞牙", "Al thread"},
    {"允许旋转", "Rot", "允許旋轉", "Rot"},
    {"允许左移", "L shift", "允許左移", "L shift"},
    {"允许右移", "R shift", "允許右移", "R shift"},
    {"允许移模", "Mov mol", "允許移模", "Mov mol"},
    {"机手动作", "Mac mov", "機手動作", "Mac mov"},
};

const char* const gCustomInputName[8][4] = {
    {"输入 1", "Input 1", "輸入 1", "入力 1"}, {"输入 3", "Input 3", "輸入 3", "入力 3"},
    {"输入 4", "Input 4", "輸入 4", "入力 4"}, {"输入 5", "Input 5", "輸入 5", "入力 5"},
    {"输入 6", "Input 6", "輸入 6", "入力 6"}, {"输入 7", "Input 7", "輸入 7", "入力 7"},
    {"输入 8", "Input 8", "輸入 8", "入力 8"}, {"输入 9", "Input 9", "輸入 9", "入力 9"},
};

const char* const gCustomOutputName[8][4] = {
    {"输出 1", "Output 1", "輸出 1", "出力 1"}, {"输出 2", "Output 2", "輸出 2", "出力 2"},
    {"输出 4", "Output 4", "輸出 4", "出力 4"}, {"输出 5", "Output 5", "輸出 5", "出力 5"},
    {"输出 6", "Output 6", "輸出 6", "出力 6"}, {"输出 7", "Output 7", "輸出 7", "出力 7"},
    {"输出 8", "Output 8", "輸出 8", "出力 8"}, {"输出 9", "Output 9", "輸出 9", "出力 9"},
};

namespace {
// The 16 input names take rows 828 to 843 and the output names follow directly from 844 to 857, so
// neither block can grow or move without regard to the other.
constexpr int kRowFirstInputFunction = 828;
constexpr int kRowFirstOutputFunction = 844;
int column()
{
    // A language number outside 0..3 falls back to column 0, which keeps the index inside the four
    // columns of gaLanStr.
    return (gLan >= 0 && gLan < 4) ? gLan : 0;
}
}  // namespace

QString inputFunctionText(int f)
{
    // f is not checked: 5 reads row 833, but 16 would already read the first output name.
    return gaLanStr[kRowFirstInputFunction + f][column()];
}

QString outputFunctionText(int f)
{
    return gaLanStr[kRowFirstOutputFunction + f][column()];
}

QString funcNumberToQString(int d, int t)
{
    return QStringLiteral("D%1_T%2").arg(d).arg(t);
}

namespace {
struct timeval startT, finishT;
int allT = 0, numT = 0, maxT = 0, minT = 10000, lastT = 0, nextT = 0;
}

// A timing aid: milliseconds since startT, with running statistics.
int CaclTime()
{
    gettimeofday(&finishT, nullptr);
    const int ms = int((finishT.tv_sec - startT.tv_sec) * 1000 + (finishT.tv_usec - startT.tv_usec) / 1000);
    allT += ms;
    ++numT;
    if (ms > maxT)
        maxT = ms;
    if (ms < minT)
        minT = ms;
    // nextT still holds the previous call's value here, so it moves to lastT before being
    // overwritten.
    lastT = nextT;
    nextT = ms;
    std::printf("%d\n", ms);  // the value is an int: print it as one
    return ms;
}
