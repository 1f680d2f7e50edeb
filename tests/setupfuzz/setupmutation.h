#pragma once
// Mutations of a taught program folder: what a power cut, a flash cell, a hand with sqlite3 or a
// copy from another appliance can leave of PARAM.db, the templates and the ignore masks.
//
// A mutation is a list of steps, each stated by name and value (a row by its table and name, a
// field by its place, bytes by their offset), so that a step written down replays the same way
// on the same taught folder: a fixed case is a step written down. The generator draws the steps
// from a seed and an index; the kind it drew them for names the family in the counts.
#include "whatisread.h"

#include <QString>
#include <QVector>
#include <opencv2/core.hpp>
#include <random>

namespace setupfuzz {

enum class Kind {
    DbBitFlip,         // bits flipped anywhere in PARAM.db
    DbDigitInPlace,    // a digit of a stored value changed to another digit in the file's bytes
    DbCut,             // PARAM.db cut short
    DbPageZeroed,      // one page of PARAM.db zeroed
    RowDuplicate,      // a second row of a name (a copy, or another row's value), before or after it
    RowDelete,         // a row deleted
    RowReorder,        // a table's rows stored again in another order
    RowRename,         // a row takes another name
    RowValuesSwapped,  // two rows of a table swap their values
    FieldsSwapped,     // two fields of a row swap places
    FieldValid,        // a field takes another value of the kind the editor or the pages write
    FieldText,         // a field written another way: sign, leading zero, blanks, tab, full width
    FieldCount,        // a field dropped or one added
    TableChanged,      // a table dropped, renamed or swapped with another
    ImageCut,          // a template or mask cut short
    ImageBitFlip,      // bits flipped in a template or mask (header or pixels)
    ImagePng,          // PNG bytes under the BMP name, the same pixels
    ImageOtherSize,    // a template or mask of another size
    ImageOtherDepth,   // a grey template or mask stored with 24 bits per pixel, the same pixels
    ImagePixels,       // a whole, valid file with other pixels (a block of another frame, a mask filled)
    ImageDelete,       // a template or mask deleted
    ImageSwap,         // two files of the detection folders swap places
    ImageAdded,        // a template file in a slot the set-up does not use
    Count
};
const char* kindName(Kind k);

struct Step {
    enum Op {
        // PARAM.db through SQLite
        SetValue,        // row `name` of `table` takes `value`
        InsertRow,       // a row `name` with `value` into `table`, before every row (`before`) or after
        DeleteRow,       // row `name` of `table`
        RenameRow,       // row `name` of `table` is named `name2`
        SwapValues,      // rows `name` and `name2` of `table` swap values
        Reorder,         // the rows of `table` stored again, shuffled by `seed`
        DropTable,       // `table` dropped
        RenameTable,     // `table` renamed `name2` (an empty `table` made in its place when `before`)
        SwapTables,      // `table` and `name2` swap names
        // bytes of file `file`
        FlipBits,        // byte `offset` xor `mask`
        PutBytes,        // `bytes` at `offset`
        Cut,             // the file cut to `length` bytes
        DeleteFile,
        SwapFiles,       // `file` and `file2` swap contents
        // an image file re-encoded
        Reencode,        // as `format` ("png", "bmp24"), the same pixels
        Resize,          // to `width` x `height`
        Paint,           // rectangle `rect` takes frame `frame`'s pixels (frame -1: the value `fill`)
        WriteFrame,      // `file` is frame `frame` as the appliance writes a template
    };
    Op op = SetValue;
    QString table, name, name2, value, file, file2, format;
    bool before = false;
    qint64 offset = 0, length = 0;
    int mask = 0, seed = 0, width = 0, height = 0, frame = -1, fill = 0;
    cv::Rect rect;
    QByteArray bytes;

    QString text() const;
};

struct Mutation {
    Kind kind = Kind::Count;
    QVector<Step> steps;
    QString text() const;
};

// What the generator draws from: the taught folder and the camera's frames.
class MutationSource {
public:
    MutationSource(const Files& taught, const cv::Mat frames[3], const QString& scratchDir);

    // Mutation `index` of seed `seed`: kind `index` modulo the kinds, its steps from both.
    Mutation draw(quint64 seed, int index) const;
    // The same with `stacked` mutations of drawn kinds in one.
    Mutation drawStacked(quint64 seed, int index, int stacked) const;

    // The folder after the mutation; false (with why) when a step could not be made.
    bool apply(const Mutation& m, Files* out, QString* why) const;

    const Files& taught() const { return m_taught; }
    // The value of row `name` of `table` in the taught PARAM.db (the first such row), empty when none.
    QString valueOf(const QString& table, const QString& name) const;

private:
    struct Row {
        QString table, name, value;
    };
    Mutation drawKind(Kind k, std::mt19937_64& rng) const;
    const Row& pickRow(std::mt19937_64& rng, bool numericOnly) const;
    QString pickImage(std::mt19937_64& rng, bool templatesOnly = false) const;
    QString validValue(const Row& row, int field, std::mt19937_64& rng) const;

    Files m_taught;
    cv::Mat m_frames[3];
    QString m_scratch;
    QVector<Row> m_rows;
    QStringList m_tables;
};

}  // namespace setupfuzz
