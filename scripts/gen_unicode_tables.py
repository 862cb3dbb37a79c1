#!/usr/bin/env python3
"""Writes src/model/unicode_tables.cpp from the Unicode Character Database.

Reads UnicodeData.txt, SpecialCasing.txt, PropList.txt and
DerivedCoreProperties.txt (as the Debian package unicode-data installs them in
/usr/share/unicode, or from the folder given with --ucd) and writes the compact
tables behind src/model/unicode_data.h: for each code point its General_Category,
White_Space, Grapheme_Extend and full lower-case mapping (the simple mapping of
UnicodeData.txt, replaced by the unconditional entries of SpecialCasing.txt;
entries with a condition or a language are left out).

The code points share a small list of distinct records; a three-stage table maps
a code point to its record: the top bits choose a middle block, the middle bits
a leaf block, the low bits the record's index in the leaf. Identical blocks are
stored once, and the block sizes are the ones that give the fewest bytes.

The tables name the Unicode version they were made from in their first
lines. With --ucd-version the script prints the version of the database
instead (the one every file it reads names in its first line; they must
agree), with --table-version the version the tables in --out name, and
writes nothing.

    scripts/gen_unicode_tables.py [--ucd DIR] [--out FILE] [--ucd-version | --table-version]
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF

# In the order of the C++ enumeration GeneralCategory.
CATEGORIES = [
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No",
    "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So",
    "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
]


def data_lines(path):
    """The fields of each data line, comments removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def file_version(path):
    """The Unicode version in a file's first line ("# PropList-15.0.0.txt")."""
    with open(path, encoding="utf-8") as f:
        m = re.search(r"-(\d+\.\d+\.\d+)\.txt", f.readline())
    return m.group(1) if m else None


# The line of the generated file that names the database's version.
TABLE_VERSION_LINE = "// Database, version %s "
TABLE_VERSION_PATTERN = re.compile(r"^// Database, version (\d+\.\d+\.\d+) ", re.M)


def table_version(path):
    """The Unicode version the generated tables in `path` name, or None."""
    with open(path, encoding="utf-8") as f:
        m = TABLE_VERSION_PATTERN.search(f.read(4096))
    return m.group(1) if m else None


def database_version(files):
    """The one Unicode version that the database's files name."""
    versions = {file_version(p) for n, p in files.items() if n != "UnicodeData.txt"}
    if len(versions) != 1 or None in versions:
        sys.exit("gen_unicode_tables: the files are of different or unknown versions: %s" % versions)
    return versions.pop()


def read_unicode_data(path):
    """General_Category and simple lower-case mapping of every code point."""
    category = ["Cn"] * (MAX_CODE_POINT + 1)
    lower = {}
    range_start = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            for c in range(range_start, cp + 1):
                category[c] = gc
            range_start = None
            continue
        category[cp] = gc
        if fields[13]:
            lower[cp] = (int(fields[13], 16),)
    return category, lower


def read_special_lower(path):
    """The unconditional full lower-case mappings."""
    special = {}
    for fields in data_lines(path):
        # code; lower; title; upper; [conditions;]
        if len(fields) > 4 and fields[4]:
            continue
        special[int(fields[0], 16)] = tuple(int(x, 16) for x in fields[1].split())
    return special


def read_property(path, name):
    """The set of code points that have a binary property."""
    members = set()
    for fields in data_lines(path):
        if fields[1] != name:
            continue
        first, _, last = fields[0].partition("..")
        members.update(range(int(first, 16), int(last or first, 16) + 1))
    return members


def dedup_blocks(values, size):
    """Splits `values` into blocks of `size`; returns (block index per block, the distinct blocks concatenated)."""
    index_of = {}
    indexes, flat = [], []
    for start in range(0, len(values), size):
        block = tuple(values[start:start + size])
        if block not in index_of:
            index_of[block] = len(index_of)
            flat.extend(block)
        indexes.append(index_of[block])
    return indexes, flat


