#pragma once
// The board's reply frames in the byte stream of the I/O board's serial port:
//   5F cmd d0 d1 d2 d3 check F5    (check: the 8-bit sum of the six bytes before it)
// BoardFrameReader holds the bytes read but not yet taken; take() hands over every whole valid
// frame in order and skips, one byte at a time, bytes that start no valid frame. Bytes of a frame
// not yet complete stay for the next read, so the frames (and the words they carry) do not depend
// on how the reads split the stream. No Qt here: the polling thread and the board-frame fuzz
// target share it.
#include <cstring>

using uchar = unsigned char;

// 8-bit sum of the n bytes at p (0 for n = 0).
inline uchar boardSum(const uchar* p, int n)
{
    uchar sum = 0;
    for (int k = 0; k < n; ++k)
        sum = static_cast<uchar>(sum + p[k]);
    return sum;
}

inline bool isBoardFrame(const uchar* f)
{
    return f[0] == 0x5F && f[7] == 0xF5 && boardSum(f, 6) == f[6];
}

class BoardFrameReader {
public:
    static constexpr int kFrameLen = 8;
    static constexpr int kBufSize = 1024;

    // Where the next read puts its bytes, and how many fit there (a larger backlog stays in the
    // driver for the next pass).
    uchar* tail() { return data_ + len_; }
    int room() const { return kBufSize - len_; }
    // n bytes were put at tail().
    void appended(int n)
    {
        if (n > 0)
            len_ += n <= room() ? n : room();
    }
    // Copies up to room() bytes in; returns how many were taken.
    int append(const uchar* bytes, int n)
    {
        const int take = n < room() ? n : room();
        if (take > 0)
            std::memcpy(tail(), bytes, static_cast<size_t>(take));
        appended(take);
        return take;
    }
    // Calls onFrame(const uchar* frame) for every whole valid frame held, in stream order.
    template <typename F>
    void take(F&& onFrame)
    {
        int pos = 0;
        while (len_ - pos >= kFrameLen) {
            const uchar* f = data_ + pos;
            if (isBoardFrame(f)) {
                onFrame(f);
                pos += kFrameLen;
            } else {
                ++pos;
            }
        }
        len_ -= pos;
        if (len_ > 0 && pos > 0)
            std::memmove(data_, data_ + pos, static_cast<size_t>(len_));
    }
    int held() const { return len_; }

private:
    uchar data_[kBufSize] = {};
    int len_ = 0;
};
