// The settings dialog's frame: construction, the page model and page switching, the visibility
// rules, loading every control from the edit copy, the system page, painting, show and hide.
#include "settings/wizardparawidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "core/version.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/networksettingdialog.h"
#include "settings/operationlogpage.h"
#include "widgets/checkbox.h"
#include "widgets/choosecalinumwidget.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/modifytimewidget.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/textfit.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QTableView>

namespace {

constexpr int kMultiDetect = 3;
constexpr int kRowUnitS = 540;
constexpr int kRowLanguage = 317;
constexpr int kRowJapaneseName = 825;       // the language choice's Japanese entry: "日本語"
constexpr int kRowPasswordRowNames = 798;   // "系统参数", "不检此模", "加为模板"
constexpr int kRowPasswordRepeat = 801;     // "修改": the second field of a password row
constexpr int kRowReDetect = 511;   // "re-detect %1"
constexpr int kRowOrdinal = 476;    // + n: "1st" .. "8th"

const QString kFont = QStringLiteral("wqy-microhei");

} // namespace

WizardParaWidget::WizardParaWidget(RiZuDovezo* parent)
    : QWidget(parent), win(parent)
{
    setObjectName(QStringLiteral("WizardParaWidget"));
    multiDetect = gpWPara && gpWPara->sysFunc == kMultiDetect;
    if (screenTooSmall()) {
        setGeometry(0, 0, gShowW, gShowH);
        buildFittedFrame();  // before the pages: their controls go on its two halves
    } else {
        setGeometry(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2, kWidth, kHeight);
    }

    buildFrame();
    buildSystemPage();
    buildCameraPage();
    buildIOPage();
    buildAdvancePage();
    buildRecordPage();
    connectSystemActions();
    fitBoxesToRoom();
    connectUsbActions();

    recordDb = QSqlDatabase::contains(QStringLiteral("dbList"))
                   ? QSqlDatabase::database(QStringLiteral("dbList"), false)
                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbList"));
    groupDir = QDir(QStringLiteral("./paraGroup"));
    if (!groupDir.exists())
        QDir().mkpath(QStringLiteral("./paraGroup"));
    timeWidget = new ModifyTimeWidget(nullptr);
    timeWidget->hide();
    caliWidget = new ChooseCaliNumWidget(nullptr);
    caliWidget->hide();

    connectGroupControls();
    ParaGroupUpdateList();

    pageIndex = 0;
    showMode = 0;
    reapplyCameras = false;
    hide();
}

WizardParaWidget::~WizardParaWidget()
{
    delete logPage;
    delete timeWidget;
    delete caliWidget;
}

// ---- building blocks ----

EditBox* WizardParaWidget::editBox(int page, Shown shown, const char* name, int row, int min, int max, int unitRow,
                                   int type, int scale, int x, int y, int w, int h, bool narrow)
{
    auto* box = new EditBox(min, max, hostFor(x), langText(row), unitRow > 0 ? langText(unitRow) : QString(), type, scale);
    box->setObjectName(QLatin1String(name));
    if (narrow)
        box->setSampleMode();
    box->setGeometry(x, y, w, h);
    controls.append({box, page, shown});
    return box;
}

CheckBox* WizardParaWidget::checkBox(int page, Shown shown, const char* name, int row, int x, int y, int w, int h)
{
    auto* box = new CheckBox(hostFor(x), langText(row));
    box->setObjectName(QLatin1String(name));
    box->setGeometry(x, y, w, h);
    controls.append({box, page, shown});
    return box;
}

ColorButton* WizardParaWidget::button(int page, Shown shown, const char* name, int row, int x, int y, int w, int h)
{
    auto* b = new ColorButton(row >= 0 ? langText(row) : QString(), page >= 0 ? hostFor(x) : this, 3);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, h);
    if (page >= 0)
        controls.append({b, page, shown});
    return b;
}

ComboBox* WizardParaWidget::comboBox(int page, Shown shown, const char* name, const QStringList& items, int x, int y,
                                     int w, int h)
{
    auto* c = new ComboBox(hostFor(x));
    c->setObjectName(QLatin1String(name));
    c->setFont(QFont_Pix(kFont, 25));
    c->addItems(items);
    c->setItemHeight(50);
    c->setGeometry(x, y, w, h);
    controls.append({c, page, shown});
    return c;
}

