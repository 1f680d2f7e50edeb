#pragma once
// The UI text table: gaLanStr[row][column] (core/globals.h) holds every operator text in
// four columns, 0 simplified Chinese, 1 English, 2 traditional Chinese, 3 Japanese; screens
// read gaLanStr[row][gLan] directly. The texts come from data/uitext.tsv, compiled in.

// Assigns every cell of rows 0..761 from the compiled-in texts, row by row; rows 762..2047
// are left empty. Called once at start-up, before the main window exists.
void fillLanguageTable();

// Qt's own texts (the buttons and labels of its file dialogs and the like) in UI language
// `language` (a column of the table), from Qt's translations installed with the system: the
// catalogue of an earlier call is taken out, English needs none. False when the language's
// catalogue is not there (Qt then speaks English).
bool loadQtTranslations(int language);

#include "core/globals.h"

// Row `row` of the table in the current UI language gLan (gLan must be 0..3).
inline QString langText(int row)
{
    return gaLanStr[row][gLan];
}

// As langText, but a gLan outside 0..3 reads column 0.
inline QString langTextClamped(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}
