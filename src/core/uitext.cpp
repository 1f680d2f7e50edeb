#include "core/uitext.h"

#include "core/globals.h"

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
    for (const UiTextRow& r : kUiTextRows)
        for (int c = 0; c < 4; ++c)
            gaLanStr[r.row][c] = QString::fromUtf8(r.cell[c]);
}
