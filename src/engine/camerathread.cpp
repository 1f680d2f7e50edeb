/*
 * Searches a byte buffer for a four-byte marker and blends five frames into one weighted towards
 * the middle, with no state shared between calls.
 */
#include "engine/camerathread.h"

#include <cstdio>
#include <opencv2/core.hpp>

void CameraThread::run()
{
}

int FindMagicNo(char* data, int len)
{
    if (!data) {
        std::printf("FindMagicNo input buf is NULL\n");
        return -1;
    }
    static const unsigned char marker[4] = {0x73, 0x77, 0x82, 0x70};
    int matched = 0;
    for (int p = 0; p <= len; ++p) {
        // Where char is signed, 0x82 would read as negative without the cast and never match.
        if (static_cast<unsigned char>(data[p]) == marker[matched]) {
            // The fourth match leaves p on the marker's last byte: bytes 5 to 8 give p = 8, so 5
            // is returned.
            if (++matched == 4)
                return p - 3;
        } else {
            matched = 0;
        }
    }
    return -1;
}

void TimeFilter(QList<cv::Mat> frames, cv::Mat& out)
{
    if (frames.size() < 5)
        return;
    // Frames past the fifth are ignored; the weights sum to 1, which keeps overall brightness.
    for (int i = 0; i < 5; ++i) {
        if (frames[i].empty() || frames[i].size() != frames[2].size() || frames[i].type() != frames[2].type())
            return;
    }
    out = cv::Mat::zeros(frames[2].size(), frames[2].type());
    // One expression: OpenCV evaluates the first two terms together, then adds each further term
    // to the rounded running sum.
    out = frames[0] * 0.065 + frames[1] * 0.135 + frames[2] * 0.6 + frames[3] * 0.135 + frames[4] * 0.065;
}
