// The dialog frame of the network dialogs: OK on touch-down, title-bar widgets, a frame that
// stays put, the log line on opening, and style helpers whose extra rules win.
#include "core/uitext.h"
#include "widgets/ccomp_dialogframe.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A dialog built on the frame, as the network dialogs are: its own layout in the content area.
class NetLikeDialog : public CComp_DialogFrame {
public:
    explicit NetLikeDialog(QWidget* parent = nullptr)
        : CComp_DialogFrame(QStringLiteral("Network"), parent)
    {
        // Passing `content` to the layout's constructor installs it there, so the subclass fills
        // the content area and leaves the frame's title bar alone.
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new QLineEdit(content));
    }
};

// The button is found by its caption in the current language, so fillLanguageTable() has to run
// first. Buttons without a caption are skipped, otherwise an unfilled table entry would match one
// of them. Without a match the result is null, which callers must check before use.
QPushButton* okButtonOf(CComp_DialogFrame& frame)
{
    for (QPushButton* b : frame.findChildren<QPushButton*>()) {
        if (!b->text().isEmpty() && b->text() == gaLanStr[793][gLan])
            return b;
    }
    return nullptr;
}

// A Qt message handler is a plain function pointer and can capture nothing, so the texts are
// gathered in a global that a test clears before use.
QStringList gMessages;
void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Messages of other levels are dropped while this handler is installed.
    if (type == QtInfoMsg)
        gMessages << text;
}

TEST(DialogFrame, OkButtonAcceptsOnTouchDownAndExecReturnsOne)
{
    fillLanguageTable();  // the OK button's caption, whichever case ran before
    NetLikeDialog dialog;
    QPushButton* ok = okButtonOf(dialog);
    ASSERT_NE(ok, nullptr);
    bool acceptedBeforeRelease = false;
    // The zero timer fires only once exec() runs its event loop, when the dialog is already up.
    // Just a press is sent, so an OK that waited for the release would leave the flag false.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::mousePress(ok, Qt::LeftButton);
        acceptedBeforeRelease = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    });
    // Ends a dialog that did not close, so the test fails on the result -99 instead of hanging.
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(-99); });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(acceptedBeforeRelease);
}

TEST(DialogFrame, TitleBarWidgetsSitBetweenTitleAndOkInTheirOrderOfAddition)
{
    fillLanguageTable();
    NetLikeDialog dialog;
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    dialog.addTitleWgt(first);
    dialog.addTitleWgt(second);
    dialog.setTitleText(QStringLiteral("Wireless"));
    dialog.show();
    // Lets the pending layout work finish before geometries are read.
    QCoreApplication::processEvents();

    QPushButton* ok = okButtonOf(dialog);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(dialog.titleLabel->text(), QStringLiteral("Wireless"));
    EXPECT_LT(dialog.titleLabel->geometry().right(), first->geometry().left());
    EXPECT_LT(first->geometry().right(), second->geometry().left());
    EXPECT_LT(second->geometry().right(), ok->geometry().left());
    // The added widgets share the title bar with the OK button.
    EXPECT_EQ(first->parentWidget(), ok->parentWidget());
    // QRect::right() is left + width - 1, so this asks for 8 free pixels: in a bar 1000 wide, OK
    // ends at column 991 and 992 to 999 stay empty.
    EXPECT_EQ(ok->geometry().right(), ok->parentWidget()->width() - 1 - 8);
    EXPECT_EQ(ok->parentWidget()->height(), 60);
    EXPECT_GE(dialog.width(), 1000);
    EXPECT_GE(dialog.height(), 800);
}

