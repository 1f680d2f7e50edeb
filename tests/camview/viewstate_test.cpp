// The view's own state without a camera: result origin texts, scales, the two mask sets and the
// lazily allocated frames.
#include "camview/cammerwidget.h"
#include "camview/parametersets.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "engine/camerainterface.h"
#include "params/cammersingleton.h"
#include "params/circle.h"
#include "params/polygon.h"
#include "params/rect.h"
#include "params/shapesupport.h"
#include "support/screensize.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks CammerWidget by calling its methods and reading its fields directly, then checks the
// memory that parameter sets and shapes are built in. Each test makes its own view, so what they
// share is the global state: the language gLan, the detection count gDNum and the screen size.
// This guard sets gLan for one scope, while the mask test saves and restores gDNum by hand. The
// memory tests compare whole objects byte for byte against one built over a 0xab fill, so a byte
// left unset shows up.
class LanguageScope {
public:
    explicit LanguageScope(int lan) : saved(gLan)
    {
        fillLanguageTable();
        gLan = lan;
    }
    // Runs on every way out of the scope, so a check that ends a test early still puts the
    // language back.
    ~LanguageScope() { gLan = saved; }

private:
    int saved;
};

} // namespace

TEST(CammerWidgetState, AlarmClearTextIsGivenOnceInTheInterfaceLanguage)
{
    // Three rows hold the same Chinese text in both columns: those results are expected
    // untranslated in language 1 too.
    const struct {
        DETECT_TYPE type;
        const char* zh;
        const char* en;
    } cases[] = {
        {WAIT_DETECT, "", ""},
        {DT_MANUAL, "", ""},
        {DT_SKIPPED, "报警解除方式：不检此模", "Alarm clear method:Don't Detect"},
        {DT_TEMPLATE_ADDED, "报警解除方式：加为模板", "Alarm clear method:Add As Temp"},
        {DT_RECHECK_NG, "重新检测NG", "重新检测NG"},
        {DT_RECHECK_OK, "报警解除方式：重新检测", "Alarm clear method:Re-detected"},
        {DT_MANUAL_NG, "手动抓拍NG", "手动抓拍NG"},
        {DT_MANUAL_OK, "手动抓拍OK", "手动抓拍OK"},
    };
    // One view serves all 16 passes (8 types, 2 languages), so each pass also starts from what the
    // one before left behind.
    CammerWidget view;
    for (int lan : {0, 1}) {
        LanguageScope language(lan);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", language " << lan);
            view.setDetectType(c.type);
            EXPECT_EQ(view.detectType, c.type);
            EXPECT_EQ(view.UpdateFailImage(), QString::fromUtf8(lan == 0 ? c.zh : c.en));
            // The call above uses the type up: it returns the text and falls back to WAIT_DETECT,
            // whose text is empty.
            EXPECT_EQ(view.detectType, WAIT_DETECT);
            EXPECT_EQ(view.UpdateFailImage(), QString()) << "printed on one result image only";
        }
    }
}

TEST(CammerWidgetState, ResizingSetsTheWindowAndViewScales)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    QWidget window;
    window.resize(1920, 1080);
    CammerWidget view(0, &window);
    // The view scales divide by this frame size and the window scales by the screen size: 1920 /
    // 1280 = 1.5, but 1920 / 1920 = 1.
    view.setFrameGeometry(1280, 1024, false);
    window.show();
    view.show();
    const struct {
        const char* what;
        int w, h;
        float windowScale, viewX, viewY;
    } cases[] = {
        {"full screen", 1920, 1080, 1.0f, 1.5f, 1080.0f / 1024.0f},
        {"one of a 2 x 2 grid", 958, 538, 958.0f / 1920.0f, 958.0f / 1280.0f, 538.0f / 1024.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.resize(c.w, c.h);
        QApplication::processEvents();
        EXPECT_FLOAT_EQ(view.windowScaleX, c.windowScale);
        EXPECT_FLOAT_EQ(view.windowScaleY, float(c.h) / 1080.0f);
        // 958 and 538 are two pixels short of half the screen, giving 0.499 and 0.498; the
        // tolerance of 0.01 covers that.
        EXPECT_NEAR(view.windowScaleX, c.w == 1920 ? 1.0 : 0.5, 0.01);
        EXPECT_FLOAT_EQ(view.viewScaleX, c.viewX);
        EXPECT_FLOAT_EQ(view.viewScaleY, c.viewY);
        EXPECT_FLOAT_EQ(view.screenScaleX, 1.5f) << "the screen scales follow the frame only";
    }
    // The main window lays the views out and calls the setters itself.
    view.setGeometry(0, 0, 480, 270);
    view.setWinSW();
    view.setWinSH();
    // 480 / 1920 and 270 / 1080 both give 0.25.
    EXPECT_FLOAT_EQ(view.windowScaleX, 0.25f);
    EXPECT_FLOAT_EQ(view.windowScaleY, 0.25f);
}

