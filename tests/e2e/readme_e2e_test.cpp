// The README's walkthrough "A taught mould with an OK and an NG frame", as a new user runs it: its
// own scenario file (cut out of README.md), its own camera commands (run by the shell from the
// folder the README's paths start in), its touches, and what it promises: a template taken by
// Resample, an OK for the clean mould, and an NG judged on the part left in cavity 4 (the area
// marked red over the part), not on a picture that never came. The words the board holds at rest,
// at the OK and at the NG are the ones the README states.
#include "cyclefixture.h"

#include "core/judgementrows.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/screenstates.h"
#include "support/gallery.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

QString readme()
{
    QFile f(mmtest::sourceDir() + QStringLiteral("/README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Where the README's table of places on the 1920 x 1080 screen puts `what` ("| what | x, y |");
// (-1, -1) when it names no such place.
QPoint readmePlace(const QString& what)
{
    const QRegularExpression row(QStringLiteral("^\\| %1 \\| (\\d+), (\\d+) \\|$").arg(QRegularExpression::escape(what)),
                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = row.match(readme());
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

// The walkthrough's section of the README.
QString walkthrough(const QString& text)
{
    const int from = text.indexOf(QStringLiteral("### A taught mould with an OK and an NG frame"));
    const int to = text.indexOf(QStringLiteral("\n### "), from + 1);
    return from < 0 ? QString() : text.mid(from, to < 0 ? -1 : to - from);
}

// What the README writes into build/scene/scene.json (its here-document).
QString scenarioOf(const QString& section)
{
    static const QRegularExpression re(QStringLiteral("cat > build/scene/scene.json <<'JSON'\\n(.*?)\\nJSON\\n"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re.match(section).captured(1);
}

// The README's camera command that does `what` ("select 0 0"), as it stands in the README.
QString cameraCommand(const QString& section, const QString& what)
{
    static const QRegularExpression re(QStringLiteral("`(echo \"([^\"]+)\" \\| socat - UNIX-CONNECT:build/scene/scene.sock)`"));
    for (auto it = re.globalMatch(section); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2) == what)
            return m.captured(1);
    }
    // The README's later steps name only the words of the command ("`select 1 0` and a cycle").
    if (section.contains(QLatin1Char('`') + what + QLatin1Char('`')))
        return QStringLiteral("echo \"%1\" | socat - UNIX-CONNECT:build/scene/scene.sock").arg(what);
    return QString();
}

// The operation-log row `row` of the shipped language with any value in its places (%1, %2, ...).
QRegularExpression rowPattern(int row)
{
    static const QRegularExpression place(QStringLiteral("%\\d"));
    QStringList parts = mmtest::uiText(row, 0).split(place);
    for (QString& p : parts)
        p = QRegularExpression::escape(p);
    return QRegularExpression(QLatin1Char('^') + parts.join(QStringLiteral(".*")) + QLatin1Char('$'));
}

// A board word as the README writes it ("0x0F4").
QString hex(int word) { return QStringLiteral("0x%1").arg(word, 3, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")); }

class ReadmeWalkthroughE2e : public testing::Test {
protected:
    // The README's commands run from a folder where its relative paths (build/scene/...) lead to
    // the test's own files: the program folder itself.
    QString shell(const QString& command)
    {
        QProcess sh;
        sh.setWorkingDirectory(app.dir());
        sh.setProcessChannelMode(QProcess::MergedChannels);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!sh.waitForFinished(10000))
            return QStringLiteral("timeout");
        return QString::fromUtf8(sh.readAll()).trimmed();
    }
    bool tapAt(QPoint p)
    {
        return app.tap(p.x(), p.y());
    }
    // Taps p and waits for the screen the touch asks for.
    bool tapUntil(QPoint p, const std::function<bool(const QImage&)>& shows)
    {
        return tapAt(p) && app.waitForScreen(app.path(QStringLiteral("screen.png")), shows);
    }
    // "YES" of the question shown, where its box stands.
    bool answerYes() { return mmtest::tapBoxButton(app, app.path(QStringLiteral("screen.png")), 0); }
    // One cycle (input 0, 300 ms as the README's `pulse 0 300`, held until the appliance read it)
    // and the words the board got from the trigger until its result stood for half a second. An
    // NG: the board holds closing withheld and the alarm on. An OK: the cycle is counted, not as
    // an NG, and the board holds closing allowed and no alarm (the cycle's own cut need not reach
    // the board: a judgement made before the link's next word leaves the word as it was).
    QList<Word> cycle(bool* ok, bool* ng)
    {
        const double t0 = boardNow(app);
        const int judged = counted("list_allcyclenum"), failed = counted("list_failcyclenum");
        *ok = *ng = false;
        if (!app.triggerInput(0, 300))
            return {};
        QList<Word> words;
        int result = 0;  // 1 OK, 2 NG
        double resultAt = -1;
        mmtest::waitUntil([&] {
            words.clear();
            for (const Word& w : outputWords(app)) {
                if (w.t >= t0)
                    words << w;
            }
            const int active = heldNow() ^ inverted;
            const int now = (active & 5) == 5 ? 2
                : !(active & 5) && counted("list_allcyclenum") > judged && counted("list_failcyclenum") == failed ? 1
                : 0;
            if (now != result) {
                result = now;
                resultAt = boardNow(app);
            }
            return result && boardNow(app) - resultAt > 0.5;
        }, 15000);
        *ok = result == 1;
        *ng = result == 2;
        return words;
    }
    // A per-camera count of camera 1 in count.ini.
    int counted(const char* key) const { return app.countIni(QLatin1String(key)).toStringList().value(0).trimmed().toInt(); }
    int heldNow() const { return const_cast<mmtest::Appliance&>(app).board().state().outputs; }
    QString trace(const QList<Word>& words) const
    {
        QString s;
        for (const Word& w : words)
            s += QLatin1Char(' ') + hex(w.word);
        return s;
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_F(ReadmeWalkthroughE2e, ATaughtMouldGivesAnOkAndAnNgJudgedOnThePart)
{
    const QString section = walkthrough(readme());
    ASSERT_FALSE(section.isEmpty()) << "no walkthrough in README.md";
    // The touches go where the README's table of places says.
    const QPoint kCameraView = readmePlace(QStringLiteral("the camera picture (opens the side menu)"));
    const QPoint kResample = readmePlace(QStringLiteral("side menu: Resample"));
    const QPoint kRectangleTool = readmePlace(QStringLiteral("area editor: draw quadrilateral"));
    const QPoint kEndSet = readmePlace(QStringLiteral("area editor: End Set"));
    for (const QPoint& p : {kCameraView, kResample, kRectangleTool, kEndSet})
        ASSERT_GE(p.x(), 0) << "a place the walkthrough touches is missing from the README's table";
    const QString scenario = scenarioOf(section);
    ASSERT_FALSE(scenario.isEmpty()) << "no scenario file in the walkthrough";
    const QString selectOk = cameraCommand(section, QStringLiteral("select 0 0"));
    const QString selectNg = cameraCommand(section, QStringLiteral("select 1 0"));
    ASSERT_FALSE(selectOk.isEmpty());
    ASSERT_FALSE(selectNg.isEmpty());
    ASSERT_TRUE(readme().contains(QStringLiteral("`echo \"pulse 0 300\" | socat - UNIX-CONNECT:build/boardsim.sock`")))
        << "the README's cycle is input 0 for 300 ms";

    app.prepare();
    mmtest::writeFile(app.path(QStringLiteral("build/scene/scene.json")), scenario.toUtf8() + '\n');
    app.options.env.insert(QStringLiteral("MM_SIM_CAMERAS"), app.path(QStringLiteral("build/scene/scene.json")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("readmeParam"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        WizardPara para;
        para.loadFrom(q);
        for (int o = 0; o < 9; ++o)
            inverted |= (para.outInitState[o] ? 1 : 0) << o;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("readmeParam"));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    // At rest the board holds the word the README names (the start holds mould closing until it
    // has read the board's inputs).
    ASSERT_TRUE(mmtest::waitUntil([&] {
        const QList<Word> words = outputWords(app);
        return !words.isEmpty() && !((words.last().word ^ inverted) & 1);
    }, 10000));
    const int rest = outputWords(app).last().word;
    std::printf("at rest: %s\n", qPrintable(hex(rest)));
    EXPECT_TRUE(readme().contains(QStringLiteral("at rest `%1`").arg(hex(rest)))) << "at rest: " << hex(rest).toStdString();

    // 1. Frame 0, the clean mould.
    const QString okReply = shell(selectOk);
    EXPECT_TRUE(okReply.startsWith(QLatin1String("ok"))) << selectOk.toStdString() << ": " << okReply.toStdString();

    // 2. Resample, YES, one cycle: the frame becomes the template, the editor opens.
    ASSERT_TRUE(tapUntil(kCameraView, mmtest::sideMenuShown)) << "the side menu";
    ASSERT_TRUE(tapUntil(kResample, mmtest::questionShown)) << "the resample question";
    ASSERT_TRUE(answerYes());
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(139, 0))), 5000))
        << "no resample row";
    // Its cycle takes the template; the mould stays cut, without an alarm, until End Set.
    const double resampledAt = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    const QString tmpl = app.path(QStringLiteral("cammer12/template0.bmp"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFile::exists(tmpl); }, 10000)) << "no template taken";
    ASSERT_TRUE(mmtest::waitUntil([&] { return !outputWords(app).isEmpty() && outputWords(app).last().t >= resampledAt; }, 5000));
    EXPECT_EQ(heldNow() ^ inverted, 1) << "the resample's cycle: " << hex(heldNow()).toStdString();
    EXPECT_FALSE(app.waitForRecord(rowPattern(judgementrows::kRowNotJudged), 100)) << "a detection was not judged";

    // 3. A rectangle over the lower middle cavity (cavity 4 of the 1280 x 1024 frame lies at
    // x 540..739, y 563..802, stretched to the screen by 1.5 across and 1080/1024 down).
    // The editor's column is up (its white source choice under the show/hide button).
    ASSERT_TRUE(app.waitForScreen(app.path(QStringLiteral("screen.png")), [](const QImage& s) {
        return s.valid(1850, 140) && qGray(s.pixel(1850, 140)) > 225;
    })) << "the editor did not open";
    ASSERT_TRUE(tapAt(kRectangleTool));
    ASSERT_TRUE(app.press(800, 585));
    for (int k = 1; k <= 10; ++k) {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), app.display());
        env.insert(QStringLiteral("XAUTHORITY"), app.path(QStringLiteral(".Xauthority")));
        x.setProcessEnvironment(env);
        x.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(800 + 31 * k), QString::number(585 + 27 * k)});
        ASSERT_TRUE(x.waitForFinished(10000));
        QThread::msleep(30);
    }
    ASSERT_TRUE(app.release());
    ASSERT_TRUE(tapUntil(kEndSet, mmtest::questionShown)) << "the save question";
    ASSERT_TRUE(answerYes());
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return !app.sql(QStringLiteral("RECORD.db"), QStringLiteral("select remarks from RECORD where recordtype='set'")).isEmpty();
    }, 10000)) << "no row of the region";

    // 4. A cycle now is OK; frame 1 (the part in cavity 4) and a cycle: NG.
    bool ok = false, ng = false;
    QList<Word> words = cycle(&ok, &ng);
    EXPECT_TRUE(ok && !ng) << "the clean mould:" << trace(words).toStdString();
    const int atOk = heldNow();
    std::printf("at an OK: %s\n", qPrintable(hex(atOk)));
    EXPECT_TRUE(readme().contains(QStringLiteral("at an OK `%1`").arg(hex(atOk)))) << "at an OK: " << hex(atOk).toStdString();

    const QString ngReply = shell(selectNg);
    EXPECT_TRUE(ngReply.startsWith(QLatin1String("ok"))) << selectNg.toStdString() << ": " << ngReply.toStdString();
    words = cycle(&ok, &ng);
    EXPECT_TRUE(ng && !ok) << "the part left in cavity 4:" << trace(words).toStdString();
    const int atNg = heldNow();
    std::printf("at an NG: %s\n", qPrintable(hex(atNg)));
    EXPECT_TRUE(readme().contains(QStringLiteral("at an NG `%1`").arg(hex(atNg)))) << "at an NG: " << hex(atNg).toStdString();
    EXPECT_FALSE(app.waitForRecord(rowPattern(judgementrows::kRowNoNewPicture), 0))
        << "the NG was for a picture that did not come";

    // Judged on the part: the region over cavity 4 is marked red where the part lies (the
    // marking blinks while the latch lasts).
    const QString png = app.path(QStringLiteral("appliance-readme-ng.png"));
    int shots = 0;
    double most = 0;
    EXPECT_TRUE(app.waitForScreen(png, [&](const QImage& s) {
        // The view ends at the status strip's top (900) and beside the column open at the latch
        // (1670 of the 1920): the picture stands 900/1080 as tall and 1670/1920 as wide.
        const double share = mmtest::colourShare(
            s, QRect(880 * 1670 / 1920, 640 * 900 / 1080, 160 * 1670 / 1920, 160 * 900 / 1080), qRgb(255, 0, 0));
        ++shots;
        most = std::max(most, share);
        return share > 0.3;
    })) << png.toStdString() << ": " << shots << " screenshots, the most red over the part " << most;
    mmtest::keepInGallery(png, QStringLiteral("appliance-readme-ng.png"));
}

} // namespace