void WizardParaWidget::fitBoxesToRoom()
{
    // A check box's text is drawn smaller or over two lines until it fits its box; the box must
    // therefore end before the next control shown to its right on the same row, and inside the
    // dialog, or its text would run under that control (long texts of some languages do). A
    // control that is not shown now (the multi-detection function's "IO name" button in the
    // standard function) leaves its room to the box.
    constexpr int kGap = 10;
    for (Control& box : controls) {
        if (!qobject_cast<QCheckBox*>(box.widget))
            continue;
        if (box.width == 0)
            box.width = box.widget->width();
        const QRect r(box.widget->pos(), QSize(box.width, box.widget->height()));
        int right = kWidth;
        for (const Control& other : controls) {
            if (other.page != box.page || other.widget == box.widget || !other.widget->isVisibleTo(this))
                continue;
            const QRect o = other.widget->geometry();
            if (o.left() > r.left() && o.top() < r.bottom() && o.bottom() > r.top())
                right = std::min(right, o.left() - kGap);
        }
        box.widget->resize(std::min(r.width(), right - r.left()), r.height());
    }
    placeHalves();
}

void WizardParaWidget::bind(QWidget* w, std::function<int&(WizardPara&)> member)
{
    bindings.append({w, std::move(member)});
}

QFont WizardParaWidget::QFont_Pix(const QString& family, int pixelSize)
{
    QFont f(family, -1, -1, false);
    f.setPixelSize(pixelSize);
    return f;
}

// ---- page buttons and Confirm ----

void WizardParaWidget::buildFrame()
{
    const int y = kPageButtonsTop;
    commonButton = button(-1, Always, "commonButton", 215, 45, y, 210, 90);
    cameraButton = button(-1, Always, "cameraButton", 128, 345, y, 210, 90);
    networkButton = button(-1, Always, "networkButton", 262, 645, y, 210, 90);
    ioButton = button(-1, Always, "ioButton", 266, 945, y, 210, 90);
    advanceButton = button(-1, Always, "advanceButton", 205, 1245, y, 210, 90);
    confirmButton = button(-1, Always, "confirmButton", 121, 1545, y, 210, 90);
    connect(commonButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToCommon);
    connect(cameraButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToCamera);
    connect(ioButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToIO);
    connect(advanceButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToAdvance);
    connect(networkButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToNetwork);
    connect(confirmButton, &QPushButton::clicked, this, &WizardParaWidget::accept);
    if (fitted()) {
        // One row along the foot of the screen, each button a sixth of its width.
        const QList<ColorButton*> row{commonButton, cameraButton, networkButton, ioButton, advanceButton, confirmButton};
        constexpr int kGap = 6, kButtonH = 70;
        const int w = (width() - kGap * (row.size() + 1)) / row.size();
        for (int i = 0; i < row.size(); ++i)
            row[i]->setGeometry(kGap + i * (w + kGap), height() - kButtonH - kGap, w, kButtonH);
    }
}

void WizardParaWidget::SlotToNetwork()
{
    openNetworkSettingDialog();  // the page stays as it is
}

// ---- page 0: system ----

