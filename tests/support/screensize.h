#pragma once
// Sets the screen size (gShowW x gShowH) for one test and puts the previous one back.
#include "core/globals.h"

namespace mmtest {

class ScopedScreenSize {
public:
    ScopedScreenSize(int w, int h) : savedW(gShowW), savedH(gShowH)
    {
        gShowW = w;
        gShowH = h;
    }
    ~ScopedScreenSize()
    {
        gShowW = savedW;
        gShowH = savedH;
    }
    ScopedScreenSize(const ScopedScreenSize&) = delete;
    ScopedScreenSize& operator=(const ScopedScreenSize&) = delete;

private:
    int savedW, savedH;
};

} // namespace mmtest