TEST(CammerWidgetState, BackAndRestoreMaskShareThePixelsOfTheConfiguredDetections)
{
    // Put back by hand in the last line. That line is reached because the checks here are all
    // EXPECT, which carry on after a failure; an ASSERT would return before it.
    const int savedDNum = gDNum;
    gDNum = 2;
    CammerWidget view;
    view.setFrameGeometry(64, 48, false);
    // Assigning a cv::Mat copies the header and shares the pixels, so equal data pointers below
    // mean that no pixels were copied.
    const cv::Mat running(10, 10, CV_8UC1, cv::Scalar(255));
    view.runMasks[1][99] = running;
    view.runMasks[2][0] = running;  // a detection beyond gDNum
    view.BackMask();
    EXPECT_EQ(view.editMasks[1][99].data, running.data);
    EXPECT_TRUE(view.editMasks[2][0].empty());
    EXPECT_TRUE(view.editMasks[0][0].empty()) << "an empty running mask empties the editing one";

    // Changed in place, the editing mask changes the running one: writers assign instead.
    view.editMasks[1][99].at<uchar>(0, 0) = 0;
    EXPECT_EQ(view.runMasks[1][99].at<uchar>(0, 0), 0);
    view.editMasks[1][99] = cv::Mat(10, 10, CV_8UC1, cv::Scalar(0));
    // 99 of 100: the one pixel cleared through the shared buffer stays 0, and the new all-zero
    // editing mask has not reached the running one.
    EXPECT_EQ(cv::countNonZero(view.runMasks[1][99]), 99);

    view.editMasks[0][5] = cv::Mat(3, 3, CV_8UC1, cv::Scalar(255));
    view.RestorMask();
    EXPECT_EQ(view.runMasks[0][5].data, view.editMasks[0][5].data);
    EXPECT_EQ(cv::countNonZero(view.runMasks[1][99]), 0);
    // editMasks[2][0] is empty, so copying it back would have emptied this slot.
    EXPECT_EQ(view.runMasks[2][0].data, running.data) << "beyond gDNum nothing is copied back";
    gDNum = savedDNum;
}

TEST(CammerWidgetState, TemplateAndRecentNgSlotsReadBlackUntilFilled)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        CammerWidget view;
        view.setFrameGeometry(33, 17, colour);
        const int type = colour ? CV_8UC4 : CV_8UC1;
        // Indices 7, 99 and 9 are the last valid ones; 8 and 10 below are the first past the end
        // and give an empty frame.
        for (const cv::Mat& m : {view.templateFrame(7, 99), view.recentNgFrame(7, 9)}) {
            EXPECT_EQ(m.size(), cv::Size(33, 17));
            EXPECT_EQ(m.type(), type);
            // countNonZero takes a single channel, so reshape(1) lays the four channels of a
            // colour frame side by side: 33 pixels become 132 columns.
            EXPECT_EQ(cv::countNonZero(m.reshape(1)), 0);
        }
        EXPECT_TRUE(view.templates[7][99].empty()) << "reading allocates nothing";
        EXPECT_TRUE(view.templateFrame(8, 0).empty());
        EXPECT_TRUE(view.recentNgFrame(0, 10).empty());

        // cv::Mat takes rows first, so 17 x 33 here is the same frame as cv::Size(33, 17) above.
        cv::Mat frame(17, 33, type, cv::Scalar::all(9));
        EXPECT_TRUE(view.setTemplateFrame(7, 99, frame));
        EXPECT_TRUE(view.setRecentNgFrame(0, 9, frame));
        frame.setTo(1);
        // Row 16, column 32 is the last pixel; with four bytes per pixel its first byte lies at
        // column 128.
        EXPECT_EQ(view.templateFrame(7, 99).at<uchar>(16, 32 * (colour ? 4 : 1)), 9) << "a copy of its own";
        EXPECT_EQ(view.recentNgFrame(0, 9).at<uchar>(0, 0), 9);
        EXPECT_TRUE(view.recentNgFrame(0, 9).isContinuous());
        // One column short here, the wrong channel count next: each is refused and the slot stays
        // empty.
        EXPECT_FALSE(view.setTemplateFrame(0, 0, cv::Mat(17, 32, type)));
        EXPECT_FALSE(view.setTemplateFrame(0, 0, cv::Mat(17, 33, colour ? CV_8UC1 : CV_8UC4)));
        EXPECT_FALSE(view.setRecentNgFrame(0, 10, frame));
        EXPECT_TRUE(view.templates[0][0].empty());
    }
}

