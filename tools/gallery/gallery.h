#pragma once
// The screen gallery: every scene function renders its widgets for the current language (gLan)
// and hands them to Gallery::save. Scenes of later screens go into files of their own here and
// are listed in main.cpp.
#include <QRect>
#include <QSet>
#include <QString>

class QWidget;

class Gallery {
public:
    explicit Gallery(const QString& outDir);

    // Writes the widget, as it is shown, to <outDir>/<language>_<name>.png, and checks its texts.
    // With an area, only that part of the widget is written (the texts of the whole are checked).
    void save(QWidget* widget, const QString& name, const QRect& area = QRect());
    // Counts (and prints) every text of the widget and its children that is wider or taller
    // than its box in the font it is drawn in, and every part of a toolkit widget that reaches
    // out of it.
    void checkTexts(QWidget* root, const QString& scene);
    // Checks what the scene paints as an operator sees it (paintcheck.cpp): texts below the
    // readable size, texts something else is painted over, texts cut off or shortened, and
    // Chinese texts on an English or Japanese screen. Counts each kind and prints every find.
    void checkPainting(QWidget* root, const QString& scene);
    // Counts (and prints) every two controls of the scene that lie partly over each other.
    void checkControls(QWidget* root, const QString& scene);
    // Whether a line drawn on a screen of the current language is Chinese an operator of that
    // language cannot read (English: any Han character; Japanese: Chinese without kana).
    bool readsAsChinese(const QString& text) const;
    // The texts that stay in Chinese in every language.
    static bool allowedInChinese(const QString& text);
    // The language tag of the current language column: zh, en, tw or ja.
    static QString languageTag();

    QString outDir;
    int saved = 0;
    int failed = 0;
    int textsChecked = 0;
    int textFaults = 0;
    int paintedTexts = 0;
    int paintFaults = 0;
    int smallTexts = 0;
    int coveredTexts = 0;
    int cutTexts = 0;
    int chineseTexts = 0;
    int overlappingControls = 0;
    QSet<QString> chineseScreenTexts;  // the Han lines drawn on the simplified Chinese screens
};

// Runs the checks on small scenes of known faults (selftest.cpp); 0 when each finds its fault.
int galleryCheckSelfTest();

void toolkitScenes(Gallery& gallery);
void dialogScenes(Gallery& gallery);
void valueEditorScenes(Gallery& gallery);
void camviewScenes(Gallery& gallery);
void archiveScenes(Gallery& gallery);
void statisticsScenes(Gallery& gallery);
void mainwinScenes(Gallery& gallery);
void versionScenes(Gallery& gallery);
class RiZuDovezo;
void settingsScenes(Gallery& gallery, RiZuDovezo& win);
void settingsDialogScenes(Gallery& gallery, RiZuDovezo& win);
void paraGroupScenes(Gallery& gallery, RiZuDovezo& win);
void networkScenes(Gallery& gallery);
void ioPageScenes(Gallery& gallery, RiZuDovezo& win);
void systemScenes(Gallery& gallery, RiZuDovezo& win);
void usbScenes(Gallery& gallery, RiZuDovezo& win);
