// The dialog frame, the busy dialog, the export chooser, the text panel, the spare composite
// widgets and the editors no screen builds yet.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/c_slider.h"
#include "widgets/ccomp_dialogframe.h"
#include "widgets/ccomp_diawait.h"
#include "widgets/ccomp_widgets.h"
#include "widgets/editautofocusbox.h"
#include "widgets/edittempbox.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/ipaddressedite.h"
#include "widgets/splashframeinit.h"
#include "widgets/textshowwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

namespace {

// A demonstration text of the toolkit scenes in the current language (zh, en, tw, ja).
QString text4(const char* zh, const char* en, const char* tw, const char* ja)
{
    // The order of the four literals must match the values of gLan: with gLan 1 the second one,
    // English, is picked.
    const char* const texts[4] = {zh, en, tw, ja};
    // A gLan outside 0 to 3 falls back to the Chinese text instead of reading past the array. The
    // literals are taken as UTF-8, so the source must stay in that encoding.
    return QString::fromUtf8(texts[gLan >= 0 && gLan < 4 ? gLan : 0]);
}

// A plain panel of the given colour to show small widgets on.
QWidget* panel(QWidget* parent, QSize size, QColor colour)
{
    // Without a parent the panel is a window of its own that the caller must delete; every scene
    // here does so after its save.
    auto* w = new QWidget(parent);
    w->resize(size);
    // A plain QWidget does not fill its background from the palette by itself; without this the
    // colour set below might not be painted.
    w->setAutoFillBackground(true);
    // This is a copy, so the changed colour takes effect only once setPalette hands it back.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

// Builds everything on a frame held on the stack, so the save has to come before the function
// returns and the frame takes its tabs and fields with it.
void frameScene(Gallery& g)
{
    // A network-style dialog: tabs with labels, fields, check and radio boxes and a combo box.
    CComp_DialogFrame frame(text4("网络设置", "Network settings", "網路設定", "ネットワーク設定"));
    CComp_DialogFrame::setDefaultWgt(&frame);
    auto* state = new QLabel(QStringLiteral("eth0"));
    frame.addTitleWgt(state);
    auto* tabs = new QTabWidget(frame.content);
    // Made without a parent: addTab below gives the page to the tab widget, and the grid makes the
    // fields added to it children of the page.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(text4("设备名称", "Device name", "設備名稱", "デバイス名")), 0, 0);
    auto* name = new QLineEdit(QStringLiteral("MM-01"));
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel(text4("网卡", "Card", "網卡", "LANカード")), 1, 0);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("eth0"), QStringLiteral("wlan0")});
    // Qt's item views do not own their delegates, so this one is static and outlives the combo
    // box; later runs of the scene, in other languages too, reuse it.
    static QStyledItemDelegate delegate;
    CComp_DialogFrame::setStyleCombobox(combo, &delegate);
    grid->addWidget(combo, 1, 1);
    auto* api = new QCheckBox(text4("开启接口", "HTTP API", "開啟介面", "APIを有効化"));
    api->setChecked(true);
    grid->addWidget(api, 2, 0);
    grid->addWidget(new QCheckBox(text4("视频", "Video", "視訊", "ビデオ")), 2, 1);
    grid->addWidget(new QRadioButton(QStringLiteral("DHCP")), 3, 0);
    auto* apply = new QPushButton(text4("应用", "Apply", "套用", "適用"));
    grid->addWidget(apply, 4, 1);
    // Row 5 holds nothing; it takes the spare height, so that rows 0 to 4 stay together at the top
    // of the tall dialog.
    grid->setRowStretch(5, 1);
    tabs->addTab(page, text4("网络", "Network", "網路", "ネット"));
    tabs->addTab(new QWidget, QStringLiteral("WiFi"));
    auto* layout = new QVBoxLayout(frame.content);
    layout->addWidget(tabs);
    frame.resize(1000, 800);
    frame.show();
    g.save(&frame, QStringLiteral("dialogframe"));
}

void busyScene(Gallery& g)
{
    QWidget* host = panel(nullptr, QSize(200, 120), QColor(110, 110, 110));
    host->show();
    {
        // The wait box lives on the stack in an inner block and so is gone before the host is
        // deleted. Were it still a child of the host then, the delete would try to free an object
        // that is not on the heap.
        CComp_DiaWait wait([] { QThread::msleep(200); }, host);
        wait.move(68, 28);
        wait.show();
        // The host is saved rather than the box, so the picture shows the box on its grey
        // surroundings.
        g.save(host, QStringLiteral("busydialog"));
    }
    delete host;
}

void exportScene(Gallery& g)
{
    const QStringList kinds = {text4("系统参数", "Parameters", "系統參數", "システムパラメータ"),
                               text4("模板图片", "Templates", "樣板圖片", "テンプレート画像"),
                               text4("统计数据", "Statistics", "統計資料", "統計データ"),
                               text4("操作记录", "Operation log", "操作記錄", "操作記録"),
                               text4("报警图片", "NG images", "警報圖片", "NG画像")};
    ExportDataSelectDlg chooser(kinds, text4("全部", "All", "全部", "すべて"));
    // Some boxes are ticked and others left alone, so one picture shows both states. Index 3 needs
    // the chooser to have at least four item boxes.
    chooser.itemBoxes[0]->setChecked(true);
    chooser.itemBoxes[3]->setChecked(true);
    chooser.show();
    g.save(&chooser, QStringLiteral("exportchooser"));
}

