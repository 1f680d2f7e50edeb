/*
 * Fills the operator text table from the compiled-in rows and swaps Qt's own translation catalogue
 * when the language changes.
 */
#include "core/uitext.h"

#include "core/globals.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

struct UiTextRow {
    int row;
    const char* cell[4];  // UTF-8, in the column order of gaLanStr
};

// kUiTextRows: rows 0.. in order, generated from data/uitext.tsv (data/uitext.cmake).
#include "uitext_data.inc"

}  // namespace

void fillLanguageTable()
{
    // The row number inside each entry picks the target, not its position in the array.
    for (const UiTextRow& r : kUiTextRows)
        for (int c = 0; c < 4; ++c)
            gaLanStr[r.row][c] = QString::fromUtf8(r.cell[c]);
}

bool loadQtTranslations(int language)
{
    static QTranslator* installed = nullptr;
    // Removed before the early return below, otherwise a switch to English would leave the former
    // language active.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    static const char* const catalogues[4] = {"qt_zh_CN", "", "qt_zh_TW", "qt_ja"};
    if (language < 0 || language > 3 || language == 1)
        return language == 1;
    auto* translator = new QTranslator;
    if (!translator->load(QLatin1String(catalogues[language]), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // installTranslator takes no ownership, so the pointer is kept for the next call to remove and
    // delete.
    installed = translator;
    return true;
}