void WizardParaWidget::buildSystemPage()
{
    const bool multi = multiDetect;
    const int pitch = multi ? 49 : 56;
    const int S = kRowUnitS;
    trigDelayBox[0] = editBox(0, Custom, "trigDelay0", multi ? 508 : 161, 0, 10000, S, 2, 10, 30, 105, 900, 50);
    trigDelayBox[1] = editBox(0, Custom, "trigDelay1", multi ? 509 : 162, 0, 10000, S, 2, 10, 30, 105 + pitch, 900, 50);
    for (int k = 0; k < 2; ++k)
        bind(trigDelayBox[k], [k](WizardPara& p) -> int& { return p.trigInDelay[k]; });
    if (multi) {
        for (int k = 2; k < 8; ++k) {
            const QByteArray name = "trigDelay" + QByteArray::number(k);
            trigDelayBox[k] = editBox(0, Custom, name.constData(), 485 + (k - 2), 0, 10000, S, 2, 10, 30,
                                      154 + 49 * (k - 1), 900, 50);
            bind(trigDelayBox[k], [k](WizardPara& p) -> int& { return p.trigInDelay[k]; });
        }
    }
    reCheckNumBox = editBox(0, Always, "reCheckNum", 167, 0, 10, 0, 0, 1, 30, 267, 900, 50);
    if (multi && gpWPara)
        reCheckNumBox->setText(langText(kRowReDetect).arg(langText(kRowOrdinal + gpWPara->detectNum)));
    bind(reCheckNumBox, [](WizardPara& p) -> int& { return p.reCheckNum[1]; });
    reCheckDelayBox = editBox(0, Always, "reCheckDelay", 702, 0, 10000, S, 2, 10, 30, 323, 900, 50);
    bind(reCheckDelayBox, [](WizardPara& p) -> int& { return p.reCheckDelay; });
    filterSizeBox = editBox(0, Custom, "filterSize", 22, 1, 10, 0, 0, 1, 30, 435, 900, 50);
    bind(filterSizeBox, [](WizardPara& p) -> int& { return p.filterSize; });
    defectAreaBox = editBox(0, Custom, "defectArea", 24, 0, 1000, 0, 0, 1, 30, 491, 900, 50);
    bind(defectAreaBox, [](WizardPara& p) -> int& { return p.defectArea; });
    colorAreaMinBox = editBox(0, Never, "colorAreaMin", 707, 0, 100000, 0, 0, 1, 30, 547, 900, 50);
    bind(colorAreaMinBox, [](WizardPara& p) -> int& { return p.colorAreaMin; });
    colorAreaMaxBox = editBox(0, Never, "colorAreaMax", 708, 0, 100000, 0, 0, 1, 30, 603, 900, 50);
    bind(colorAreaMaxBox, [](WizardPara& p) -> int& { return p.colorAreaMax; });
    if (multi)
        ResetEBoxTrigDelayPos(gpWPara ? gpWPara->detectNum : 2);

    detectProdCheck = checkBox(0, Always, "isDetectProd", multi ? 510 : 175, 930, 111, 440, 50);
    bind(detectProdCheck, [](WizardPara& p) -> int& { return p.isDetectProd; });
    semiAutoCheck = checkBox(0, Always, "isSemiAuto", 174, 930, 167, 440, 50);
    bind(semiAutoCheck, [](WizardPara& p) -> int& { return p.isSemiAuto; });
    motionCorrectCheck = checkBox(0, Always, "motionCorrect", 176, 930, 223, 440, 50);  // loaded by hand
    pswUsedCheck = checkBox(0, Always, "isPswUsed", 170, 930, 279, 440, 50);
    bind(pswUsedCheck, [](WizardPara& p) -> int& { return p.isPswUsed; });
    tempAutoUpdateCheck = checkBox(0, Always, "isTempAutoUpdate", 400, 930, 335, 440, 50);
    bind(tempAutoUpdateCheck, [](WizardPara& p) -> int& { return p.isTempAutoUpdate; });

    resetCountButton = button(0, Always, "resetCountButton", 172, 1640, 106, 150, 55);
    QStringList languages;
    // Each language by its own name, the same in every language (Japanese: "日本語", not the
    // Chinese word for it).
    for (int col = 0; col < 3; ++col)
        languages << gaLanStr[kRowLanguage][col];
    languages << gaLanStr[kRowJapaneseName][3];
    languageCombo = comboBox(0, Always, "languageCombo", languages, 1640, 167, 150, 55);
    shutDownButton = button(0, Always, "shutDownButton", 209, 1640, 228, 150, 55);
    // ResetTotal, SlotChangeLan and SlotShutDown are the system actions' own work.
}

void WizardParaWidget::ResetReCheck1Text(const QString& text)
{
    reCheckNumBox->setText(text);
}

void WizardParaWidget::ResetEBoxTrigDelayPos(int n)
{
    // The rows keep the dialog's own pitch on every screen: the editors are 50 pixels high on a
    // small screen too (it scrolls the page instead), and closer rows would lie over each other.
    const int pitch = multiDetect ? 53 : 60;
    const int y0 = 155 + n * pitch;
    const int recheckGap = 50;
    const int filterGap = pitch + 60;
    const int areaGap = 60;
    // The rows stay clear of the page buttons: with eight detections "Area" would reach under
    // them (802..852 against 845), so all four rows move up as far as needed.
    const int areaBottom = y0 + recheckGap + filterGap + areaGap + defectAreaBox->height();
    int y = y0 - std::max(0, areaBottom - (kPageButtonsTop - 5));
    reCheckNumBox->move(30, y);
    y += recheckGap;
    reCheckDelayBox->move(30, y);
    y += filterGap;
    filterSizeBox->move(30, y);
    for (EditBox* b : {defectAreaBox, colorAreaMinBox, colorAreaMaxBox}) {
        y += areaGap;
        b->move(30, y);
    }
}

// ---- page 5: operation log (its content is the operation-log page's work) ----

