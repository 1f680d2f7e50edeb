#include "widgets/uifont.h"

QFont uiFont(int pixelSize)
{
    static const bool aliased = [] {
        QFont::insertSubstitution(QStringLiteral("wqy-microhei"), QStringLiteral("WenQuanYi Micro Hei"));
        return true;
    }();
    Q_UNUSED(aliased);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(pixelSize);
    return font;
}