void textPanelScene(Gallery& g)
{
    QWidget* host = panel(nullptr, QSize(600, 340), QColor(110, 110, 110));
    auto* text = new TextShowWidget(host);
    text->move(20, 20);
    QString ping = QStringLiteral("PING 192.168.1.1 (192.168.1.1) 56(84) bytes of data.\n");
    // Each arg call fills the lowest numbered marker left, so i goes into icmp_seq and 3 + i into
    // the time: the first line reads 0.4 ms, the fourth 0.7 ms.
    for (int i = 1; i <= 4; ++i)
        ping += QStringLiteral("64 bytes from 192.168.1.1: icmp_seq=%1 ttl=64 time=0.%2 ms\n").arg(i).arg(3 + i);
    text->textBrowser->setPlainText(ping);
    host->show();
    g.save(host, QStringLiteral("textpanel"));
    delete host;
}

// Each block is a scene of its own, whose widgets are destroyed before the next block starts.
void spareScenes(Gallery& g)
{
    {
        QWidget* host = panel(nullptr, QSize(160, 60), QColor(110, 110, 110));
        int x = 10;
        // The icons stand at x 10, 60 and 110, which keeps their left edges inside the 160 pixel
        // panel; a fourth would start at its right edge.
        for (int s : {CComp_LabStatus::STATUS_WAIT, CComp_LabStatus::STATUS_RIGHT, CComp_LabStatus::STATUS_ERROR}) {
            auto* icon = new CComp_LabStatus(host);
            icon->setStatus(s);
            icon->move(x, 12);
            x += 50;
        }
        host->show();
        g.save(host, QStringLiteral("statusicons"));
        delete host;
    }
    {
        QString text;
        // Repeats one string over thirty lines to give the box a long text. Unlike text4, the
        // table lookup has no fallback, so gLan must be a valid column.
        for (int i = 0; i < 30; ++i)
            text += gaLanStr[1][gLan] + QLatin1Char('\n');
        CComp_SimpMsgBox box(text);
        box.show();
        g.save(&box, QStringLiteral("scrollmessagebox"));
    }
    {
        CComp_MoreDialog chooser(text4("选择网卡", "Choose a card", "選擇網卡", "LANカードを選択"));
        for (const char* card : {"eth0", "eth1", "wlan0"})
            chooser.addBtn(QString::fromLatin1(card));
        chooser.show();
        g.save(&chooser, QStringLiteral("buttonchooser"));
    }
    {
        QWidget* host = panel(nullptr, QSize(520, 160), QColor(110, 110, 110));
        auto* combo = new CComp_EditComboBox(host);
        combo->addItems({QStringLiteral("192.168.1.100"), QStringLiteral("10.0.0.2")});
        combo->setGeometry(10, 10, 240, 40);
        auto* multi = new MulCheckbox(host);
        multi->addChkItem(QStringLiteral("OK"), true);
        multi->addChkItem(QStringLiteral("NG"), false);
        // The upper row runs from 10 to 250 and from 270 to 510, leaving a margin of 10 in the 520
        // pixel panel; the address field gets the row below.
        multi->setGeometry(270, 10, 240, 40);
        auto* address = new IPAddressEdite(host);
        address->setAddress(QStringLiteral("192.168.1.100"));
        address->setGeometry(10, 80, 400, 50);
        host->show();
        g.save(host, QStringLiteral("combos_address"));
        delete host;
    }
    {
        CComp_ProgressDialog progress;
        progress.setValue(40);
        g.save(&progress, QStringLiteral("progressdialog"));
    }
    {
        SplashFrameInit splash;
        splash.flushstep(60);
        g.save(&splash, QStringLiteral("progresssplash"));
    }
}

void editorScenes(Gallery& g)
{
    QWidget* light = panel(nullptr, QSize(700, 80), QColor(230, 230, 230));
    auto* temp = new EditTempBox(0, 1000, 0, 0, light, text4("温度", "Temp", "溫度", "温度"),
                                 QStringLiteral("mm"), 2, 10);
    // The range is set before the value, and 423 lies inside 150 to 850, so keeping to these
    // limits would not alter it.
    temp->setValueRange(150, 850);
    temp->setValue(423);
    temp->move(5, 5);
    light->show();
    g.save(light, QStringLiteral("minmaxrow"));
    delete light;

    QWidget* dark = panel(nullptr, QSize(1000, 200), QColor(60, 60, 60));
    auto* focus = new EditAutoFocusBox(text4("焦距", "Focus", "焦距", "焦点距離"), dark);
    focus->valueEdit->setText(QStringLiteral("120"));
    focus->move(5, 5);
    auto* slider = new C_Slider(dark);
    slider->setRange(0, 100);
    slider->setValue(35);
    slider->setGeometry(20, 90, 600, 30);
    // A plain filled square serves as the picture, so the scene needs no image file. The label
    // below is 80 by 80, twice its side, which makes visible how the label fits a smaller picture.
    QPixmap picture(40, 40);
    picture.fill(QColor(0x43, 0x9c, 0xf3));
    auto* label = new Label(dark, picture);
    label->setGeometry(660, 80, 80, 80);
    dark->show();
    g.save(dark, QStringLiteral("spareeditors"));
    delete dark;
}

} // namespace

// gLan must be set before the call, since the scenes read it while building their widgets; a
// further language needs a further call.
void dialogScenes(Gallery& g)
{
    frameScene(g);
    busyScene(g);
    exportScene(g);
    textPanelScene(g);
    spareScenes(g);
    editorScenes(g);
}
