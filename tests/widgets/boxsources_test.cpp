// Every message and question box of src/ stands where StandingBox puts it: the box classes derive
// from it, and outside the toolkit (src/widgets) no code makes a box of its own nor runs one past
// the placing (QDialog::exec, QDialog::setVisible), nor uses Qt's own message boxes, which stand
// over the window they are given. Callers take tellBox / askBox / noticeBox or the shared boxes.
// This reads every source of src/ and names, as file:line, each place that does otherwise and is
// not one of the places below.
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

struct Line {
    QString file;  // relative to the source tree
    int number;
    QString code;  // comments left out
};

QList<Line> sourceLines(const QString& root)
{
    QList<Line> out;
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int n = 0;
        for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            ++n;
            const QString code = raw.section(QStringLiteral("//"), 0, 0);
            if (!code.trimmed().isEmpty() && !code.trimmed().startsWith(QLatin1Char('*')))
                out << Line{QDir(root).relativeFilePath(path), n, code};
        }
    }
    return out;
}

// The box classes: StandingBox and every class derived from one, found in the sources.
QStringList boxClasses(const QList<Line>& lines)
{
    QStringList boxes{QStringLiteral("StandingBox")};
    const QRegularExpression derived(QStringLiteral(R"(\bclass\s+(\w+)\s*:\s*public\s+(\w+))"));
    for (bool grew = true; grew;) {
        grew = false;
        for (const Line& l : lines) {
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

struct Allowed {
    const char* file;
    const char* fragment;
    const char* why;
};

// The boxes the main window and the settings page keep, made once and placed like every box when
// they are shown.
const Allowed kAllowed[] = {
    {"src/mainwin/rizudovezo_construct.cpp", "gpWarnBox = new WarnBox(", "the shared message box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpChooseBox = new ChooseBox(", "the shared question box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpLostCameraWarnBox = new LostCameraWarnBox(", "the lost camera's box"},
    {"src/mainwin/rizudovezo_construct.cpp", "gpProductAlarmWarnBox = new ProductAlarmWarnBox(", "the production limit's box"},
    {"src/settings/wizardparawidget.cpp", "timeWidget = new ModifyTimeWidget(", "the clock's box"},
    {"src/settings/wizardparawidget.cpp", "caliWidget = new ChooseCaliNumWidget(", "the touch calibration's box"},
};

TEST(BoxSources, EveryBoxIsMadeAndShownThroughTheOnePlaceThatPlacesIt)
{
    const QList<Line> lines = sourceLines(mmtest::sourceDir());
    ASSERT_FALSE(lines.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    const QStringList boxes = boxClasses(lines);
    for (const char* known : {"WarnBox", "ChooseBox", "LostCameraWarnBox", "ProductAlarmWarnBox"})
        EXPECT_TRUE(boxes.contains(QLatin1String(known))) << known << " is no StandingBox";
    const QRegularExpression making = boxMaking(boxes);
    QStringList others;
    QSet<int> used;
    for (const Line& l : lines) {
        if (l.file.startsWith(QLatin1String("src/widgets/")) || l.code.contains(QLatin1String("#include"))
            || !making.match(l.code).hasMatch())
            continue;
        bool allowed = false;
        for (int i = 0; i < int(std::size(kAllowed)); ++i)
            if (l.file == QLatin1String(kAllowed[i].file) && l.code.contains(QLatin1String(kAllowed[i].fragment))) {
                allowed = true;
                used.insert(i);
            }
        if (!allowed)
            others << QStringLiteral("%1:%2: %3").arg(l.file).arg(l.number).arg(l.code.trimmed());
    }
    EXPECT_TRUE(others.isEmpty()) << "a box made or shown other than through tellBox, askBox, noticeBox or the shared "
                                     "boxes:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < int(std::size(kAllowed)); ++i)
        EXPECT_TRUE(used.contains(i)) << kAllowed[i].file << ": nothing matches \"" << kAllowed[i].fragment << "\" any more";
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
