// Renders the gallery's scenes in all four languages.
#include "gallery.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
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

void Gallery::save(QWidget* widget, const QString& name, const QRect& area)
{
    QCoreApplication::processEvents();
    const QString path = outDir + QLatin1Char('/') + languageTag() + QLatin1Char('_') + name + QStringLiteral(".png");
    const QPixmap picture = widget->grab(area.isNull() ? QRect(QPoint(0, 0), QSize(-1, -1)) : area);
    checkTexts(widget, languageTag() + QLatin1Char('_') + name);
    if (picture.save(path)) {
        ++saved;
        std::printf("%s\n", qPrintable(path));
    } else {
        ++failed;
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--self-test") {
        fillLanguageTable();
        return galleryCheckSelfTest();
    }
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery")).absolutePath();
    // The widgets load their pictures from ./images/ of the program folder.
    QDir::setCurrent(QStringLiteral(MM_SHIPPED_DIR));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.width();
    gShowH = screen.height();
    fillLanguageTable();
    gpPixmapBG = new QPixmap(QStringLiteral("./images/background.png"));
    gpPixmapTitle = new QPixmap(QStringLiteral("./images/title.png"));
    gpPixmapLine = new QPixmap(QStringLiteral("./images/line.png"));

    RiZuDovezo win;  // holds the field the keypads type into
    win.setGeometry(screen);
    win.setStyleSheet(QStringLiteral("RiZuDovezo{background:black;}"));

    Gallery gallery(out);
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        loadQtTranslations(lan);  // as the main window does once it knows the language
        toolkitScenes(gallery);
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
    std::printf("gallery: %d painted texts checked: %d below %d px, %d painted over, %d cut off or shortened, "
                "%d Chinese on an English or Japanese screen; %d controls lying over each other\n",
                gallery.paintedTexts, gallery.smallTexts, 14, gallery.coveredTexts, gallery.cutTexts,
                gallery.chineseTexts, gallery.overlappingControls);
    return gallery.failed == 0 && gallery.saved > 0 && gallery.textFaults == 0 && gallery.paintFaults == 0 ? 0 : 1;
}
