// The gallery's checks tried on small scenes with one known fault each (and on a clean one), so
// that a check that stops seeing its fault fails the screens test: mm_gallery --self-test.
#include "gallery.h"

#include "core/globals.h"
#include "widgets/uifont.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Counts {
    int small = 0, covered = 0, cut = 0, chinese = 0, overlapping = 0;
    bool operator==(const Counts& o) const
    {
        return small == o.small && covered == o.covered && cut == o.cut && chinese == o.chinese
            && overlapping == o.overlapping;
    }
};

Counts counts(const Gallery& g)
{
    return {g.smallTexts, g.coveredTexts, g.cutTexts, g.chineseTexts, g.overlappingControls};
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

struct Case {
    const char* name;
    int language;
    std::function<void(QWidget*)> build;
    Counts expected;
};

} // namespace

int galleryCheckSelfTest()
{
    const Case cases[] = {
        {"clean", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Delay"), 27, QRect(10, 10, 200, 50));
             button(w, QStringLiteral("Confirm"), QRect(10, 80, 200, 60));
         },
         {}},
        {"a text below 14 px", 1, [](QWidget* w) { label(w, QStringLiteral("Number of zoom layers"), 9, QRect(10, 10, 300, 50)); },
         {1, 0, 0, 0, 0}},
        {"a choice lying over its label", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Morning: from"), 30, QRect(10, 10, 300, 50));
             button(w, QStringLiteral("8"), QRect(150, 10, 100, 50));
         },
         {0, 1, 0, 0, 0}},
        {"a text cut by its box", 1, [](QWidget* w) { label(w, QStringLiteral("Filter size"), 40, QRect(10, 10, 120, 50)); },
         {0, 0, 1, 0, 0}},
        {"a shortened text", 1, [](QWidget* w) { label(w, QStringLiteral("A-\u2026"), 30, QRect(10, 10, 300, 50)); },
         {0, 0, 1, 0, 0}},
        {"Chinese on the English screen", 1, [](QWidget* w) { button(w, QStringLiteral("确定"), QRect(10, 10, 200, 60)); },
         {0, 0, 0, 1, 0}},
        {"Chinese on the Japanese screen", 3,
         [](QWidget* w) {
             button(w, QStringLiteral("取消"), QRect(10, 10, 200, 60));       // Chinese, no Japanese text
             button(w, QStringLiteral("请选择ファイル"), QRect(10, 80, 200, 60));  // simplified forms, with kana
             button(w, QStringLiteral("確定"), QRect(10, 150, 200, 60));      // Japanese kanji
             button(w, QStringLiteral("テンプレート"), QRect(220, 10, 200, 60));  // kana
         },
         {0, 0, 0, 2, 0}},
        {"the splash text on the English screen", 1,
         [](QWidget* w) { label(w, QStringLiteral("相机等待完毕..."), 20, QRect(10, 10, 300, 50)); }, {}},
        {"two buttons lying over each other", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Area"), QRect(10, 10, 200, 60));
             button(w, QStringLiteral("Confirm"), QRect(10, 63, 200, 60));
         },
         {0, 0, 0, 0, 1}},
        {"a button wholly under another one", 1,
         [](QWidget* w) {
             button(w, QStringLiteral("Exit"), QRect(10, 10, 150, 60));
             button(w, QStringLiteral("img save set"), QRect(10, 10, 150, 60));
         },
         {}},
        {"a box opened over a page", 1,
         [](QWidget* w) {
             label(w, QStringLiteral("Re inspection delay"), 27, QRect(10, 10, 300, 50));
             auto* box = new QDialog(w);
             box->setWindowFlags(Qt::Widget);
             box->setStyleSheet(QStringLiteral("background:#e0e0e0;"));
             box->setGeometry(0, 0, 400, 300);
             label(box, QStringLiteral("Saved"), 30, QRect(20, 200, 300, 50));
         },
         {}},
    };

    QTemporaryDir dir;
    Gallery g(dir.path());
    int failures = 0;
    const int savedLan = gLan;
    for (const Case& c : cases) {
        gLan = c.language;
        auto root = std::make_unique<QWidget>();
        root->setStyleSheet(QStringLiteral("background:#1d2b44;"));
        root->resize(440, 330);
        c.build(root.get());
        root->show();
        QApplication::processEvents();
        const Counts before = counts(g);
        g.checkPainting(root.get(), QStringLiteral("self-test: %1").arg(QLatin1String(c.name)));
        const Counts after = counts(g);
        const Counts found{after.small - before.small, after.covered - before.covered, after.cut - before.cut,
                           after.chinese - before.chinese, after.overlapping - before.overlapping};
        const bool ok = found == c.expected;
        failures += ok ? 0 : 1;
        std::printf("gallery self-test: %s: %s (small %d, painted over %d, cut %d, Chinese %d, overlapping %d)\n",
                    c.name, ok ? "as expected" : "WRONG", found.small, found.covered, found.cut, found.chinese,
                    found.overlapping);
    }
    gLan = savedLan;
    std::printf("gallery self-test: %d of %d scenes found what they hold\n", int(std::size(cases)) - failures,
                int(std::size(cases)));
    return failures == 0 ? 0 : 1;
}
