// The gallery's checks tried on small scenes with one known fault each (and on clean ones), so
// that a check that stops seeing its fault fails the screens test: mm_gallery --self-test. Then
// each check is switched off in turn, and the scenes planted for it must go unseen: a case that
// passes without its check does not show that the check works.
#include "gallery.h"
#include "picturetexts.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/uifont.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVariant>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kChecks = 12;
using Counts = std::array<int, kChecks>;  // finds by check, in GalleryCheck order

Counts counts(const Gallery& g)
{
    Counts c{};
    c[int(GalleryCheck::Small)] = g.smallTexts;
    c[int(GalleryCheck::Covered)] = g.coveredTexts;
    c[int(GalleryCheck::Cut)] = g.cutTexts;
    c[int(GalleryCheck::Chinese)] = g.chineseTexts;
    c[int(GalleryCheck::Overlapping)] = g.overlappingControls;
    c[int(GalleryCheck::Struck)] = g.struckTexts;
    c[int(GalleryCheck::Under)] = g.underColumnOrBox;
    c[int(GalleryCheck::Contrast)] = g.lowContrastTexts;
    c[int(GalleryCheck::OverResult)] = g.overResults;
    c[int(GalleryCheck::StripOverResult)] = g.stripOverResults;
    c[int(GalleryCheck::Reach)] = g.unreachableControls;
    return c;  // texts in pictures are found by the other checks
}

Counts one(GalleryCheck check, int n = 1)
{
    Counts c{};
    c[int(check)] = n;
    return c;
}

Counts both(GalleryCheck a, int n, GalleryCheck b, int m)
{
    Counts c = one(a, n);
    c[int(b)] = m;
    return c;
}

QLabel* label(QWidget* parent, const QString& text, int px, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(px));
    l->setStyleSheet(QStringLiteral("color:white;"));
    l->setGeometry(r);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& r)
{
    auto* b = new QPushButton(text, parent);
    b->setFont(uiFont(20));
    b->setStyleSheet(QStringLiteral("QPushButton{background:#322f2f;color:white;border:none;}"));
    b->setGeometry(r);
    return b;
}

// A widget that paints a caption itself, then (or first) a line across it.
class Painted : public QWidget {
public:
    Painted(QWidget* parent, std::function<void(QPainter&)> paint)
        : QWidget(parent), paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint(p);
    }

private:
    std::function<void(QPainter&)> paint;
};

Painted* painted(QWidget* parent, const QRect& r, std::function<void(QPainter&)> paint)
{
    auto* w = new Painted(parent, std::move(paint));
    w->setGeometry(r);
    return w;
}

// An orange reason line on its band at `y` (its baseline), as a camera view paints it.
void drawReason(QPainter& p, int y, const QString& reason)
{
    p.setFont(uiFont(30));
    const QRect band(5, y - 30, p.fontMetrics().horizontalAdvance(reason) + 10, 40);
    p.fillRect(band, QColor(0, 0, 0, 200));
    p.setPen(QColor(255, 153, 0));
    p.drawText(10, y, reason);
}

// A camera view's picture with an ROI's outline, and an orange reason line on its band at `y`
// (its baseline) painted after it.
Painted* viewWithReason(QWidget* parent, int y)
{
    Painted* v = painted(parent, QRect(0, 0, 440, 330), [y](QPainter& p) {
        p.fillRect(QRect(0, 0, 440, 330), QColor(120, 120, 120));
        p.setPen(Qt::red);
        p.drawRect(QRect(200, 120, 200, 150));
        drawReason(p, y, QStringLiteral("no new picture from camera 1"));
    });
    v->setProperty("showsResults", true);
    return v;
}

// A camera view showing a kept picture: the ROI's outline is pixels of that picture, which the
// view reports as "pictureOutlines"; an orange reason line on its band at `y` (its baseline).
Painted* keptPictureWithReason(QWidget* parent, int y)
{
    QImage picture(440, 330, QImage::Format_RGB32);
    picture.fill(QColor(120, 120, 120));
    {
        QPainter into(&picture);
        into.setPen(Qt::red);
        into.drawRect(QRect(200, 120, 200, 150));
    }
    Painted* v = painted(parent, QRect(0, 0, 440, 330), [y, picture](QPainter& p) {
        p.drawImage(0, 0, picture);
        drawReason(p, y, QStringLiteral("judged before restart"));
    });
    v->setProperty("showsResults", true);
    v->setProperty("pictureOutlines", QVariantList{QVariant(QPolygonF(QRectF(200, 120, 200, 150)))});
    v->setProperty("pictureNgOutlines", QVariantList{QVariant(QPolygonF(QRectF(200, 120, 200, 150)))});
    return v;
}

