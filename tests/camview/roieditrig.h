#pragma once
// The ROI editor's template page on a shown camera view: a simulated 1280 x 1024 grey camera
// shown alone on a 1920 x 1080 screen (screen scales 1.5 and 1.0546875), the editor column, the
// shared boxes answered by mmtest::ModalAnswer, detection 0 edited. Touches are sent to the view
// as a finger would: press, moves, release at widget positions; each tap is 1 s after the one
// before unless a test times it itself, so no two taps make a double tap by accident.
#include "viewrig.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "params/cammersingleton.h"
#include "platform/sys/clock.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QApplication>
#include <QDir>

class RoiEditTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        savedNumCamera = numCamera;
        para.isDefectAlg = 1;
        para.isSpotAlg = 1;
        warnBox = std::make_unique<WarnBox>();
        chooseBox = std::make_unique<ChooseBox>();
        gpWarnBox = warnBox.get();
        gpChooseBox = chooseBox.get();
        view = build(QJsonObject{{"serial", "EDIT1280"}, {"width", 1280}, {"height", 1024}});
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->opened);
        numCamera = 1;
        win->cameraWidgets[0] = view;
        win->shownCamera = 0;
        win->editDetect = 0;
        editor = new DrawROIWidget(win.get());
        win->drawRoiWidget = editor;
        view->setGeometry(0, 0, 1920, 1080);
        view->show();
        gSource = 0;
        QDir().mkpath(view->detectionFolder(0));
        CammerWidget::resetDoubleTap();
        // The operation log of a new appliance: an edit's rows have a place to go (without it the
        // log tells the operator that they wait, in the box the edits' own questions use).
        if (!QFileInfo::exists(QStringLiteral("RECORD.db"))) {
            const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/RECORDNULL.db");
            ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("RECORD.db"))) << shipped.toStdString();
            QFile::setPermissions(QStringLiteral("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    void TearDown() override
    {
        CammerWidget::resetDoubleTap();
        Clock::reset();
        gpWarnBox = nullptr;
        gpChooseBox = nullptr;
        win->cameraWidgets[0] = nullptr;
        win->drawRoiWidget = nullptr;
        delete editor;
        numCamera = savedNumCamera;
        ViewTest::TearDown();
    }

    CammerSingleton& edit() { return *view->editParams; }
    int count(int d = 0) { return edit().roiCount[d]; }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(pos), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void press(QPoint p, bool spaced = true)
    {
        if (spaced)
            Clock::advanceMs(1000);
        send(QEvent::MouseButtonPress, p);
    }
    void move(QPoint p) { send(QEvent::MouseMove, p); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void tap(QPoint p, bool spaced = true)
    {
        press(p, spaced);
        release(p);
    }
    // Press at a, moves in steps to b, release at b.
    void drag(QPoint a, QPoint b, int steps = 4)
    {
        press(a);
        for (int k = 1; k <= steps; ++k)
            move(a + (b - a) * k / steps);
        release(b);
    }
    // A rectangle ROI dragged out with the rectangle tool.
    void drawRect(QPoint a, QPoint b)
    {
        win->drawTool = 1;
        drag(a, b);
    }

    CammerWidget* view = nullptr;
    DrawROIWidget* editor = nullptr;
    std::unique_ptr<WarnBox> warnBox;
    std::unique_ptr<ChooseBox> chooseBox;

private:
    int savedNumCamera = 0;
};
