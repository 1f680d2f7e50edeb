// What the main window keeps for its camera views.
#include "mainwin/rizudovezo.h"

QVector<QRgb> RiZuDovezo::grayColors()
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);  // alpha 255
    return table;
}
