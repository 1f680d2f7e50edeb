#!/usr/bin/python3
"""Turns data/uitext.tsv into the C++ rows that fillLanguageTable() copies into gaLanStr.

uitext.tsv: a header line "row<TAB>zh_CN<TAB>en<TAB>zh_TW<TAB>ja", then one line per row,
rows in ascending order from 0;
rows left out between them are empty in every language (work on separate features takes separate
ranges of rows). Cells are UTF-8 and use the escapes \\n, \\r, \\" and \\\\;
leading and trailing spaces belong to the text. Anything else (a stray tab, a raw control
character, an unknown escape, a row out of order) stops the build with the line number, so a
slip in the table never reaches the screen.
"""
import sys

HEADER = ["row", "zh_CN", "en", "zh_TW", "ja"]
MAX_ROWS = 2048  # rows of gaLanStr
ESCAPES = {"n": "\n", "r": "\r", '"': '"', "\\": "\\"}


class TableError(Exception):
    pass


def decode(cell, where):
    out, i = [], 0
    while i < len(cell):
        ch = cell[i]
        if ord(ch) < 0x20 or ch == "\x7f":
            raise TableError("%s: raw control character U+%04X" % (where, ord(ch)))
        if ch == "\\":
            if i + 1 >= len(cell) or cell[i + 1] not in ESCAPES:
                raise TableError("%s: unknown escape %r" % (where, cell[i:i + 2]))
            out.append(ESCAPES[cell[i + 1]])
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


def c_literal(text):
    parts = []
    for ch in text:
        if ch == "\\":
            parts.append("\\\\")
        elif ch == '"':
            parts.append('\\"')
        elif ch == "\n":
            parts.append("\\n")
        elif ch == "\r":
            parts.append("\\r")
        elif ch == "?":
            parts.append("\\?")  # never part of a trigraph
        else:
            parts.append(ch)
    return 'u8"' + "".join(parts) + '"'


def read_table(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TableError("%s: not UTF-8 (byte %d)" % (path, e.start))
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].split("\t") != HEADER:
        raise TableError("%s:1: header must be %s" % (path, "<TAB>".join(HEADER)))
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        where = "%s:%d" % (path, n)
        fields = line.split("\t")
        if len(fields) != len(HEADER):
            raise TableError("%s: %d fields, want %d" % (where, len(fields), len(HEADER)))
        if not fields[0].isdigit() or (fields[0] != "0" and fields[0].startswith("0")):
            raise TableError("%s: row %r is no row number" % (where, fields[0]))
        number = int(fields[0])
        if number < len(rows):
            raise TableError("%s: row %r, want %d or more" % (where, fields[0], len(rows)))
        if number >= MAX_ROWS:
            raise TableError("%s: more than %d rows" % (where, MAX_ROWS))
        while len(rows) < number:
            rows.append(["", "", "", ""])
        rows.append([decode(c, "%s col %s" % (where, HEADER[k + 1]))
                     for k, c in enumerate(fields[1:])])
    return rows


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: uitext_gen.py <uitext.tsv> <output.inc>\n")
        return 2
    try:
        rows = read_table(argv[1])
    except (TableError, OSError) as e:
        sys.stderr.write("uitext: %s\n" % e)
        return 1
    out = ["// Generated from uitext.tsv at build time; edit the table, not this file.",
           "static const UiTextRow kUiTextRows[] = {"]
    for r, cells in enumerate(rows):
        out.append("    {%d, {%s}}," % (r, ", ".join(c_literal(c) for c in cells)))
    out.append("};")
    with open(argv[2], "wb") as f:
        f.write(("\n".join(out) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
