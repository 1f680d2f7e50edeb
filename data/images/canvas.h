// Shared by the build-time picture generators.
#pragma once

#include <QImage>

// A fully transparent picture to draw on, premultiplied so that antialiased edges blend right.
inline QImage transparent(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}