void WizardParaWidget::buildRecordPage()
{
    // On a smaller screen both fill the page area, which then has nothing to scroll.
    const int listH = fitted() ? pageArea->height() - 10 : 795;
    const int tableW = fitted() ? pageHolder->width() - 210 : 1600;
    recordList = new QListWidget(hostFor(5));
    recordList->setObjectName(QStringLiteral("recordList"));
    recordList->setGeometry(5, 50, 200, listH);
    recordList->setFont(QFont_Pix(kFont, 25));
    controls.append({recordList, 5, Always});
    recordTable = new QTableView(hostFor(205));
    recordTable->setObjectName(QStringLiteral("recordTable"));
    recordTable->setGeometry(205, 50, tableW, listH);
    recordTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordTable->setFont(QFont_Pix(kFont, 25));
    recordTable->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);"
        "margin:2px,2px,2px,2px;padding-top:30px;padding-bottom:30px;}"
        "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"));
    controls.append({recordTable, 5, Always});
    // Connects the list's clicks. No parent: it must go before the list and the table it uses.
    logPage = new OperationLogPage(recordList, recordTable, win, nullptr);
    connect(recordList, &QListWidget::itemClicked, this, [this] { recordModel = logPage->recordModel; });
    connect(recordButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToRecord);
}

void WizardParaWidget::SlotToRecord()
{
    if (pageIndex == 5)
        return;  // the day chosen stays
    logPage->fillDays();
    recordModel = logPage->recordModel;
    pageIndex = 5;
    DoChangePage();
}

void WizardParaWidget::UpdateRecord(QListWidgetItem* item)
{
    logPage->UpdateRecord(item);
    recordModel = logPage->recordModel;
}

// ---- page switching ----

void WizardParaWidget::SlotToCommon()
{
    if (pageIndex == 0)
        return;
    pageIndex = 0;
    DoChangePage();
}

void WizardParaWidget::SlotToCamera()
{
    if (pageIndex == 1)
        return;
    pageIndex = 1;
    DoChangePage();
}

void WizardParaWidget::SlotToIO()
{
    if (pageIndex == 3)
        return;
    if (!win || !win->CheckRoot())
        return;
    pageIndex = 3;
    DoChangePage();
}

void WizardParaWidget::SlotToAdvance()
{
    if (pageIndex == 4)
        return;
    if (!win || !win->CheckRoot())
        return;
    pageIndex = 4;
    DoChangePage();
}

int WizardParaWidget::GetoutSet()
{
    return currentCamera;
}

// ---- visibility ----

void WizardParaWidget::DoChangePage()
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    for (const Control& c : controls)
        c.widget->hide();
    for (ColorButton* b : {commonButton, cameraButton, networkButton, ioButton, advanceButton, confirmButton})
        b->show();

    const bool factory = showFactoryCheck->isChecked();
    for (const Control& c : controls) {
        if (c.page != pageIndex)
            continue;
        if (c.shown == Always || (c.shown == Factory && factory))
            c.widget->show();
    }
    const int detectNum = gpWParaBak ? gpWParaBak->detectNum : 2;
    switch (pageIndex) {
    case 0:
        trigDelayBox[0]->show();
        trigDelayBox[1]->show();
        if (multiDetect) {
            for (int k = 2; k < 8; ++k)
                trigDelayBox[k]->setVisible(detectNum > k);
            ResetEBoxTrigDelayPos(detectNum);
        }
        filterSizeBox->setVisible(!showAllParamCheck->isChecked());
        defectAreaBox->setVisible(!showAllParamCheck->isChecked());
        break;
    case 3:
        if (factory) {
            for (int i = 0; i < 4; ++i)
                outInitCombo[i]->show();
            for (int i = 4; i < 9 && checkOutputNum(i); ++i)
                outInitCombo[i]->show();
        }
        moldSideCombo->setVisible(sysFuncCombo->currentIndex() == 1 || sysFuncCombo->currentIndex() == 2);
        customIOButton->setVisible(sysFuncCombo->currentIndex() == 3);
        ioNameButton->setVisible(sysFuncCombo->currentIndex() == 3);
        break;
    default:
        break;
    }
    fitBoxesToRoom();
    update();
}

// ---- loading ----

