// Renders the gallery's scenes in all four languages.
#include "gallery.h"
#include "gallerywindow.h"

#include "core/controlport.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>

Gallery::Gallery(const QString& dir)
    : outDir(dir)
{
    QDir().mkpath(outDir);
}

QString Gallery::languageTag()
{
    static const char* const tags[4] = {"zh", "en", "tw", "ja"};
    return QLatin1String(tags[gLan >= 0 && gLan < 4 ? gLan : 0]);
}

QString unreachableState()
{
    const RiZuDovezo* w = gpWin;
    if (!w)
        return QString();
    const bool showing = w->showTimer && w->showTimer->isActive();
    if (w->resultState == 2 && w->runState != 3)
        return QStringLiteral("an NG latched while detection runs (the latch stops it)");
    if (w->resultState == 1 && w->showTimer && !showing)
        return QStringLiteral("a result shown without its display time running");
    if (showing && w->resultState != 1 && w->resultState != 2)
        return QStringLiteral("the display time of a result running with no result shown");
    if (gSource != -1 && w->resultState != 2 && w->resultState != 3)
        return QStringLiteral("an editor page open without a latched NG or area setting");
    return QString();
}

void Gallery::save(QWidget* widget, const QString& name, const QRect& area)
{
    QCoreApplication::processEvents();
    const QString state = unreachableState();
    if (!state.isEmpty()) {
        ++unreachableStates;
        std::printf("gallery: %s_%s: a state the program never reaches: %s\n", qPrintable(languageTag()),
                    qPrintable(name), qPrintable(state));
    }
    const QString path = outDir + QLatin1Char('/') + languageTag() + QLatin1Char('_') + name + QStringLiteral(".png");
    const QPixmap picture = widget->grab(area.isNull() ? QRect(QPoint(0, 0), QSize(-1, -1)) : area);
    checkTexts(widget, languageTag() + QLatin1Char('_') + name, area.isNull() ? picture.toImage() : QImage());
    if (picture.save(path)) {
        ++saved;
        std::printf("%s\n", qPrintable(path));
    } else {
        ++failed;
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
    }
}

const QVector<GalleryCheck>& galleryChecks()
{
    static const QVector<GalleryCheck> all{GalleryCheck::Small,  GalleryCheck::Covered, GalleryCheck::Cut,
                                           GalleryCheck::Chinese, GalleryCheck::Overlapping, GalleryCheck::Struck,
                                           GalleryCheck::Under,  GalleryCheck::PictureTexts, GalleryCheck::Contrast,
                                           GalleryCheck::OverResult, GalleryCheck::StripOverResult,
                                           GalleryCheck::Reach};
    return all;
}

QString galleryCheckName(GalleryCheck c)
{
    switch (c) {
    case GalleryCheck::Small: return QStringLiteral("small");
    case GalleryCheck::Covered: return QStringLiteral("covered");
    case GalleryCheck::Cut: return QStringLiteral("cut");
    case GalleryCheck::Chinese: return QStringLiteral("chinese");
    case GalleryCheck::Overlapping: return QStringLiteral("overlapping");
    case GalleryCheck::Struck: return QStringLiteral("struck");
    case GalleryCheck::Under: return QStringLiteral("under");
    case GalleryCheck::PictureTexts: return QStringLiteral("picture");
    case GalleryCheck::Contrast: return QStringLiteral("contrast");
    case GalleryCheck::OverResult: return QStringLiteral("result");
    case GalleryCheck::StripOverResult: return QStringLiteral("strip");
    case GalleryCheck::Reach: return QStringLiteral("reach");
    }
    return QString();
}

namespace {

// A copy of the shipped program folder: the scenes run the program's own calls, which write
// into the program folder (a kept NG latch, log rows), and the shipped folder is what every
// end-to-end test lays out as its program folder.
bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

} // namespace