// A camera view whose ROI is outlined in `outline` (red: marked NG; green: judged OK), its result
// mark "NG" at the top left, and a label on its band at `at` (its baseline's left end).
Painted* viewWithLabel(QWidget* parent, QColor outline, QPoint at)
{
    Painted* v = painted(parent, QRect(0, 0, 440, 330), [outline, at](QPainter& p) {
        p.fillRect(QRect(0, 0, 440, 330), QColor(120, 120, 120));
        p.setPen(outline);
        p.drawRect(QRect(200, 120, 200, 150));
        p.setFont(uiFont(100));
        p.fillRect(QRect(0, 22, 155, 84), QColor(0, 0, 0, 220));
        p.setPen(Qt::red);
        p.drawText(5, 100, QStringLiteral("NG"));
        p.setFont(uiFont(27));
        const QString label = QStringLiteral("6: 20--900 / 310");
        p.fillRect(QRect(at.x() - 4, at.y() - 24, p.fontMetrics().horizontalAdvance(label) + 8, 30), QColor(0, 0, 0, 220));
        p.setPen(Qt::green);
        p.drawText(at, label);
    });
    v->setProperty("showsResults", true);
    return v;
}

// A result picture with a label written 16 px tall, as the writer writes them, shown in a view a
// fifth of its size: shrunk by Qt (`kept` false), or read back from its file (a copy of its pixels)
// and shrunk by OpenCV, as a kept picture is.
void shrunkPicture(QWidget* parent, bool kept)
{
    auto written = std::make_shared<QImage>(1280, 1024, QImage::Format_RGB32);
    written->fill(QColor(120, 120, 120));
    {
        QPainter into(written.get());
        into.setFont(uiFont(16));
        into.fillRect(QRect(96, 180, 140, 26), Qt::black);
        into.setPen(Qt::green);
        into.drawText(100, 200, QStringLiteral("5: 100 / 1658"));
    }
    auto shown = std::make_shared<QImage>(*written);
    if (kept) {
        *shown = written->copy();
        picturetexts::sameAs(*shown, *written);
    }
    painted(parent, QRect(0, 0, 256, 205), [shown, kept](QPainter& p) {
        if (!kept) {
            p.drawImage(0, 0, shown->scaled(256, 205, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            return;
        }
        static cv::Mat scaled;
        const cv::Mat source(shown->height(), shown->width(), CV_8UC4, const_cast<uchar*>(shown->constBits()),
                             size_t(shown->bytesPerLine()));
        cv::resize(source, scaled, cv::Size(256, 205), 0, 0, cv::INTER_AREA);
        p.drawImage(0, 0, QImage(scaled.data, 256, 205, int(scaled.step[0]), QImage::Format_RGB32));
    })->setProperty("showsResults", true);
}

// A stored result picture as a record page shows it too small to read: read back from its file,
// then a copy with the bands the page shows again emptied (the header's; the label's too where
// `labelEmptied`), shrunk to a fifth. A label left in the copy shows at a fifth of its size.
void storedPictureCopy(QWidget* parent, bool labelEmptied)
{
    QImage written(1280, 1024, QImage::Format_RGB32);
    written.fill(QColor(120, 120, 120));
    const QRect header(0, 0, 200, 44), band(96, 180, 140, 26);
    {
        QPainter into(&written);
        into.fillRect(header, Qt::black);
        into.fillRect(band, Qt::black);
        into.setPen(Qt::green);
        into.setFont(uiFont(35));
        into.drawText(5, 36, QStringLiteral("OK"));
        into.setFont(uiFont(16));
        into.drawText(100, 200, QStringLiteral("5: 100 / 1658"));
    }
    const QImage read = written.copy();
    picturetexts::sameAs(read, written);
    auto shown = std::make_shared<QImage>(read.copy());
    {
        QPainter erase(shown.get());
        erase.fillRect(header, Qt::black);
        if (labelEmptied)
            erase.fillRect(band, Qt::black);
    }
    painted(parent, QRect(0, 0, 256, 205), [shown](QPainter& p) {
        p.drawImage(QRect(0, 0, 256, 205), *shown);
    })->setProperty("showsResults", true);
}

// A view `viewH` tall with an ROI's outline, and under it a strip that lies over the views (as
// the status strip does) with a text on its band at `y` (its baseline).
void stripOverView(QWidget* parent, int y, int viewH = 330)
{
    Painted* v = painted(parent, QRect(0, 0, 440, viewH), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 440, 330), QColor(120, 120, 120));
        p.setPen(Qt::red);
        p.drawRect(QRect(200, 120, 200, 150));
    });
    v->setProperty("showsResults", true);
    Painted* strip = painted(parent, QRect(0, 230, 440, 100), [y](QPainter& p) {
        p.setFont(uiFont(30));
        const QString clock = QStringLiteral("2026-12-16 01:54");
        p.fillRect(QRect(145, y - 30, p.fontMetrics().horizontalAdvance(clock) + 10, 40), Qt::black);
        p.setPen(Qt::green);
        p.drawText(150, y, clock);
    });
    strip->setStyleSheet(QStringLiteral("background:transparent;"));  // the view shows between its texts
    strip->setProperty("paintsOverViews", true);
}

