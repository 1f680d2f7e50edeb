/*
 * Builds the settings dialog over a main window with simulated camera views and finds its controls
 * by object name. SetUp keeps the camera count and the language and makes the two shared boxes;
 * TearDown deletes the boxes and puts both values back. buildWith fills the window's camera slots
 * first and then has rebuildDialog replace the dialog and point paraWidget at it. named and
 * visibleNames search the list dialogControls collects, so both need a built dialog.
 */
#include "settingsrig.h"

#include "core/globals.h"
#include "widgets/choosebox.h"
#include "widgets/passwordbox.h"

#include <QApplication>

void SettingsTest::SetUp()
{
    ViewTest::SetUp();
    savedNumCamera = numCamera;
    savedLanguage = gLan;
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpPasswordBox = new PasswordBox(nullptr);
    para.isPswUsed = 0;  // the settings open without a password
    // As the program shows its window: the whole screen, without a frame.
    win->setWindowFlag(Qt::FramelessWindowHint);
    win->setGeometry(0, 0, gShowW, gShowH);
    win->show();
}

void SettingsTest::TearDown()
{
    delete dialog;
    dialog = nullptr;
    win->paraWidget = nullptr;
    for (auto*& v : win->cameraWidgets)
        v = nullptr;  // the views are the main window's children, deleted with it
    delete gpChooseBox;
    gpChooseBox = nullptr;
    delete gpPasswordBox;
    gpPasswordBox = nullptr;
    numCamera = savedNumCamera;
    gLan = savedLanguage;
    ViewTest::TearDown();
}

QJsonArray SettingsTest::cameraList(int n, const QJsonObject& first)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        // Camera 0 alone takes the keys of `first`; width and height are inserted afterwards, so
        // values for them in `first` are overwritten.
        QJsonObject c = i == 0 ? first : QJsonObject{};
        c.insert(QStringLiteral("width"), 32);
        c.insert(QStringLiteral("height"), 24);
        out.append(c);
    }
    return out;
}

void SettingsTest::buildWith(const QJsonArray& cameras)
{
    numCamera = 0;
    for (int i = 0; i < cameras.size(); ++i) {
        CammerWidget* v = build(cameras, i);
        ASSERT_TRUE(v && v->opened);
        win->cameraWidgets[i] = v;
        // Counted up after each view, so a failed ASSERT leaves numCamera at the views already in
        // their slots.
        numCamera = i + 1;
    }
    // One camera is shown by its index 0; three give 3, one past the last index.
    win->shownCamera = numCamera == 1 ? 0 : numCamera;
    rebuildDialog();
}

void SettingsTest::rebuildDialog()
{
    delete dialog;
    dialog = new WizardParaWidget(win.get());
    win->paraWidget = dialog;
}

void SettingsTest::showForFunction(int func)
{
    para.sysFunc = func;  // the running function decides the layout when the dialog is built
    para.sysFuncNew = func;
    if (!dialog)
        buildCameras(1);
    else
        rebuildDialog();
    *gpWParaBak = para;
    win->rightsLevel = 2;
    dialog->show();
}

void SettingsTest::open()
{
    ASSERT_FALSE(dialog->isVisible());
    win->SlotSystemPara();
    ASSERT_TRUE(dialog->isVisible());
}

QList<QWidget*> SettingsTest::dialogControls() const
{
    QList<QWidget*> out;
    // On a screen smaller than the dialog its page's controls lie on the page's two halves.
    for (QWidget* host : {static_cast<QWidget*>(dialog), dialog->leftHalf, dialog->rightHalf})
        if (host)
            for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (!w->objectName().isEmpty() && w != dialog->pageArea)
                    out.append(w);
    return out;
}

QSet<QString> SettingsTest::visibleNames() const
{
    QSet<QString> out;
    for (QWidget* w : dialogControls())
        if (w->isVisible())
            out.insert(w->objectName());
    return out;
}

QWidget* SettingsTest::named(const QString& name) const
{
    QWidget* found = nullptr;
    // The search runs to the end, so of two controls with one name the last is returned.
    for (QWidget* w : dialogControls())
        if (w->objectName() == name)
            found = w;
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}
