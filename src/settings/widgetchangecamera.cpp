#include "settings/widgetchangecamera.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "engine/cameramanager.h"
#include "mainwin/rizudovezo.h"
#include "settings/wizardparawidget.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/warnbox.h"

#include <QPainter>

namespace {

constexpr int kRowConfirm = 121;
constexpr int kRowRepeated = 361;  // "%1 repeating, please revise!"
constexpr int kRowNumber = 394;    // "NO.%1"
constexpr int kRowSwitchesTo = 395; // "Camera %1 switches to:"

constexpr int kRowTop = 10;
constexpr int kRowPitch = 60;
constexpr int kRowHeight = 50;

bool japaneseShown()
{
    return gLan == 3;
}

QFont dialogFont()
{
    QFont f(QStringLiteral("times"));
    f.setPixelSize(32);
    return f;
}

} // namespace

WidgetChangeCamera::WidgetChangeCamera(RiZuDovezo* parent)
    : QWidget(parent), win(parent)
{
    setObjectName(QStringLiteral("WidgetChangeCamera"));
    const bool ja = japaneseShown();
    const int w = ja ? kWidthJapanese : kWidth;
    setGeometry(gShowW / 2 - w / 2, gShowH / 2 - kHeight / 2, w, kHeight);
    setFont(dialogFont());

    const int n = qBound(0, numCamera, 8);
    QStringList items;
    for (int k = 1; k <= n; ++k)
        items << langText(kRowNumber).arg(k);
    for (int i = 0; i < n; ++i) {
        auto* box = new ComboBox(this);
        box->setObjectName(QStringLiteral("cameraNO%1").arg(i));
        box->setFont(dialogFont());
        box->addItems(items);
        box->setItemHeight(kRowHeight);
        box->setGeometry(ja ? 375 : 360, kRowTop + kRowPitch * i, 160, kRowHeight);
        box->setCurrentIndex(i);
        choices.append(box);
        mapping.append(i);
    }
    void (WidgetChangeCamera::*const setters[8])(int) = {
        &WidgetChangeCamera::SetCameraNO0, &WidgetChangeCamera::SetCameraNO1, &WidgetChangeCamera::SetCameraNO2,
        &WidgetChangeCamera::SetCameraNO3, &WidgetChangeCamera::SetCameraNO4, &WidgetChangeCamera::SetCameraNO5,
        &WidgetChangeCamera::SetCameraNO6, &WidgetChangeCamera::SetCameraNO7};
    for (int i = 0; i < n; ++i)
        connect(choices[i], QOverload<int>::of(&QComboBox::currentIndexChanged), this, setters[i]);

    // Below the room of eight rows, whatever the number of cameras.
    okButton = new ColorButton(langText(kRowConfirm), this, 3);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(30, 490, ja ? 690 : 490, 50);
    connect(okButton, &QPushButton::clicked, this, &WidgetChangeCamera::SlotOK);
}

void WidgetChangeCamera::SetCameraNO(int position, int value)
{
    if (position >= 0 && position < mapping.size())
        mapping[position] = value;
}

void WidgetChangeCamera::SetCameraNO0(int value) { SetCameraNO(0, value); }
void WidgetChangeCamera::SetCameraNO1(int value) { SetCameraNO(1, value); }
void WidgetChangeCamera::SetCameraNO2(int value) { SetCameraNO(2, value); }
void WidgetChangeCamera::SetCameraNO3(int value) { SetCameraNO(3, value); }
void WidgetChangeCamera::SetCameraNO4(int value) { SetCameraNO(4, value); }
void WidgetChangeCamera::SetCameraNO5(int value) { SetCameraNO(5, value); }
void WidgetChangeCamera::SetCameraNO6(int value) { SetCameraNO(6, value); }
void WidgetChangeCamera::SetCameraNO7(int value) { SetCameraNO(7, value); }

void WidgetChangeCamera::SlotOK()
{
    // Without cameras there is no order to store: writing one would reset every remembered
    // serial number and lose the order of the cameras when they come back.
    if (mapping.isEmpty()) {
        hide();
        return;
    }
    for (int i = 0; i < mapping.size(); ++i) {
        for (int j = i + 1; j < mapping.size(); ++j) {
            if (mapping[i] == mapping[j]) {
                if (gpWarnBox) {
                    gpWarnBox->setText(langText(kRowRepeated).arg(mapping[i] + 1));
                    gpWarnBox->exec();
                }
                return;  // nothing stored, the dialog stays open
            }
        }
    }
    hide();
    if (!CameraManager::_instance)
        CameraManager::_instance = new CameraManager;
    if (!CameraManager::_instance->resortCameraSN(mapping)) {
        CameraManager::tellOrderNotSaved();  // the cameras keep the stored order: no restart
        return;
    }
    // The new order applies when the cameras are next found: offer the restart.
    if (auto* settings = qobject_cast<WizardParaWidget*>(win ? win->paraWidget : nullptr))
        settings->SlotShutDown();
}

QVector<BoxedText> WidgetChangeCamera::paintedTexts() const
{
    // "Camera %1 switches to:" in the room left of the row's choice; a longer text of a language
    // is drawn smaller rather than under the choice.
    QVector<BoxedText> out;
    const int textWidth = (japaneseShown() ? 375 : 360) - 20 - 5;
    for (int i = 0; i < mapping.size(); ++i)
        out << boxedText(langText(kRowSwitchesTo).arg(i + 1), dialogFont(),
                         QRect(20, kRowTop + kRowPitch * i, textWidth, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter);
    return out;
}

void WidgetChangeCamera::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    p.setPen(Qt::yellow);
    for (const BoxedText& t : paintedTexts())
        drawBoxedText(p, t);
}
