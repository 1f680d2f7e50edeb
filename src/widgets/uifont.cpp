#include "widgets/uifont.h"

namespace {

// The appliance names its fonts by family names that fontconfig knows under other names; Qt
// learns each alias once.
QFont aliasedFont(const QString& family, const QString& face, int pixelSize)
{
    if (!QFont::substitutes(family).contains(face))
        QFont::insertSubstitution(family, face);
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont uiFont(int pixelSize)
{
    return aliasedFont(QStringLiteral("wqy-microhei"), QStringLiteral("WenQuanYi Micro Hei"), pixelSize);
}

QFont wenquanyiFont(int pixelSize)
{
    return aliasedFont(QStringLiteral("wenquanyi"), QStringLiteral("WenQuanYi Zen Hei"), pixelSize);
}
