// Every message and question box of src/ stands where StandingBox puts it: the box classes derive
// from it, and outside the toolkit (src/widgets) no code makes a box of its own nor runs one past
// the placing (QDialog::exec, QDialog::setVisible), nor uses Qt's own message boxes, which stand
// over the window they are given. Callers take tellBox / askBox / noticeBox or the shared boxes.
// This reads every source of src/ and names, as file:line, each place that does otherwise and is
// not one of the places below.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The box classes: StandingBox and every class derived from one, found in the sources.
QStringList boxClasses(const QList<mmtest::SourceLine>& lines)
{
    QStringList boxes{QStringLiteral("StandingBox")};
    const QRegularExpression derived(QStringLiteral(R"(\bclass\s+(\w+)\s*:\s*public\s+(\w+))"));
    for (bool grew = true; grew;) {
        grew = false;
        for (const mmtest::SourceLine& l : lines) {
            const QRegularExpressionMatch m = derived.match(l.code);
            if (m.hasMatch() && boxes.contains(m.captured(2)) && !boxes.contains(m.captured(1))) {
                boxes << m.captured(1);
                grew = true;
            }
        }
    }
    return boxes;
}

// What makes a box of one of `boxes` (on the heap, on the stack or as a temporary), runs one past
// its placing, or uses Qt's own boxes.
QRegularExpression boxMaking(const QStringList& boxes)
{
    const QString names = boxes.join(QLatin1Char('|'));
    return QRegularExpression(QStringLiteral(R"(\bnew\s+(%1)\b|\b(%1)\s+\w+\s*[({;]|\b(%1)\s*\(|)"
                                             R"(\bQDialog::(exec|setVisible|open)\b|\bQ(MessageBox|ErrorMessage|InputDialog)\b)")
                                  .arg(names));
}

// The boxes the main window and the settings page keep, made once and placed like every box when
// they are shown.
const QList<mmtest::AllowedLine> kAllowed = {
    {"src/mainwin/rizudovezo_construct.cpp", "gpWarnBox = new WarnBox(", "the shared message box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpChooseBox = new ChooseBox(", "the shared question box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpLostCameraWarnBox = new LostCameraWarnBox(", "the lost camera's box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpProductAlarmWarnBox = new ProductAlarmWarnBox(", "the production limit's box"},
    {"src/settings/wizardparawidget.cpp", "timeWidget = new ModifyTimeWidget(", "the clock's box"},
    {"src/settings/wizardparawidget.cpp", "caliWidget = new ChooseCaliNumWidget(", "the touch calibration's box"},
};

TEST(BoxSources, EveryBoxIsMadeAndShownThroughTheOnePlaceThatPlacesIt)
{
    const QList<mmtest::SourceLine> lines = mmtest::sourceLines(mmtest::sourceDir(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
    ASSERT_FALSE(lines.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    const QStringList boxes = boxClasses(lines);
    for (const char* known : {"WarnBox", "ChooseBox", "LostCameraWarnBox", "ProductAlarmWarnBox"})
        EXPECT_TRUE(boxes.contains(QLatin1String(known))) << known << " is no StandingBox";
    const QRegularExpression making = boxMaking(boxes);
    QList<mmtest::SourceLine> hits;
    for (const mmtest::SourceLine& l : lines) {
        if (!l.file.startsWith(QLatin1String("src/widgets/")) && !l.code.contains(QLatin1String("#include"))
            && making.match(l.code).hasMatch())
            hits << l;
    }
    QStringList unused;
    const QStringList others = mmtest::notAllowed(hits, kAllowed, &unused);
    EXPECT_TRUE(others.isEmpty()) << "a box made or shown other than through tellBox, askBox, noticeBox or the shared "
                                     "boxes:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unused.isEmpty()) << "allowed places that match nothing any more:\n" << unused.join(QLatin1Char('\n')).toStdString();
}

TEST(BoxSources, TheCheckSeesEachWayOfMakingABox)
{
    const QRegularExpression making = boxMaking({QStringLiteral("WarnBox"), QStringLiteral("ChooseBox")});
    const char* const made[] = {
        "WarnBox box(this);",
        "WarnBox own(gpWin);",
        "ChooseBox box(win, 750, 370);",
        "ChooseBox box{this};",
        "auto* b = new WarnBox(nullptr);",
        "WarnBox(gpWin).exec();",
        "box.QDialog::exec();",
        "QMessageBox::warning(gpWin, t, m);",
        "QMessageBox box(gpWin);",
        "QInputDialog::getText(this, a, b);",
    };
    for (const char* m : made)
        EXPECT_TRUE(making.match(QLatin1String(m)).hasMatch()) << m;
    const char* const others[] = {"gpWarnBox->exec();", "WarnBox* box = gpWarnBox;", "class WarnBox;",
                                  "tellBox(text);", "void place(WarnBox* box)", "WarnBox::column = this;"};
    for (const char* o : others)
        EXPECT_FALSE(making.match(QLatin1String(o)).hasMatch()) << o;
}

} // namespace
