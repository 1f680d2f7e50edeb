#include "toolkitfixture.h"

#include "widgets/colorbutton.h"

namespace toolkittest {

void fillTexts()
{
    const struct {
        int row;
        const char* zh;
        const char* en;
    } rows[] = {
        {121, "确定", "Confirm"}, {122, "是", "YES"},         {123, "否", "NO"},
        {124, "取消", "Cancel"},  {125, "请输入密码！", "Password:"}, {157, "退格", "BS"},
        {158, "小写", "Lower"},   {159, "大写", "Capital"},   {441, "符号", "symbol"},
        {442, "字母", "character"},
    };
    for (const auto& r : rows) {
        gaLanStr[r.row][0] = QString::fromUtf8(r.zh);
        gaLanStr[r.row][1] = QString::fromUtf8(r.en);
    }
}

bool clickKey(QWidget* pad, const QString& caption)
{
    for (ColorButton* key : pad->findChildren<ColorButton*>()) {
        if (key->text() == caption && key->isVisible()) {
            QTest::mouseClick(key, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

void ToolkitTest::SetUp()
{
    gShowW = 1920;
    gShowH = 1080;
    gLan = 1;
    fillTexts();
    win = std::make_unique<RiZuDovezo>();
    win->setGeometry(0, 0, gShowW, gShowH);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    numPad();
    numCharPad();
}

void ToolkitTest::TearDown()
{
    win.reset();  // with every keypad placed inside it
    delete gpNumPad;
    delete gpNumCharPad;
    gLan = 0;
}

} // namespace toolkittest