def int_type(values):
    top = max(values)
    return ("std::uint8_t", 1) if top < 0x100 else ("std::uint16_t", 2)


def best_layout(record_index):
    """The leaf and middle block sizes (as bit counts) that give the fewest bytes."""
    best = None
    for leaf_bits in range(4, 9):
        leaf_index, leaves = dedup_blocks(record_index, 1 << leaf_bits)
        for mid_bits in range(2, 9):
            if leaf_bits + mid_bits > 16:
                continue
            mid_index, mids = dedup_blocks(leaf_index, 1 << mid_bits)
            size = (len(leaves) * int_type(leaves)[1] + len(mids) * int_type(mids)[1] +
                    len(mid_index) * int_type(mid_index)[1])
            if best is None or size < best[0]:
                best = (size, leaf_bits, mid_bits, mid_index, mids, leaves)
    return best


def array_text(ctype, name, values, per_line=20):
    lines = []
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[start:start + per_line]) + ",")
    return "const %s %s[%d] = {\n%s\n};\n" % (ctype, name, len(values), "\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "src", "model", "unicode_tables.cpp"))
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--ucd-version", action="store_true",
                       help="print the Unicode version of the database and stop")
    which.add_argument("--table-version", action="store_true",
                       help="print the Unicode version the tables in --out name and stop")
    args = parser.parse_args()

    if args.table_version:
        version = table_version(args.out)
        if version is None:
            sys.exit("gen_unicode_tables: %s names no Unicode version" % args.out)
        print(version)
        return

    files = {n: os.path.join(args.ucd, n) for n in
             ("UnicodeData.txt", "SpecialCasing.txt", "PropList.txt", "DerivedCoreProperties.txt")}
    version = database_version(files)
    if args.ucd_version:
        print(version)
        return

    category, lower = read_unicode_data(files["UnicodeData.txt"])
    lower.update(read_special_lower(files["SpecialCasing.txt"]))
    white_space = read_property(files["PropList.txt"], "White_Space")
    extend = read_property(files["DerivedCoreProperties.txt"], "Grapheme_Extend")

    # A record: category, flags (1 White_Space, 2 Grapheme_Extend), lower-case
    # delta, index of a multi-character lower-case mapping (0: none).
    sequences = [()]
    records, record_of, record_index = [], {}, []
    for cp in range(MAX_CODE_POINT + 1):
        mapping = lower.get(cp, (cp,))
        delta, sequence = 0, 0
        if len(mapping) == 1:
            delta = mapping[0] - cp
        else:
            if mapping not in sequences:
                sequences.append(mapping)
            sequence = sequences.index(mapping)
        flags = (1 if cp in white_space else 0) | (2 if cp in extend else 0)
        record = (category[cp], flags, delta, sequence)
        if record not in record_of:
            record_of[record] = len(records)
            records.append(record)
        record_index.append(record_of[record])
    if max(len(s) for s in sequences) > 3:
        sys.exit("gen_unicode_tables: a lower-case mapping longer than three code points")

    size, leaf_bits, mid_bits, top, mids, leaves = best_layout(record_index)
    record_bytes = 8 * len(records) + 12 * len(sequences)
    top_type, mid_type, leaf_type = int_type(top)[0], int_type(mids)[0], int_type(leaves)[0]

    out = []
    out.append(("""// Generated by scripts/gen_unicode_tables.py from the Unicode Character
""" + TABLE_VERSION_LINE + """(UnicodeData.txt, SpecialCasing.txt, PropList.txt,
// DerivedCoreProperties.txt). Do not edit; run the script again instead.
//
// %d distinct records; a three-stage table of %d bytes maps each code point
// to its record (leaf blocks of %d, middle blocks of %d), %d bytes of records.
#include "model/unicode_data.h"

#include <cstdint>

namespace qel {

namespace {

constexpr unsigned k_leaf_bits = %d;
constexpr unsigned k_mid_bits = %d;

// A code point's data. The lower-case mapping is the code point plus
// `lower_delta`, or, when `sequence` is not 0, the code points of
// k_lower_sequences[sequence] (their count first).
struct Record {
    GeneralCategory category;
    std::uint8_t flags;
    std::uint8_t sequence;
    std::int32_t lower_delta;
};

constexpr std::uint8_t k_white_space = 1;
constexpr std::uint8_t k_grapheme_extend = 2;

// clang-format off
""") % (version, len(records), size, 1 << leaf_bits, 1 << mid_bits, record_bytes,
       leaf_bits, mid_bits))
    out.append(array_text(top_type, "k_top", top))
    out.append("\n")
    out.append(array_text(mid_type, "k_mid", mids))
    out.append("\n")
    out.append(array_text(leaf_type, "k_leaf", leaves))
    out.append("\nconst Record k_records[%d] = {\n" % len(records))
    for gc, flags, delta, sequence in records:
        out.append("    {GeneralCategory::%s, %d, %d, %d},\n" % (gc_enumerator(gc), flags, sequence, delta))
    out.append("};\n\n")
    out.append("const char32_t k_lower_sequences[%d][4] = {\n" % len(sequences))
    for s in sequences:
        padded = list(s) + [0] * (4 - len(s))
        out.append("    {%d, %s},\n" % (len(s), ", ".join("0x%X" % c for c in padded[:3])))
    out.append("};\n// clang-format on\n\n")
    out.append("""const Record& record(char32_t c) {
    if (c > 0x10FFFF) c = 0x10FFFF;  // a noncharacter: unassigned, no case
    const unsigned mid = k_top[c >> (k_leaf_bits + k_mid_bits)];
    const unsigned leaf =
        k_mid[(mid << k_mid_bits) | ((c >> k_leaf_bits) & ((1u << k_mid_bits) - 1))];
    return k_records[k_leaf[(leaf << k_leaf_bits) | (c & ((1u << k_leaf_bits) - 1))]];
}

}  // namespace

GeneralCategory general_category(char32_t c) { return record(c).category; }

bool is_white_space(char32_t c) { return (record(c).flags & k_white_space) != 0; }

bool is_grapheme_extend(char32_t c) { return (record(c).flags & k_grapheme_extend) != 0; }

std::size_t lower_mapping(char32_t c, LowerMapping& out) {
    const Record& r = record(c);
    if (r.sequence == 0) {
        out[0] = static_cast<char32_t>(static_cast<std::int32_t>(c) + r.lower_delta);
        return 1;
    }
    const char32_t* s = k_lower_sequences[r.sequence];
    for (char32_t i = 0; i < s[0]; ++i) out[i] = s[i + 1];
    return s[0];
}

}  // namespace qel
""")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("".join(out))
    print("gen_unicode_tables: Unicode %s, %d records, %d sequences, table %d bytes + records %d bytes"
          % (version, len(records), len(sequences) - 1, size, record_bytes))


def gc_enumerator(gc):
    return GC_NAMES[gc]


GC_NAMES = {
    "Lu": "UppercaseLetter", "Ll": "LowercaseLetter", "Lt": "TitlecaseLetter",
    "Lm": "ModifierLetter", "Lo": "OtherLetter", "Mn": "NonspacingMark", "Mc": "SpacingMark",
    "Me": "EnclosingMark", "Nd": "DecimalNumber", "Nl": "LetterNumber", "No": "OtherNumber",
    "Pc": "ConnectorPunctuation", "Pd": "DashPunctuation", "Ps": "OpenPunctuation",
    "Pe": "ClosePunctuation", "Pi": "InitialPunctuation", "Pf": "FinalPunctuation",
    "Po": "OtherPunctuation", "Sm": "MathSymbol", "Sc": "CurrencySymbol", "Sk": "ModifierSymbol",
    "So": "OtherSymbol", "Zs": "SpaceSeparator", "Zl": "LineSeparator",
    "Zp": "ParagraphSeparator", "Cc": "Control", "Cf": "Format", "Cs": "Surrogate",
    "Co": "PrivateUse", "Cn": "Unassigned",
}

if __name__ == "__main__":
    main()