// A camera view's picture in `r` with an ROI's outline, and no text.
void resultView(QWidget* parent, const QRect& r)
{
    Painted* v = painted(parent, r, [r](QPainter& p) {
        p.fillRect(QRect(QPoint(0, 0), r.size()), QColor(120, 120, 120));
        p.setPen(Qt::red);
        p.drawRect(QRect(20, 120, 150, 150));
    });
    v->setProperty("showsResults", true);
}

// The ROI editor's column at the right of the scene, with only the return button shown.
DrawROIWidget* column(QWidget* parent)
{
    auto* c = new DrawROIWidget(gpWin);
    c->setParent(parent);
    for (QWidget* child : c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    c->setFixedHeight(330);  // the screen's height on the appliance
    c->setGeometry(200, 0, DrawROIWidget::kWidth, 330);
    c->returnButton->setGeometry(0, 10, DrawROIWidget::kWidth, 60);
    c->returnButton->show();
    c->show();
    return c;
}

QDialog* box(QWidget* parent, bool asks)
{
    auto* b = new QDialog(parent);
    b->setWindowFlags(Qt::Widget);
    if (asks)
        b->setWindowModality(Qt::ApplicationModal);
    b->setStyleSheet(QStringLiteral("background:#e0e0e0;"));
    b->setGeometry(0, 0, 400, 300);
    auto* saved = label(b, QStringLiteral("Saved"), 30, QRect(20, 200, 300, 50));
    saved->setStyleSheet(QStringLiteral("color:black;"));
    return b;
}

// A scroll area at r over a content of 260 x 600, on which `fill` lays its widgets.
QScrollArea* scrollArea(QWidget* parent, const QRect& r, const std::function<void(QWidget*)>& fill)
{
    auto* area = new QScrollArea(parent);
    area->setGeometry(r);
    auto* content = new QWidget;
    content->resize(260, 600);
    fill(content);
    area->setWidget(content);
    return area;
}

struct Case {
    const char* name;
    int language;
    std::function<void(QWidget*)> build;
    Counts expected;
    bool inPicture = false;  // planted for the check of texts in pictures
};

} // namespace