TEST(DialogFrame, DraggingMovesTheFrameOnlyWhenMovable)
{
    const struct {
        bool movable;
        QPoint expectedShift;
    } cases[] = {{false, QPoint(0, 0)}, {true, QPoint(150, 90)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movable);
        NetLikeDialog dialog;
        dialog.movable = c.movable;
        dialog.move(100, 50);
        dialog.show();
        QCoreApplication::processEvents();
        const QPoint before = dialog.pos();
        const QPoint from(300, 20), to = from + QPoint(150, 90);
        // Taken once, before the drag. A movable dialog shifts under the pointer, so mapping again
        // at each step would count its own movement as well.
        const QPoint globalFrom = dialog.mapToGlobal(from);  // the pointer's path on the screen

        QMouseEvent press(QEvent::MouseButtonPress, from, globalFrom, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent() delivers straight to the dialog and returns after handling, so its state can
        // be checked on the next line.
        QCoreApplication::sendEvent(&dialog, &press);
        EXPECT_TRUE(dialog.pressed);
        EXPECT_EQ(dialog.pressLocal, from);
        for (int step = 1; step <= 3; ++step) {
            // The steps lie (50, 30), (100, 60) and (150, 90) from the start, so the last one ends
            // exactly at `to`.
            const QPoint at = from + (to - from) * step / 3;
            // A move has no causing button, hence NoButton, while the held left button is given in
            // the button state.
            QMouseEvent move(QEvent::MouseMove, at, globalFrom + (at - from), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, globalFrom + (to - from), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &release);
        EXPECT_FALSE(dialog.pressed);
        // The frame must follow the pointer by its whole path, or not at all.
        EXPECT_EQ(dialog.pos() - before, c.expectedShift);
    }
}

TEST(DialogFrame, OpeningWritesTheQuotedTitleToTheLog)
{
    gMessages.clear();
    // The previous handler is put back before the check, so later output takes its usual way.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    { NetLikeDialog dialog; }
    qInstallMessageHandler(previous);
    // Comparing the whole list also fails on a second info message. The dialog is never shown, so
    // constructing it must be enough to write the line.
    EXPECT_EQ(gMessages, QStringList{QStringLiteral("open dialog: \"Network\"")});
}

// grab() renders the widget without showing it. The fixed size keeps each probe point inside the
// image.
QRgb pixelAt(QWidget* w, QPoint p)
{
    w->resize(200, 50);
    return w->grab().toImage().pixel(p);
}

TEST(DialogFrame, ExtraRulesOfTheStyleHelpersWinOverTheStandardOnes)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<void(QWidget*, const QString&)> apply;
        // The line edit is probed at x = 0 because its rule colours the border; the other probes
        // lie inside the widget.
        QPoint probe;
        QRgb standard;
        QString extra;
    };
    // Being static, it can be used in the combo box lambda, which captures nothing.
    static QStyledItemDelegate delegate;
    const Case cases[] = {
        {"whole dialog", [] { return new QDialog; },
         [](QWidget* w, const QString& x) { CComp_DialogFrame::setDefaultWgt(w, x); }, QPoint(5, 5),
         qRgb(110, 110, 110), QStringLiteral("QDialog{background-color:rgb(255,0,0);}")},
        {"push button", [] { return new QPushButton; },
         [](QWidget* w, const QString& x) {
             // The cast holds because `make` in the same row creates a QPushButton.
             CComp_DialogFrame::setStylePushButton(static_cast<QPushButton*>(w), QStringLiteral("#00BCD4"), 20, x);
         },
         QPoint(5, 5), qRgb(0x00, 0xBC, 0xD4), QStringLiteral("QPushButton{background-color:rgb(255,0,0);}")},
        {"combo box", [] { return new QComboBox; },
         [](QWidget* w, const QString& x) {
             CComp_DialogFrame::setStyleCombobox(static_cast<QComboBox*>(w), &delegate, x);
         },
         QPoint(5, 25), qRgb(0x60, 0x7D, 0x8B), QStringLiteral("QComboBox{background-color:rgb(255,0,0);}")},
        {"line edit", [] { return new QLineEdit; },
         [](QWidget* w, const QString& x) { CComp_DialogFrame::setStyleLineEdit(static_cast<QLineEdit*>(w), x); },
         QPoint(0, 25), qRgb(0x95, 0x95, 0x95), QStringLiteral("QLineEdit:!focus{border: 1px solid rgb(255,0,0);}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two fresh widgets, so the plain one never carries the extra rule.
        std::unique_ptr<QWidget> plain(c.make()), overridden(c.make());
        c.apply(plain.get(), QString());
        c.apply(overridden.get(), c.extra);
        EXPECT_EQ(pixelAt(plain.get(), c.probe), c.standard);
        EXPECT_EQ(pixelAt(overridden.get(), c.probe), qRgb(255, 0, 0));
    }
}

} // namespace
