// A latched NG handled from the editor: "Add As Temp", "Don't Detect" for one camera and for all,
// "Re-detected" with its log lines and its one-second debounce, the refusals, and the cycle's
// hand-offs that run after the pass.
#include "editorrig.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

namespace {

// Reads a BMP back as a frame: grey files keep one channel, others become four-channel in the byte
// order of RGB32. A file that doesn't load gives an empty Mat, which same() tells from a real
// frame by its size.
cv::Mat bmpPixels(const QString& path)
{
    const QImage image(path);
    if (image.isNull())
        return cv::Mat();
    const bool grey = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8;
    const QImage rgb = grey ? image : image.convertToFormat(QImage::Format_RGB32);
    cv::Mat m(rgb.height(), rgb.width(), grey ? CV_8UC1 : CV_8UC4);
    // Copied row by row because QImage pads scan lines to four bytes: a grey row of 63 pixels
    // takes 64 bytes there but 63 in the Mat.
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(m.ptr(y), rgb.constScanLine(y), size_t(m.cols * m.elemSize()));
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b, bool ignoreAlpha = false)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    // countNonZero takes one channel, so reshape(1) lays the channels side by side: 63
    // four-channel pixels become 252 columns.
    if (!ignoreAlpha)
        return cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
    // Needs CV_8UC4 frames. The fourth byte is left out because a picture converted to RGB32 holds
    // 255 there, whatever the frame had.
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x)
            for (int ch = 0; ch < 3; ++ch)
                if (a.at<cv::Vec4b>(y, x)[ch] != b.at<cv::Vec4b>(y, x)[ch])
                    return false;
    return true;
}

// A resultState of 2 is the latched NG and a gSource of 1 the live page; later tests expect -1
// there once the NG is released.
TEST_F(EditorTest, AnNgLatchOpensTheLivePageWithItsWaysOut)
{
    buildEditor();
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(gSource, 1);
    EXPECT_EQ(editor->sourceBox->currentIndex(), 1);
    EXPECT_TRUE(shown(editor->addTemplateButton));
    EXPECT_TRUE(shown(editor->noCheckButton));
    EXPECT_TRUE(shown(editor->reCheckButton));
    EXPECT_FALSE(shown(editor->returnButton));
}

TEST_F(EditorTest, AddAsTempFromAMouldNgWritesTheTemplateReleasesAndLogs)
{
    buildEditor();
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    ASSERT_TRUE(outActive(0));
    ASSERT_TRUE(outActive(2));
    // With all cameras shown the add is refused (see AddRefusals), so the NG camera is picked
    // first.
    editor->cameraBox->setCurrentIndex(0);
    ASSERT_EQ(win->shownCamera, 0);
    // A clone, since assigning a cv::Mat shares its pixels and a later inspection could change
    // them under the comparison.
    const cv::Mat inspected = win->cameraWidgets[0]->alignedBuffer.clone();
    const QByteArray reference = QFile(QStringLiteral("./cammer12/template0.bmp")).exists()
                                     ? mmtest::readFile(QStringLiteral("./cammer12/template0.bmp"))
                                     : QByteArray();
    // The question blocks inside click(), so whatever answers it has to exist before the click.
    mmtest::ModalAnswer yes(1);
    editor->addTemplateButton->click();
    EXPECT_EQ(yes.text(), gaLanStr[108][1]);
    // Slot 1, the inspected frame, byte for byte in the file.
    EXPECT_EQ(win->cameraWidgets[0]->templateUsed[1][1], 1);
    EXPECT_EQ(win->cameraWidgets[0]->templateCount[1], 2);
    EXPECT_TRUE(same(bmpPixels(QStringLiteral("./cammer12/template1.bmp")), inspected));
    EXPECT_TRUE(same(win->cameraWidgets[0]->templateFrame(1, 1), inspected));
    // Released, and the editor closed.
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
    EXPECT_TRUE(ofKind(QStringLiteral("operate")).contains(gaLanStr[109][1].arg(1)));
    if (!reference.isEmpty())
        EXPECT_EQ(mmtest::readFile(QStringLiteral("./cammer12/template0.bmp")), reference);
}

// An odd width shows up padding errors: a 63-byte grey row fills 64 bytes in a BMP, so a writer
// that ignored the spare byte would shift each row one pixel further.
TEST_F(EditorTest, TemplatesOfOddWidthAreStoredUnsheared)
{
    buildEditor();
    for (int c = 0; c < 2; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        v->setFrameGeometry(63, 47, c == 1);
        v->alignedBuffer = frame(c, 7 + c);
    }
    latchMould({0, 1});
    ASSERT_EQ(win->resultState, 2);
    para.addAllCamTemp = 1;  // all cameras shown: every NG camera gets its template
    mmtest::ModalAnswer yes(1);
    editor->addTemplateButton->click();
    EXPECT_TRUE(same(bmpPixels(QStringLiteral("./cammer12/template1.bmp")), win->cameraWidgets[0]->alignedBuffer));
    EXPECT_TRUE(same(bmpPixels(QStringLiteral("./cammer22/template1.bmp")), win->cameraWidgets[1]->alignedBuffer, true));
}