int galleryCheckSelfTest()
{
    WizardPara para;
    WizardPara* savedPara = gpWPara;
    gpWPara = &para;
    RiZuDovezo win;  // the editor column's window
    const Case cases[] = {
        {"clean", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Delay"), 27, QRect(10, 10, 200, 50));
             button(w, QStringLiteral("Confirm"), QRect(10, 80, 200, 60));
         },
         {}},
        {"a text below 14 px", 1, [](QWidget* w) { label(w, QStringLiteral("Number of zoom layers"), 9, QRect(10, 10, 300, 50)); },
         one(GalleryCheck::Small)},
        {"a choice lying over its label", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Morning: from"), 30, QRect(10, 10, 300, 50));
             button(w, QStringLiteral("8"), QRect(150, 10, 100, 50));
         },
         one(GalleryCheck::Covered)},
        {"a text cut by its box", 1, [](QWidget* w) { label(w, QStringLiteral("Filter size"), 40, QRect(10, 10, 120, 50)); },
         one(GalleryCheck::Cut)},
        {"a shortened text", 1, [](QWidget* w) { label(w, QStringLiteral("A-\u2026"), 30, QRect(10, 10, 300, 50)); },
         one(GalleryCheck::Cut)},
        {"Chinese on the English screen", 1, [](QWidget* w) { button(w, QStringLiteral("确定"), QRect(10, 10, 200, 60)); },
         one(GalleryCheck::Chinese)},
        {"Chinese on the Japanese screen", 3,
         [](QWidget* w) {
             button(w, QStringLiteral("取消"), QRect(10, 10, 200, 60));       // Chinese, no Japanese text
             button(w, QStringLiteral("请选择ファイル"), QRect(10, 80, 200, 60));  // simplified forms, with kana
             button(w, QStringLiteral("確定"), QRect(10, 150, 200, 60));      // Japanese kanji
             button(w, QStringLiteral("テンプレート"), QRect(220, 10, 200, 60));  // kana
         },
         one(GalleryCheck::Chinese, 2)},
        {"the splash text on the English screen", 1,
         [](QWidget* w) { label(w, QStringLiteral("相机等待完毕..."), 20, QRect(10, 10, 300, 50)); }, {}},
        {"two buttons lying over each other", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Area"), QRect(10, 10, 200, 60));
             button(w, QStringLiteral("Confirm"), QRect(10, 63, 200, 60));
         },
         one(GalleryCheck::Overlapping)},
        {"a button wholly under another one", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Exit"), QRect(10, 10, 150, 60));
             button(w, QStringLiteral("img save set"), QRect(10, 10, 150, 60));
         },
         {}},
        {"a box that asks, over a page", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Re inspection delay"), 27, QRect(10, 10, 300, 50));
             button(w, QStringLiteral("Confirm"), QRect(10, 80, 200, 60));
             box(w, true);
         },
         {}},
        {"a box that waits for nothing, over a text", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Re inspection delay"), 27, QRect(10, 10, 300, 50));
             box(w, false);
         },
         one(GalleryCheck::Under)},
        {"a text under the editor column", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("NG 3 / Total 1284"), 27, QRect(150, 10, 280, 60));
             column(w);
         },
         one(GalleryCheck::Under)},
        {"a control under the editor column", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Confirm"), QRect(220, 150, 200, 60));
             column(w);
         },
         one(GalleryCheck::Under)},
        // A view's picture with an ROI's outline, the column standing over its right part, or
        // beside it.
        {"a view's picture under the editor column", 1,
         [](QWidget* w) {
             resultView(w, QRect(0, 0, 440, 330));
             column(w);
         },
         one(GalleryCheck::Under)},
        {"a view's picture beside the editor column", 1,
         [](QWidget* w) {
             resultView(w, QRect(0, 0, 200, 330));
             column(w);
         },
         {}},
        {"a line through a text", 1,
         [](QWidget* w) {
             painted(w, QRect(10, 10, 300, 60), [](QPainter& p) {
                 p.setFont(uiFont(30));
                 p.setPen(Qt::white);
                 p.drawText(10, 40, QStringLiteral("Min Area"));
                 p.setPen(Qt::green);
                 p.drawLine(0, 30, 280, 30);
             });
         },
         one(GalleryCheck::Struck)},
        {"a line hidden under the band its text stands on", 1,
         [](QWidget* w) {
             painted(w, QRect(10, 10, 300, 60), [](QPainter& p) {
                 p.setPen(Qt::green);
                 p.drawLine(0, 30, 280, 30);
                 p.fillRect(QRect(5, 5, 200, 45), Qt::black);
                 p.setFont(uiFont(30));
                 p.setPen(Qt::white);
                 p.drawText(10, 40, QStringLiteral("Min Area"));
             });
         },
         {}},
        {"a small text painted into a picture", 1,
         [](QWidget* w) {
             painted(w, QRect(10, 10, 300, 60), [](QPainter& p) {
                 QPixmap picture(200, 40);
                 picture.fill(Qt::black);
                 QPainter into(&picture);
                 into.setFont(uiFont(9));
                 into.setPen(Qt::white);
                 into.drawText(5, 20, QStringLiteral("Exposure"));
                 into.end();
                 p.drawPixmap(10, 10, picture);
             });
         },
         one(GalleryCheck::Small), true},
        // Its band and its text both lie across the outline.
        {"a reason line across an ROI's outline", 1, [](QWidget* w) { viewWithReason(w, 160); },
         one(GalleryCheck::OverResult, 2)},
        {"a reason line above an ROI", 1, [](QWidget* w) { viewWithReason(w, 80); }, {}},
        // The outline is none of the view's strokes: only the view's report of it shows where it is.
        {"a reason line across an ROI of a kept picture", 1, [](QWidget* w) { keptPictureWithReason(w, 160); },
         one(GalleryCheck::OverResult, 2)},
        {"a reason line above an ROI of a kept picture", 1, [](QWidget* w) { keptPictureWithReason(w, 80); }, {}},
        // A label may cross the outline of an area judged OK, not one marked NG, nor the result mark.
        {"a label across an OK area's outline", 1, [](QWidget* w) { viewWithLabel(w, Qt::green, QPoint(220, 130)); }, {}},
        {"a label in an area marked NG", 1, [](QWidget* w) { viewWithLabel(w, Qt::red, QPoint(220, 160)); },
         one(GalleryCheck::OverResult, 2)},
        // (the mark is a text, painted over)
        {"a label on the result mark", 1, [](QWidget* w) { viewWithLabel(w, Qt::green, QPoint(40, 80)); },
         both(GalleryCheck::OverResult, 2, GalleryCheck::Covered, 1)},
        {"a label beside an area marked NG", 1, [](QWidget* w) { viewWithLabel(w, Qt::red, QPoint(180, 300)); }, {}},
        {"a small text in a picture shrunk for its view", 1, [](QWidget* w) { shrunkPicture(w, false); },
         one(GalleryCheck::Small), true},
        {"a small text in a kept picture read back and shrunk for its view", 1, [](QWidget* w) { shrunkPicture(w, true); },
         one(GalleryCheck::Small), true},
        {"a label written over a line of its picture", 1,
         [](QWidget* w) {
             auto written = std::make_shared<QImage>(600, 200, QImage::Format_RGB32);
             written->fill(QColor(120, 120, 120));
             {
                 QPainter into(written.get());
                 into.fillRect(QRect(0, 80, 420, 40), Qt::black);
                 into.setPen(QColor(255, 80, 80));
                 into.setFont(uiFont(26));
                 into.drawText(5, 110, QStringLiteral("Safety door trigger detection"));
                 into.setPen(Qt::green);
                 into.setFont(uiFont(16));
                 into.drawText(70, 108, QStringLiteral("1: 100 / 12"));
             }
             painted(w, QRect(0, 0, 600, 200), [written](QPainter& p) { p.drawImage(0, 0, *written); });
         },
         one(GalleryCheck::Covered), true},
        {"a small label left in a stored picture's copy with its header emptied", 1,
         [](QWidget* w) { storedPictureCopy(w, false); }, one(GalleryCheck::Small), true},
        {"a stored picture's copy with its texts emptied, shown small", 1, [](QWidget* w) { storedPictureCopy(w, true); },
         {}},
        // Its band and its text both lie across the outline.
        {"the strip's clock band across a view's ROI", 1, [](QWidget* w) { stripOverView(w, 45); },
         one(GalleryCheck::StripOverResult, 2)},
        {"the strip's clock band below a view's ROI", 1, [](QWidget* w) { stripOverView(w, 85); }, {}},
        // The view ends at the strip's top: the outline's lower part is past its edge, not shown.
        {"the strip's clock band over the unshown part of an ROI past the view's edge", 1,
         [](QWidget* w) { stripOverView(w, 45, 230); }, {}},
        {"a button past its panel's edge", 1,
         [](QWidget* w) {
             auto* panel = new QWidget(w);
             panel->setGeometry(10, 10, 300, 100);
             button(panel, QStringLiteral("OK"), QRect(150, 20, 200, 60));  // its caption whole
         },
         one(GalleryCheck::Reach)},
        {"a button past the screen's right edge", 1,
         [](QWidget* w) {
             w->move(QGuiApplication::primaryScreen()->geometry().right() - 120, 0);
             button(w, QStringLiteral("Confirm"), QRect(10, 10, 200, 60));
         },
         one(GalleryCheck::Reach)},
        // A panel that paints nothing lies over the button's middle: the caption shows whole, the
        // touch goes to the panel.
        {"a button under a panel that takes its touches", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Confirm"), QRect(10, 10, 300, 60));
             auto* panel = new QWidget(w);
             panel->setStyleSheet(QStringLiteral("background:transparent;"));
             panel->setGeometry(100, 20, 120, 40);
         },
         one(GalleryCheck::Reach)},
        {"a button under a panel that lets touches through", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Confirm"), QRect(10, 10, 300, 60));
             auto* panel = new QWidget(w);
             panel->setStyleSheet(QStringLiteral("background:transparent;"));
             panel->setAttribute(Qt::WA_TransparentForMouseEvents);
             panel->setGeometry(100, 20, 120, 40);
         },
         {}},
        // The area scrolls its content: the button below its view is brought into it.
        {"a button below a scroll area's view", 1,
         [](QWidget* w) {
             scrollArea(w, QRect(10, 10, 300, 200),
                        [](QWidget* c) { button(c, QStringLiteral("Confirm"), QRect(10, 500, 200, 60)); });
         },
         {}},
        // What the area scrolled out of its view lies under nothing: the button below the area is
        // no neighbour of it.
        {"a button scrolled out of its area above a button", 1,
         [](QWidget* w) {
             scrollArea(w, QRect(10, 10, 300, 200),
                        [](QWidget* c) { button(c, QStringLiteral("Area"), QRect(10, 170, 200, 60)); });
             button(w, QStringLiteral("Confirm"), QRect(10, 215, 200, 60));
         },
         {}},
        // A line the area's content draws where it is scrolled out of the view, above it: across
        // the label there, but never on the screen.
        {"a line scrolled out of its area under a text", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Camera param"), 27, QRect(10, 10, 300, 50));
             QScrollArea* area = scrollArea(w, QRect(10, 70, 300, 200), [](QWidget* c) {
                 painted(c, QRect(0, 60, 260, 20), [](QPainter& p) {
                     p.setPen(Qt::green);
                     p.drawLine(0, 10, 260, 10);
                 });
             });
             area->verticalScrollBar()->setValue(100);  // the line at 70 - 100 + 70 = 40 in the page
         },
         {}},
        {"navy on dark grey", 1,
         [](QWidget* w) {
             QLabel* l = label(w, QStringLiteral("Min Gray"), 30, QRect(10, 10, 300, 50));
             l->setStyleSheet(QStringLiteral("color:#000080;background:#404040;"));
         },
         one(GalleryCheck::Contrast)},
        {"green on a light picture", 1,
         [](QWidget* w) {
             QLabel* l = label(w, QStringLiteral("Min Area"), 30, QRect(10, 10, 300, 50));
             l->setStyleSheet(QStringLiteral("color:#00ff00;background:#d8d8d8;"));
         },
         one(GalleryCheck::Contrast)},
    };
    // The check a case is planted for: the one it expects to find, or that of texts in pictures.
    const auto plantedFor = [](const Case& c, GalleryCheck k) {
        if (c.inPicture)
            return k == GalleryCheck::PictureTexts;
        return k != GalleryCheck::PictureTexts && c.expected[int(k)] > 0;
    };

    QTemporaryDir dir;
    int failures = 0;
    const int savedLan = gLan;
    // Runs one case on a gallery with the given checks off; whether it found what it holds.
    auto run = [&](const Case& c, const QSet<GalleryCheck>& off, Counts& found) {
        Gallery g(dir.path());
        g.checksOff = off;
        gLan = c.language;
        auto root = std::make_unique<QWidget>();
        root->setStyleSheet(QStringLiteral("background:#1d2b44;"));
        root->resize(440, 330);
        c.build(root.get());
        root->show();
        QApplication::processEvents();
        g.checkPainting(root.get(), QStringLiteral("self-test: %1").arg(QLatin1String(c.name)));
        found = counts(g);
        return found == c.expected;
    };
    const auto print = [](const Counts& f) {
        QStringList parts;
        for (GalleryCheck k : galleryChecks())
            if (k != GalleryCheck::PictureTexts)
                parts << QStringLiteral("%1 %2").arg(galleryCheckName(k)).arg(f[int(k)]);
        return parts.join(QStringLiteral(", "));
    };
    for (const Case& c : cases) {
        Counts found{};
        const bool ok = run(c, {}, found);
        failures += ok ? 0 : 1;
        std::printf("gallery self-test: %s: %s (%s)\n", c.name, ok ? "as expected" : "WRONG", qPrintable(print(found)));
    }
    std::printf("gallery self-test: %d of %d scenes found what they hold\n", int(std::size(cases)) - failures,
                int(std::size(cases)));
    // Each check off: its planted cases go unseen.
    int blind = 0;
    for (GalleryCheck k : galleryChecks()) {
        for (const Case& c : cases) {
            if (!plantedFor(c, k))
                continue;
            Counts found{};
            const bool stillFound = run(c, {k}, found);
            blind += stillFound ? 1 : 0;
            std::printf("gallery self-test: without the %s check, %s: %s (%s)\n", qPrintable(galleryCheckName(k)),
                        c.name, stillFound ? "STILL FOUND" : "unseen", qPrintable(print(found)));
        }
    }
    gLan = savedLan;
    gpWPara = savedPara;
    return failures == 0 && blind == 0 ? 0 : 1;
}
