#pragma once
// The screen gallery: every scene function renders its widgets for the current language (gLan)
// and hands them to Gallery::save. Scenes of later screens go into files of their own here and
// are listed in main.cpp.
#include <QString>

class QWidget;

class Gallery {
public:
    explicit Gallery(const QString& outDir);

    // Writes the widget, as it is shown, to <outDir>/<language>_<name>.png.
    void save(QWidget* widget, const QString& name);
    // The language tag of the current language column: zh, en, tw or ja.
    static QString languageTag();

    QString outDir;
    int saved = 0;
    int failed = 0;
};

void toolkitScenes(Gallery& gallery);
void dialogScenes(Gallery& gallery);
void valueEditorScenes(Gallery& gallery);
void camviewScenes(Gallery& gallery);