TEST(CammerWidgetState, AParameterSetInItsOwnMappingEqualsOneBuiltInPlace)
{
    CammerWidget view, other;
    // The reference is built where the constructor writes every byte (in huge pages: a 4 KB page
    // fault per byte range would take seconds here).
    constexpr size_t kHuge = size_t(2) << 20;
    // Rounded up to whole 2 MB pages, as aligned_alloc wants a multiple of the alignment: 5 MB
    // would become 6 MB.
    const size_t bytes = (sizeof(CammerSingleton) + kHuge - 1) / kHuge * kHuge;
    void* memory = std::aligned_alloc(kHuge, bytes);
    ASSERT_NE(memory, nullptr);
    // The result is not checked because this is advice: without huge pages the test is slower but
    // checks the same.
    madvise(memory, bytes, MADV_HUGEPAGE);
    // Each set after the first is copied from what the first left: each camera and owner must
    // still come out as its constructor makes it, the first's and the defaults' included.
    const struct {
        int camera;
        CammerWidget* owner;
    } cases[] = {{5, &view}, {0, nullptr}, {7, &other}, {5, &view}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        // Refilled for each case, so that nothing left by the previous set can hide a byte the
        // constructor does not write.
        std::memset(memory, 0xab, bytes);
        CammerSingleton* built = ::new (memory) CammerSingleton(c.camera, c.owner);
        CammerSingleton* own = newParameterSet(c.camera, c.owner);
        // Covers padding and pointers too, which is why both sets get the same camera and owner.
        EXPECT_EQ(std::memcmp(static_cast<const void*>(own), static_cast<const void*>(built), sizeof(CammerSingleton)), 0);
        EXPECT_EQ(own->owner, c.owner);
        EXPECT_EQ(own->camera, c.camera);
        EXPECT_EQ(own->polygon[7][99].node, -1) << "the last shape's fields are there";
        own->polygon[7][99].points[8095] = QPoint(1, 2);  // every byte can be written
        own->roiCount[0] = 3;
        *built = *own;
        EXPECT_EQ(built->polygon[7][99].points[8095], QPoint(1, 2));
        deleteParameterSet(own);
    }
    std::free(memory);
}

// Each shape built on zeroed memory (as the parameter sets are) touches only the pages holding
// bytes it sets apart from zero, and comes out byte for byte as one built on any memory: a
// polygon of 32 pages writes its first and its last.
template <typename Shape>
void checkShapeOnZeroedMemory(size_t mostPages)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = (sizeof(Shape) + page - 1) / page * page;
    // A new anonymous mapping reads as zero and has no page in memory until it is touched, so
    // resident pages show what the constructor touched.
    auto* fresh = static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(fresh, MAP_FAILED);
    // With huge pages a single write could bring in 2 MB at once and spoil the count.
    madvise(fresh, bytes, MADV_NOHUGEPAGE);
    // MLOCK_ONFAULT keeps touched pages from being swapped out before they are counted, without
    // loading the others as a plain mlock would.
    ASSERT_EQ(mlock2(fresh, bytes, MLOCK_ONFAULT), 0);
    {
        // Lives for this one construction; the shape built on the 0xab bytes below must not be
        // made under it, as its memory is not zero.
        shapes::ZeroedMemory zeroed;
        ::new (fresh) Shape();
    }
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(mincore(fresh, bytes, resident.data()), 0);
    size_t touched = 0;
    // mincore gives one byte per page, and its lowest bit says whether the page is resident.
    for (unsigned char r : resident)
        touched += r & 1;
    EXPECT_LE(touched, mostPages) << "of " << resident.size();

    std::vector<unsigned char> dirty(sizeof(Shape), 0xab);
    ::new (dirty.data()) Shape();
    // Must come after the count, since comparing reads every page of the mapping and so brings
    // them all in.
    EXPECT_EQ(std::memcmp(dirty.data(), fresh, sizeof(Shape)), 0);
    munmap(fresh, bytes);
}

TEST(CammerWidgetState, AShapeBuiltOnZeroedMemoryWritesOnlyThePagesOfItsSetBytes)
{
    // A failed ASSERT in the helper returns from that call alone, so the remaining shapes are
    // still checked.
    checkShapeOnZeroedMemory<RePolygon>(2);
    checkShapeOnZeroedMemory<Circle>(1);
    checkShapeOnZeroedMemory<ClustomRect>(1);
}

namespace {

// A camera that opens but reports no frame.
class NoFrameCamera : public CameraInterface {
public:
    bool openCamera() override { return true; }
    // One zero side is enough to mean no frame, even with a plausible height.
    void imageSize(int& width, int& height) override { width = 0, height = 480; }
    void closeCamera() override { closed = true; }
    bool closed = false;
};

} // namespace

TEST(CammerWidgetState, ACameraThatOpensWithoutAFrameCountsAsNotOpened)
{
    NoFrameCamera camera;
    CammerWidget view(2);
    view.camera = &camera;
    view.CameraOpen();
    EXPECT_FALSE(view.opened);
    // The camera did open, so the view has to close it again when it turns it down.
    EXPECT_TRUE(camera.closed);
    EXPECT_EQ(view.bufferBytes, 0);
    EXPECT_FALSE(view.CameraStart());
    // The camera is a local of this test, so the view is made to let go of it before its
    // destructor runs.
    view.camera = nullptr;
}
