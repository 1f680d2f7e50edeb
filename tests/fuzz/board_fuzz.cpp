// libFuzzer target for the I/O board link's frame reader: the first four bytes of the input seed
// where the stream is cut into reads, the rest is what the board's serial port delivers. The
// frames taken (and so the input, output and temperature words they carry) must be the same
// whether the stream arrives in one read or cut at random places, and the same as a plain scan of
// the whole stream: every frame starts with 5F, ends with F5 and carries its sum; bytes that start
// no frame are skipped one at a time.
#include "core/boardframes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Frames = std::vector<std::vector<uchar>>;

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

// The polling thread's passes: each pass reads up to `cut(pass)` bytes (never more than the
// reader has room for), then takes the whole frames.
template <typename Cut>
Frames feed(const uchar* stream, size_t n, Cut cut)
{
    BoardFrameReader reader;
    Frames out;
    size_t at = 0;
    for (int pass = 0; at < n || pass == 0; ++pass) {
        size_t want = cut(pass);
        if (want > n - at)
            want = n - at;
        at += static_cast<size_t>(reader.append(stream + at, static_cast<int>(want)));
        reader.take([&](const uchar* f) {
            if (!isBoardFrame(f))
                broken("a frame that is not one was taken");
            out.emplace_back(f, f + BoardFrameReader::kFrameLen);
        });
        if (reader.held() >= BoardFrameReader::kFrameLen)
            broken("a whole frame's worth of bytes was left after take");
        if (want == 0 && at < n)
            broken("no progress");
    }
    return out;
}

// A plain scan of the whole stream.
Frames scan(const uchar* s, size_t n)
{
    Frames out;
    size_t i = 0;
    while (i + 8 <= n) {
        if (s[i] == 0x5F && s[i + 7] == 0xF5 && uchar(s[i] + s[i + 1] + s[i + 2] + s[i + 3] + s[i + 4] + s[i + 5]) == s[i + 6]) {
            out.emplace_back(s + i, s + i + 8);
            i += 8;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    const uchar* stream = data + 4;
    const size_t n = size - 4;

    const Frames whole = feed(stream, n, [](int) { return size_t(BoardFrameReader::kBufSize); });
    const Frames cut = feed(stream, n, [&](int) {
        seed = seed * 1103515245u + 12345u;
        return size_t((seed >> 16) % 24 + 1);  // 1 to 24 bytes per read
    });
    const Frames bytewise = feed(stream, n, [](int) { return size_t(1); });
    if (whole != scan(stream, n))
        broken("the reader's frames differ from a scan of the stream");
    if (cut != whole)
        broken("frames differ when the reads cut the stream");
    if (bytewise != whole)
        broken("frames differ when the bytes come one at a time");
    return 0;
}
