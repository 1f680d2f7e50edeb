#pragma once
// Pixels of a picture that pass a test, for reading what a screen or a painted widget shows by
// colour.
#include <QImage>
#include <QRect>

namespace mmtest {

// How many pixels of `area` (clipped to the image) `test` holds for.
template <typename Test>
int countPixels(const QImage& image, const QRect& area, Test test)
{
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace mmtest
