#pragma once
// The ROI editor in process on the cycle's rig: a main window with two camera views without a
// camera (64 x 48, camera 1 grey, camera 2 colour), each with its running and editing parameter
// set, the editor at the right edge of a 1920 x 1080 screen, the shared boxes answered by
// mmtest::ModalAnswer, and the operation-log rows and the template-list hand-offs recorded.
#include "cyclerig.h"

#include "camview/drawroiwidget.h"
#include "params/cammersingleton.h"
#include "support/modalanswer.h"
#include "support/screensize.h"

#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/warnbox.h"

#include <QJsonObject>
#include <QList>
#include <opencv2/core.hpp>

class RecordingEditor : public DrawROIWidget {
public:
    using DrawROIWidget::DrawROIWidget;
    QList<QJsonObject> tempLists;

protected:
    void syncTempList(const QJsonObject& changed) override { tempLists << changed; }
};

class EditorTest : public CycleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window with `cameras` views (the second one colour), parameter sets and the editor.
    void buildEditor(int cameras = 2);
    // Only the mould detection; camera c judged NG (others OK) by one trigger: the NG latches,
    // its file on the disk.
    void latchMould(std::initializer_list<int> ngCameras);
    // Area setting: the editor opened on the template page of camera 1.
    void openForArea()
    {
        win->resultState = 3;
        editor->Reset(false);
        win->shownCamera = 0;
    }
    // A frame of seeded noise in the camera's format.
    cv::Mat frame(int camera, unsigned seed) const;
    // Every visible widget of the column, by its button or choice.
    bool shown(QWidget* w) const { return !w->isHidden(); }
    QStringList ofKind(const QString& kind) const;  // log rows of that kind, text only

    RecordingEditor* editor = nullptr;
    CammerSingleton* sets[8][2] = {};  // [camera][0 running, 1 editing]
    std::unique_ptr<WarnBox> warnBox;
    std::unique_ptr<ChooseBox> chooseBox;
    mmtest::ScopedScreenSize screen{1920, 1080};

private:
    int savedTempNum = 0;
    bool savedDoor = false;
};