// The frame is planted in the recent NG list, not latched, so the add logs no "operate" line. It
// marks the camera in retrainCamera instead, and the next save clears the mark.
TEST_F(EditorTest, ATemplateFromTheRecentNgPageIsTrainedAtTheNextSaveWithoutAQuestion)
{
    buildEditor();
    openForArea();
    CammerWidget* v = win->cameraWidgets[0];
    const int d = win->editDetect;
    v->setRecentNgFrame(d, 0, frame(0, 55));
    v->recentNgCount[d] = 1;
    editor->setSource(2);
    {
        mmtest::ModalAnswer yes(1);
        editor->addTemplateButton->click();
        EXPECT_EQ(yes.text(), gaLanStr[108][1]);
    }
    EXPECT_TRUE(same(v->templateFrame(d, 1), frame(0, 55)));
    EXPECT_TRUE(editor->retrainCamera[0]);
    EXPECT_TRUE(ofKind(QStringLiteral("operate")).isEmpty());
    // Stands by in case the save does ask: the box would be answered and counted instead of
    // holding the test up.
    mmtest::ModalAnswer none(1);
    editor->SlotSaveData();
    EXPECT_EQ(none.answered(), 0);
    EXPECT_FALSE(editor->retrainCamera[0]);
}

// One refused add: name picks the setup in the test body, row is the gaLanStr row of the expected
// message. A name that matches no branch there runs as a plain add on camera 0.
struct Refusal {
    const char* name;
    int row;
};

