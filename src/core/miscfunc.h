#pragma once
// Conversions between pixel formats: 4-byte colour pixels, 8-bit grey and hue planes, 3-byte
// pixels, separate colour planes, YUV 4:2:0 frames and Bayer mosaics.
//
// A 4-byte pixel is handled as its bytes 0..3 in memory order: byte 0 is taken as red, byte 1 as
// green, byte 2 as blue, byte 3 carries nothing (written 0). Colour frames of the cameras hold
// blue in byte 0; the weights and the hue formula apply to the bytes as they lie, unswapped.
// Raw-pointer forms take rows without gaps and trust the caller with the buffer sizes; the
// cv::Mat forms check them.
#include <QtGlobal>
#include <opencv2/core/mat.hpp>

// Grey weights: entry k * 256 + v is (int)(v * w_k * 1024) with w = 0.299, 0.587, 0.114.
extern const int (&gaRGB2Gray)[768];

void RGB2Gray(uchar* grey, int* px, int w, int h);
void RGBA2Gray(uchar* grey, int* px, int w, int h);
void RGBA2Hue(uchar* hue, int* px, int w, int h);
uchar RGB2HueByte(uchar r, uchar g, uchar b);  // 0..254, 42.5 per colour sector
void Gray2RGBA(uchar* grey, int* px, int w, int h);

// Size-checked forms for the engine: px is CV_8UC4, grey and hue CV_8UC1 of the same size,
// written in place when the output already is such an image (a frame's plane keeps its memory),
// else allocated here; frames are converted on OpenCV's threads. False, with the output
// untouched, when the input has the wrong type.
bool RGBA2Gray(const cv::Mat& px, cv::Mat& grey);
bool RGBA2Hue(const cv::Mat& px, cv::Mat& hue);
// The hue of n 4-byte pixels by the kernel that takes `lanes` pixels a step (1, 4 or 8); false,
// with nothing written, for a kernel this CPU lacks. RGBA2Hue uses the widest; every kernel gives
// the bytes of RGB2HueByte.
bool RGBA2HueLanes(uchar* hue, const uchar* px, int n, int lanes);
bool Gray2RGBA(const cv::Mat& grey, cv::Mat& px);

void Gray2RGB(uchar* grey, int* px, int w, int h);
void Gray24To8(uchar* dst, uchar* src, int w, int h);
void RGB2RGBA(uchar* dst, uchar* src, int w, int h);
void ExtractRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* px, int w, int h);
void GenRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* px, int w, int h);

// Semi-planar 4:2:0 frames (rows * 2 / 3 image rows); dst gets rows x cols pixels of 3, 4 or
// 1 bytes. A frame OpenCV cannot convert writes nothing.
void yuv420sp2rgb(cv::Mat yuv, uchar* dst);
void yuv420sp2rgba(cv::Mat yuv, uchar* dst);
void yuv420sp2gray(cv::Mat yuv, uchar* dst);

// Planar YV12: w x h luma bytes, then two chroma planes of (w/2) x (h/2) bytes at w*h and at
// w*h + (w*h)/4 (yv12FrameBytes() in all). False when a buffer is null or w or h is below 2.
// On odd sizes the last pixel column and row use the last chroma sample, so nothing past the
// planes is read. With flip, frame row y goes to output row h - 1 - y.
size_t yv12FrameBytes(int w, int h);
bool YV12_to_Gray(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);
bool YV12_to_RGB24(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);
bool YV12_to_RGB32(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);

// Bayer mosaic (first row green, byte-0 colour, ...; second row byte-2 colour, green, ...) to
// 4-byte pixels: each missing colour is the rounded mean of its nearest samples.
void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h);
// One edge row: row is row y of the mosaic, next its only neighbour row (null when h is 1).
void BorderBayer2RGBA(const uchar* row, const uchar* next, uchar* dst, int w, int y, int h);

// Writes the grey weight table as C source into "a.c".
void GenRGB2Gray();
