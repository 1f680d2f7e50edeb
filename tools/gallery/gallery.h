#pragma once
// The screen gallery: every scene function renders its widgets for the current language (gLan)
// and hands them to Gallery::save. Scenes of later screens go into files of their own here and
// are listed in main.cpp.
#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVector>

class QWidget;
struct PaintRecord;

// The gallery's checks of what a scene paints, each of which can be switched off (to show that
// its planted case in the self-test then goes unseen).
enum class GalleryCheck {
    Small,         // a text below the readable size
    Covered,       // something painted over a text
    Cut,           // a text cut off by its box, or shortened
    Chinese,       // Chinese on an English or Japanese screen
    Overlapping,   // two controls lying over each other
    Struck,        // a line drawn through a text
    Under,         // a text or control under the editor column or a box that waits for no answer, or a
                   // camera view's picture under the editor column
    PictureTexts,  // the texts painted into the pictures a scene shows, checked like the others
    Contrast,      // a text whose contrast to what lies under it is below 3:1
    OverResult,    // a view's text or band painted over a result it shows (the result mark, an area it marks NG)
    StripOverResult,  // the status strip's lamps, texts or bands painted over a view's shown result
    Reach,         // a control a finger cannot reach whole: off the screen, or cut by a widget around it,
                   // and in no scroll area that brings it into view
};
inline uint qHash(GalleryCheck c, uint seed = 0) { return ::qHash(int(c), seed); }

class Gallery {
public:
    explicit Gallery(const QString& outDir);

    // Writes the widget, as it is shown, to <outDir>/<language>_<name>.png, and checks its texts.
    // With an area, only that part of the widget is written (the texts of the whole are checked).
    void save(QWidget* widget, const QString& name, const QRect& area = QRect());
    // Counts (and prints) every text of the widget and its children that is wider or taller
    // than its box in the font it is drawn in, and every part of a toolkit widget that reaches
    // out of it.
    void checkTexts(QWidget* root, const QString& scene, const QImage& shown = QImage());
    // Checks what the scene paints as an operator sees it (paintcheck.cpp): texts below the
    // readable size, texts something else is painted over, texts cut off or shortened, and
    // Chinese texts on an English or Japanese screen, lines through texts, texts and controls under
    // the editor column or a box that waits for no answer, texts in the pictures it shows, texts
    // without contrast to what lies under them (read off `shown`, the scene as grabbed; grabbed
    // here when null). Counts each kind and prints every find.
    void checkPainting(QWidget* root, const QString& scene, const QImage& shown = QImage());
    // Counts (and prints) every two controls of the scene that lie partly over each other, and
    // every control under the editor column or a box that waits for no answer, and every camera
    // view whose picture lies partly under the editor column (`record`: what the scene paints, in
    // order).
    void checkControls(QWidget* root, const QString& scene, const PaintRecord& record);
    // Counts (and prints) every text or band a camera view paints over a result it shows: its
    // result mark or an area it marks NG (inside an outline it draws in red, or one of its
    // picture's outlines it reports in "pictureNgOutlines"), painted before it (a widget with the
    // property "showsResults" is taken for a camera view); an outline of an area judged OK a text
    // may cross. And every lamp, text or band the status strip (the property "paintsOverViews")
    // paints over such a result, or across any outline, of a view beneath it.
    void checkResults(QWidget* root, const QString& scene, const PaintRecord& record);
    // Counts (and prints) every control of the scene that cannot be touched whole: partly or
    // wholly off the screen or outside a widget around it, where no scroll area it lies in can
    // bring it whole into view (reachcheck.cpp).
    void checkReach(QWidget* root, const QString& scene);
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
    int struckTexts = 0;
    int underColumnOrBox = 0;
    int lowContrastTexts = 0;
    int overResults = 0;  // texts or bands painted over a shown result
    int stripOverResults = 0;  // what the status strip paints over a view's shown result
    int pictureTexts = 0;  // texts found in pictures (checked among the painted texts)
    int unreachableStates = 0;  // pictures of a main-window state the program never reaches
    int unreachableControls = 0;  // controls a finger cannot reach whole
    QSet<QString> chineseScreenTexts;  // the Han lines drawn on the simplified Chinese screens
    QSet<GalleryCheck> checksOff;
    bool on(GalleryCheck c) const { return !checksOff.contains(c); }
};

// The name of a check as the command line gives it (small, covered, cut, chinese, overlapping,
// struck, under, picture, contrast, result, strip, reach).
QString galleryCheckName(GalleryCheck c);
const QVector<GalleryCheck>& galleryChecks();
// Where a finger can touch w: its rectangle on the screen as far as the screen and every widget
// around it let it show, once a scroll area it lies in has scrolled it into view where it can.
QRect reachableRect(const QWidget* w);

// Runs the checks on small scenes of known faults (selftest.cpp): 0 when each check finds its
// planted fault, nothing else, and misses it when it is switched off.
int galleryCheckSelfTest();

void toolkitScenes(Gallery& gallery);
void dialogScenes(Gallery& gallery);
void valueEditorScenes(Gallery& gallery);
void camviewScenes(Gallery& gallery);
// The states an operator must read at once (a picture that stopped coming, a detection not
// judged, a latch kept through a restart, a silent board, ...), on the screen's size.
void stateScenes(Gallery& gallery);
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