void WizardParaWidget::WizardParaInit()
{
    if (win && win->shownCamera == numCamera) {
        win->shownCamera = 0;
        win->ChangeCammer();
    }
    currentCamera = win ? win->shownCamera : 0;
    showMode = 0;
    setAttribute(Qt::WA_OpaquePaintEvent, !fitted() && gpPixmapBG && !gpPixmapBG->hasAlphaChannel());
    showModeButton->setText(langText(300));  // "Simplely D": every opening starts in the complete display
    if (!gpWParaBak) {
        DoChangePage();
        return;
    }
    WizardPara& bak = *gpWParaBak;

    // Camera page first: its ranges come before its values, so that a stored value outside the
    // camera's range is clamped and the clamped value reaches the edit copy and the camera.
    setCamerParamRange();
    loadCameraImage();
    speedBox->setValue(bak.cameraSpeed);

    for (const Binding& b : bindings) {
        const int v = b.member(bak);
        if (auto* e = qobject_cast<EditBox*>(b.widget))
            e->setValue(v);
        else if (auto* c = qobject_cast<QCheckBox*>(b.widget))
            static_cast<CheckBox*>(c)->setValue(v);
        else if (auto* m = qobject_cast<QComboBox*>(b.widget))
            m->setCurrentIndex(v);
    }
    motionCorrectCheck->setValue(bak.motionCorrect + 1);
    autoWDRCheck->setChecked(bak.autoWDR != 0);
    languageCombo->blockSignals(true);  // showing the language is no choice of a language
    languageCombo->setCurrentIndex(gLan);
    languageCombo->blockSignals(false);
    saveTestImagesCheck->setValue(win && win->saveTestImages ? 1 : 0);
    for (int i = 0; i < 9; ++i)
        outInitCombo[i]->setCurrentIndex(bak.outInitState[i]);

    groupNameEdit->clear();
    groupList->setCurrentIndex(0);
    pswUsedCheck->setValue(bak.isPswUsed);
    for (int col = 0; col < 2; ++col) {
        pswEdit[0][col]->clear();
        pswEdit[2][col]->clear();
    }
    groupNameEdit->clear();
    groupList->setCurrentIndex(gpWPara ? gpWPara->groupIndex : 0);

    DoChangePage();
}

// ---- show, hide, painting ----

void WizardParaWidget::showEvent(QShowEvent* e)
{
    raise();  // over the main window's fixed buttons (help) and views
    placedPage = -1;  // a smaller screen's page opens at its top
    WizardParaInit();
    QWidget::showEvent(e);
}

void WizardParaWidget::hideEvent(QHideEvent* e)
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    pageIndex = 0;
    DoChangePage();
    QWidget::hideEvent(e);
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
}

void WizardParaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (showMode) {
        // The simple display leaves the camera picture in sight around its controls, which stand
        // on a dark panel of their own: their yellow and white texts are lost on a light picture.
        // On a smaller screen each half paints its own.
        if (!fitted()) {
            paintSimplePanel(p, this);
            paintPageHeader(p);
        }
        return;
    }
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    if (!fitted())
        paintPageHeader(p);  // on a smaller screen the halves paint it, as they scroll

    const int W = width();
    if (gpPixmapTitle)
        p.drawPixmap(QRect(0, 0, W, 50), *gpPixmapTitle);
    int titleRow = -1;
    switch (pageIndex) {
    case 0: titleRow = 267; break;
    case 1: titleRow = 260; break;
    case 3: titleRow = 259; break;
    case 4: titleRow = 229; break;
    case 5: titleRow = 206; break;
    default: break;
    }
    p.setPen(Qt::white);
    p.setFont(QFont_Pix(kFont, 30));
    if (titleRow >= 0)
        p.drawText(QRect(0, 0, W, 50), Qt::AlignCenter, langText(titleRow));
    p.setPen(Qt::yellow);
    p.setFont(QFont_Pix(kFont, 32));
    p.drawText(QRect(W - 235, 0, 235, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1%2").arg(QStringLiteral("V"), QString::fromLatin1(kVersionText)));
}

QList<QPair<QRect, QString>> WizardParaWidget::ioPageLabels() const
{
    // One label beside each choice shown, at the choice's height: a label can never name another
    // output than the choice next to it.
    QList<QPair<QRect, QString>> out;
    auto add = [&out](const QWidget* choice, const QString& text) {
        if (choice->isVisibleTo(choice->parentWidget()))
            out.append({QRect(30, choice->y(), 300, choice->height()), text});
    };
    add(in4UseCombo, langText(203));
    add(out4UseCombo, langText(334));
    const int fixedRows[4] = {273, 274, 275, 281};
    for (int i = 0; i < 9; ++i)
        add(outInitCombo[i], i < 4 ? langText(fixedRows[i]) : langText(496).arg(i + 1));
    return out;
}

void WizardParaWidget::paintSimplePanel(QPainter& p, QWidget* host)
{
    QRect shown;
    for (const QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(host))
            shown |= w->geometry();
    if (!shown.isEmpty())
        p.fillRect(shown.adjusted(-10, -60, 10, 10) & host->rect(), QColor(0, 0, 0, 200));
}

void WizardParaWidget::paintPageHeader(QPainter& p)
{
    const int W = kWidth;  // the places are those of the whole dialog, also on its halves
    const int F = multiDetect ? 7 : 0;
    const int sepW = W / 2 - 30;
    auto heading = [&](int x, int y, int row, int w = 300) {
        p.setPen(Qt::white);
        p.setFont(QFont_Pix(kFont, 30));
        p.drawText(QRect(x, y, w, 50), Qt::AlignLeft | Qt::AlignVCenter, langText(row));
    };
    auto separator = [&](int x, int y) {
        if (gpPixmapLine)
            p.drawPixmap(QRect(x, y, sepW, 5), *gpPixmapLine);
    };
    auto yellow = [&](int x, int y, int w, int h, const QString& text, int px) {
        p.setPen(Qt::yellow);
        p.setFont(QFont_Pix(kFont, px));
        p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    const WizardPara* bak = gpWParaBak;
    const int detectNum = bak ? bak->detectNum : 2;

    if (showMode || pageIndex == 1) {  // simple display paints the camera heading alone
        p.setPen(Qt::white);
        p.setFont(QFont_Pix(kFont, 30));
        p.drawText(QRect(30, 60, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, langText(221).arg(currentCamera + 1));
        p.setPen(Qt::green);
        p.setFont(QFont_Pix(kFont, 25));
        p.drawText(QRect(485, 60, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, langText(214));
        separator(30, 110);
        return;
    }
    switch (pageIndex) {
    case 0: {
        heading(30, 60, 219);
        separator(30, 110 - F);
        // A heading and its separator stay above the row they head: where the laid-down place
        // would reach into that row, they move up just far enough.
        const int redetectY = multiDetect ? (60 - F) * detectNum + 115 : 235 - F;
        const int redetectRow = reCheckNumBox->y();
        heading(30, std::min(redetectY, redetectRow - 52), 222);
        const int redetectSep = redetectY + (multiDetect ? 60 - F : 50 - F);
        separator(30, std::min(redetectSep, redetectRow - 6));
        if (!showAllParamCheck->isChecked()) {
            const int y = redetectSep + 125;
            const int filterRow = filterSizeBox->y();
            heading(30, std::min(y, filterRow - 52), 333, sepW);
            separator(30, std::min(y + 50 - F, filterRow - 6));
        }
        heading(W / 2 + 30, 60 - F, 228);
        separator(W / 2 + 30, 110 - F);
        break;
    }
    case 3:
        for (const auto& label : ioPageLabels())
            yellow(30, label.first.y(), 300, label.first.height(), label.second, 28);
        break;
    case 4: {
        heading(30, 60, 261, 600);
        separator(30, 110);
        separator(30, 310);
        heading(W / 2 + 30, 60, 225);
        separator(W / 2 + 30, 110);
        const int L = gLan == 3 ? 420 : 350;
        // Each label ends before the field it names: the laid-down widths reach under the
        // fields, so a longer text is drawn smaller or over two lines instead.
        p.setPen(Qt::yellow);
        for (int r = 0; r < 3; ++r) {
            const int y = 117 + 55 * r;
            const int x0 = W / 2 + 30, x1 = x0 + 60 + L;
            const int end0 = std::min(x0 + L, pswEdit[r][0]->x() - 10);
            const int end1 = std::min(x1 + 200, pswEdit[r][1]->x() - 10);
            drawBoxedText(p, boxedText(langText(kRowPasswordRowNames + r) + langText(226), QFont_Pix(kFont, 25),
                                       QRect(x0, y, end0 - x0, 50), Qt::AlignLeft | Qt::AlignVCenter));
            drawBoxedText(p, boxedText(langText(kRowPasswordRepeat), QFont_Pix(kFont, 25), QRect(x1, y, end1 - x1, 50),
                                       Qt::AlignLeft | Qt::AlignVCenter));
        }
        separator(W / 2 + 30, 280);
        break;
    }
    default:
        break;
    }
}
