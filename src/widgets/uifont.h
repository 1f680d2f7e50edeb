#pragma once
// The interface font: "wqy-microhei" by pixel size. The name is the appliance's; fontconfig
// knows the same face as "WenQuanYi Micro Hei", so the first call teaches Qt that alias.
#include <QFont>

QFont uiFont(int pixelSize);

// The font of the address and date-time editors: "wenquanyi" by pixel size, which fontconfig
// knows as "WenQuanYi Zen Hei".
QFont wenquanyiFont(int pixelSize);