// EditorTest already is a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class AddRefusals : public EditorTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AddRefusals, WarnAndChangeNothing)
{
    const Refusal r = GetParam();
    const QString name = QString::fromLatin1(r.name);
    buildEditor();
    if (name == QLatin1String("door"))
        para.doorClearAlarm = 1, gisSafeDoorOpen = false;
    // Slot 0 is the reference, so a limit of one leaves no slot for a new template.
    if (name == QLatin1String("one slot"))
        gTempNum = 1;
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    // The door and one-slot cases show the NG camera, so that the view itself is no ground for the
    // refusal; "all shown" keeps the view the latch opened.
    if (name == QLatin1String("ok camera shown"))
        editor->cameraBox->setCurrentIndex(1);
    else if (name != QLatin1String("all shown"))
        editor->cameraBox->setCurrentIndex(0);
    mmtest::ModalAnswer confirm(1);
    editor->addTemplateButton->click();
    EXPECT_EQ(confirm.text(), gaLanStr[r.row][1]);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    EXPECT_FALSE(QFile::exists(QStringLiteral("./cammer12/template1.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Table, AddRefusals,
                         ::testing::Values(Refusal{"all shown", 107}, Refusal{"ok camera shown", 107},
                                           Refusal{"door", 195}, Refusal{"one slot", 258}));

// The box is answered with 1, as a question would be, so slot 0 staying in use shows a refusal and
// not a declined question.
TEST_F(EditorTest, DeleteTempRefusesTheReferenceSlot)
{
    buildEditor();
    openForArea();
    mmtest::ModalAnswer confirm(1);
    editor->deleteTemplateButton->click();
    EXPECT_EQ(confirm.text(), gaLanStr[68][1]);
    EXPECT_EQ(win->cameraWidgets[0]->templateUsed[1][0], 1);
}

// Camera 0 counts as OK once its detection is skipped, but the latch and output 0 hold as long as
// camera 1 is NG.
TEST_F(EditorTest, DontDetectOneCameraSkipsItAndShowsTheNextNgCamera)
{
    buildEditor();
    latchMould({0, 1});
    ASSERT_EQ(win->resultState, 2);
    editor->cameraBox->setCurrentIndex(0);
    judge(1, {false});  // the other camera is inspected again and stays NG
    mmtest::ModalAnswer yes(1);
    editor->noCheckButton->click();
    EXPECT_EQ(yes.text(), gaLanStr[105][1].arg(1));
    CammerWidget* v = win->cameraWidgets[0];
    EXPECT_TRUE(v->allOk);
    EXPECT_TRUE(v->skipDetection[1]);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(win->shownCamera, 1);  // the next NG camera
    EXPECT_EQ(editor->cameraBox->currentIndex(), 1);
    EXPECT_EQ(ofKind(QStringLiteral("operate")), QStringList{gaLanStr[106][1].arg(1)});
    // Then the second one: nothing is NG any more.
    mmtest::ModalAnswer yes2(1);
    // No camera is picked here: the first skip already moved the box to camera 1.
    editor->noCheckButton->click();
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(0));
    EXPECT_EQ(gSource, -1);
}

TEST_F(EditorTest, DontDetectAllCamerasClearsTheLatch)
{
    buildEditor();
    latchMould({0, 1});
    // numCamera, one past the last camera index, stands for all cameras; the button then asks row
    // 102 and logs row 103 in place of the one-camera rows 105 and 106.
    ASSERT_EQ(win->shownCamera, numCamera);
    mmtest::ModalAnswer yes(1);
    editor->noCheckButton->click();
    EXPECT_EQ(yes.text(), gaLanStr[102][1]);
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
    EXPECT_EQ(gSource, -1);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(ofKind(QStringLiteral("operate")), QStringList{gaLanStr[103][1]});
}

TEST_F(EditorTest, DontDetectOnAnOkCameraIsRefusedWhileAnotherIsNg)
{
    buildEditor();
    latchMould({0});
    editor->cameraBox->setCurrentIndex(1);
    mmtest::ModalAnswer confirm(1);
    editor->noCheckButton->click();
    EXPECT_EQ(confirm.text(), gaLanStr[107][1]);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(ofKind(QStringLiteral("operate")).isEmpty());
}

// The count runs on across the presses of one latch: the failed press logs 1, the passing one 2.
// The failed press also logs a camera line, made of row 151 without its last character and row
// 823.
TEST_F(EditorTest, ReCheckLinesCountTheRechecksUntilThePass)
{
    buildEditor();
    latchMould({0});
    judge(0, {false});
    editor->reCheckButton->click();
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    // In the operator's language: "信号复检1次NG" and "相机1复检报警" in simplified Chinese.
    EXPECT_EQ(ofKind(QStringLiteral("operate")),
              (QStringList{gaLanStr[822][gLan].arg(1), gaLanStr[151][gLan].arg(1).chopped(1) + gaLanStr[823][gLan]}));
    Clock::advanceMs(1000);
    judge(0, {true});
    editor->reCheckButton->click();
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(0));
    EXPECT_EQ(ofKind(QStringLiteral("operate")).last(), gaLanStr[821][gLan].arg(2));  // "复检2次后通过"
    EXPECT_EQ(gSource, -1);
}

TEST_F(EditorTest, ReCheckPressesWithinASecondCountOnceWhateverTheWallClock)
{
    buildEditor();
    latchMould({0});
    // Every accepted press inspects both cameras again.
    const int before = win->evaluations.size();
    // Two evaluations make one accepted press: four new ones give 2, and a dropped press adds
    // none.
    auto presses = [&] { return (win->evaluations.size() - before) / 2; };
    judge(0, {false, false, false, false});
    editor->reCheckButton->click();
    EXPECT_EQ(presses(), 1);
    Clock::advanceMs(500);
    editor->reCheckButton->click();
    EXPECT_EQ(presses(), 1);  // 500 ms apart: one
    // The second runs from the accepted press at 0 ms, not from the dropped one at 500 ms;
    // otherwise this press would come too soon as well.
    Clock::advanceMs(500);
    editor->reCheckButton->click();
    EXPECT_EQ(presses(), 2);  // 1000 ms after the first: two
    // The wall clock set back an hour does not hold the next press back.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(-3600));
    Clock::advanceMs(1000);
    editor->reCheckButton->click();
    EXPECT_EQ(presses(), 3);
}

TEST_F(EditorTest, TheCyclesSkipAndReCheckRunAfterThePass)
{
    para.inputResetReCheck = 1;
    buildEditor();
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    judge(0, {true});
    edge(2);  // the re-check input of the mould detection
    EXPECT_EQ(win->resultState, 2);  // not inside the pass
    // The input edge only leaves the re-check pending; the event loop runs it once the pass has
    // returned.
    QCoreApplication::processEvents();
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(0));
    EXPECT_EQ(ofKind(QStringLiteral("operate")).last(), gaLanStr[821][gLan].arg(1));  // "复检1次后通过"
}

// No ModalAnswer stands by, for the input skips without a question. Its line is looked for under
// "run", where the button's line is under "operate".
TEST_F(EditorTest, TheSkipInputSkipsAllCamerasAfterThePass)
{
    para.noDetectRelease = 1;
    buildEditor();
    latchMould({0, 1});
    edge(3);
    EXPECT_EQ(win->resultState, 2);
    QCoreApplication::processEvents();
    EXPECT_NE(win->resultState, 2);
    EXPECT_EQ(ofKind(QStringLiteral("run")).last(), gaLanStr[103][1]);
}

}  // namespace