// mm_gallery [--states] [--without <check>,...] [<folder>]   the scenes into <folder> (default: gallery)
// mm_gallery --self-test                          the checks on their planted cases
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The widgets load their pictures from ./images/ of the program folder.
    const QDir started = QDir::current();
    QTemporaryDir programFolder;
    if (!programFolder.isValid() || !copyFolder(QStringLiteral(MM_SHIPPED_DIR), programFolder.path())) {
        std::fprintf(stderr, "gallery: no copy of %s to run in\n", MM_SHIPPED_DIR);
        return 2;
    }
    QDir::setCurrent(programFolder.path());
    if (args.value(0) == QLatin1String("--self-test")) {
        fillLanguageTable();
        return galleryCheckSelfTest();
    }
    // --states: only the scenes of the states an operator must read at once, and the settings
    // dialog with the boxes it opens (a quick run on the second screen size, 1024 x 768; the full
    // run has them too).
    const bool statesOnly = args.value(0) == QLatin1String("--states");
    if (statesOnly)
        args = args.mid(1);
    QSet<GalleryCheck> off;
    if (args.value(0) == QLatin1String("--without")) {
        for (const QString& name : args.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool known = false;
            for (GalleryCheck c : galleryChecks())
                if (galleryCheckName(c) == name) {
                    off.insert(c);
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "gallery: no check named %s\n", qPrintable(name));
                return 2;
            }
        }
        args = args.mid(2);
    }
    const QString out = QDir::cleanPath(started.absoluteFilePath(args.isEmpty() ? QStringLiteral("gallery") : args.first()));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.width();
    gShowH = screen.height();
    fillLanguageTable();
    gpPixmapBG = new QPixmap(QStringLiteral("./images/background.png"));
    gpPixmapTitle = new QPixmap(QStringLiteral("./images/title.png"));
    gpPixmapLine = new QPixmap(QStringLiteral("./images/line.png"));
    // The value fields and sliders are drawn with the pictures the program loads at its start:
    // every scene set has them, not only those after the value editors' scenes.
    gpPixmapEdit = new QPixmap(QStringLiteral("./images/edit.png"));
    gpPixmapSlideru = new QPixmap(QStringLiteral("./images/slideru.png"));
    gpPixmapSliderd = new QPixmap(QStringLiteral("./images/sliderd.png"));
    gpPixmapSlidert = new QPixmap(QStringLiteral("./images/slidert.png"));

    GalleryWindow win;  // holds the field the keypads type into; the cycle's calls make the scenes' states
    // The board link without a board: the outputs the cycle sets are held for the status strip,
    // and nothing goes to a serial port (no machine has a port numbered -1).
    gisCOM = -1;
    ControlPort board;
    gpControlIO = &board;
    win.setGeometry(screen);
    win.setStyleSheet(QStringLiteral("RiZuDovezo{background:black;}"));

    Gallery gallery(out);
    gallery.checksOff = off;
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        loadQtTranslations(lan);  // as the main window does once it knows the language
        if (statesOnly) {
            stateScenes(gallery);
            settingsDialogScenes(gallery, win);
            networkScenes(gallery);
            continue;
        }
        toolkitScenes(gallery);
        stateScenes(gallery);
        dialogScenes(gallery);
        valueEditorScenes(gallery);
        camviewScenes(gallery);
        archiveScenes(gallery);
        statisticsScenes(gallery);
        mainwinScenes(gallery);
        versionScenes(gallery);
        settingsScenes(gallery, win);
        settingsDialogScenes(gallery, win);
        paraGroupScenes(gallery, win);
        networkScenes(gallery);
        ioPageScenes(gallery, win);
        systemScenes(gallery, win);
        usbScenes(gallery, win);
    }
    std::printf("gallery: %d pictures in %s\n", gallery.saved, qPrintable(out));
    std::printf("gallery: %d texts checked, %d wider than their box or out of their widget\n", gallery.textsChecked,
                gallery.textFaults);
    std::printf("gallery: %d painted texts checked (%d of them in pictures): %d below %d px, %d painted over, "
                "%d cut off or shortened, %d Chinese on an English or Japanese screen, %d with a line through, "
                "%d below a contrast of 3:1; %d controls lying over each other; %d texts, controls or views' "
                "pictures under the editor column or a box that waits for no answer\n",
                gallery.paintedTexts, gallery.pictureTexts, gallery.smallTexts, 14, gallery.coveredTexts,
                gallery.cutTexts, gallery.chineseTexts, gallery.struckTexts, gallery.lowContrastTexts,
                gallery.overlappingControls, gallery.underColumnOrBox);
    std::printf("gallery: %d texts or bands over a shown result, %d of the status strip\n", gallery.overResults,
                gallery.stripOverResults);
    std::printf("gallery: %d pictures of states the program never reaches\n", gallery.unreachableStates);
    std::printf("gallery: %d controls a finger cannot reach whole\n", gallery.unreachableControls);
    gpControlIO = nullptr;
    return gallery.failed == 0 && gallery.saved > 0 && gallery.textFaults == 0 && gallery.paintFaults == 0
            && gallery.unreachableStates == 0
        ? 0
        : 1;
}
