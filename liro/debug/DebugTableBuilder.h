// Builds one job entry's debug tables at compile time, from a description of its methods, into one
// run of bytes. The counts, first-statement indices and offsets in the tables are all derived here
// from that one description, so they cannot disagree with each other or with the query's answers.
//
// The tables follow one another with no alignment and no gaps; every word is little-endian and
// is read unaligned. Nothing here runs at load time: the descriptions, which hold pointers, exist
// only while the compiler evaluates them, and what lands in the library is bytes and offsets.
#pragma once

#include <stdint.h>

#include "debug/DebugMethodHash.h"

namespace liro::debug {

inline constexpr uint32_t kMethodCount = 17;
inline constexpr uint32_t kDocumentCount = 4;

// One statement: its offset in the method's bytecode and the span it covers in its document.
struct StatementRow {
    uint32_t Offset;
    uint32_t StartLine;
    uint32_t StartColumn;
    uint32_t EndLine;
    uint32_t EndColumn;
};

// A method as the tables list it. The hash is the MD5 of the name, so a method listed by two
// entries, described once and referred to twice, has the same hash and rows in both.
struct DebugMethod {
    const char* Name;
    uint32_t Document;
    const StatementRow* Rows;
    uint32_t RowCount;
};

template <uint32_t RowCount>
constexpr DebugMethod Method(const char* name, uint32_t document, const StatementRow (&rows)[RowCount]) {
    return DebugMethod{name, document, rows, RowCount};
}

struct DebugEntry {
    const char* Id;  // 32 lowercase hexadecimal digits: the entry's exported name
    const char* Paths[kDocumentCount];
    DebugMethod Methods[kMethodCount];
};

// The tables, numbered as the entry query hands them out: kind 3 + table.
enum class DebugTable : uint32_t {
    MethodDocuments,
    MethodTable,
    DocumentTable,
    PathBlock,
    StatementTable,
    Id,
    MethodHashes,
    AllOnes,
    Zero,
};
inline constexpr uint32_t kTableCount = 9;

inline constexpr uint32_t kMethodRowSize = 16;     // count, first statement, 1, own index
inline constexpr uint32_t kStatementRowSize = 24;  // offset, four positions, 0

constexpr uint32_t TextLength(const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

constexpr uint32_t StatementCount(const DebugEntry& entry) {
    uint32_t count = 0;
    for (const DebugMethod& method : entry.Methods) count += method.RowCount;
    return count;
}

constexpr uint32_t PathBlockSize(const DebugEntry& entry) {
    uint32_t size = 0;
    for (const char* path : entry.Paths) size += TextLength(path) + 1;
    return size;
}

constexpr uint32_t TableSize(const DebugEntry& entry, DebugTable table) {
    switch (table) {
        case DebugTable::MethodDocuments: return 4 * kMethodCount;
        case DebugTable::MethodTable: return kMethodRowSize * kMethodCount;
        case DebugTable::DocumentTable: return 4 * kDocumentCount;
        case DebugTable::PathBlock: return PathBlockSize(entry);
        case DebugTable::StatementTable: return kStatementRowSize * StatementCount(entry);
        case DebugTable::Id: return 16;
        case DebugTable::MethodHashes: return 16 * kMethodCount;
        case DebugTable::AllOnes: return 16;
        case DebugTable::Zero: return 4;
    }
    return 0;
}

// Where each table begins, counted from the entry's first byte, and the entry's whole size.
struct DebugLayout {
    uint32_t Offset[kTableCount];
    uint32_t Size;

    constexpr uint32_t At(DebugTable table) const { return Offset[static_cast<uint32_t>(table)]; }
};

constexpr DebugLayout Pack(const DebugEntry& entry, const DebugTable (&order)[kTableCount]) {
    DebugLayout layout{};
    uint32_t offset = 0;
    for (DebugTable table : order) {
        layout.Offset[static_cast<uint32_t>(table)] = offset;
        offset += TableSize(entry, table);
    }
    layout.Size = offset;
    return layout;
}

// Readers of these tables read every word unaligned, and the decoder entry's document and
// statement tables begin at odd addresses so that they must. Only the path block can have an
// odd size (every other table is made of whole words), so the two tables begin odd either behind
// an odd path block in an entry that begins at an even address, or ahead of everything in an
// entry that itself begins at an odd address. PlaceTables takes whichever order the sizes allow;
// `start` is the entry's distance from an even address.
inline constexpr DebugTable kPathsAhead[kTableCount] = {
    DebugTable::Id,        DebugTable::MethodTable,   DebugTable::MethodDocuments,
    DebugTable::MethodHashes, DebugTable::PathBlock,  DebugTable::DocumentTable,
    DebugTable::StatementTable, DebugTable::AllOnes,  DebugTable::Zero,
};
inline constexpr DebugTable kPathsBehind[kTableCount] = {
    DebugTable::DocumentTable, DebugTable::StatementTable, DebugTable::Id,
    DebugTable::MethodTable,   DebugTable::MethodDocuments, DebugTable::MethodHashes,
    DebugTable::PathBlock,     DebugTable::AllOnes,        DebugTable::Zero,
};

constexpr bool BeginsAtOddAddress(uint32_t start, const DebugLayout& layout, DebugTable table) {
    return (start + layout.At(table)) % 2 == 1;
}

constexpr bool WordTablesBeginOdd(uint32_t start, const DebugLayout& layout) {
    return BeginsAtOddAddress(start, layout, DebugTable::DocumentTable) &&
           BeginsAtOddAddress(start, layout, DebugTable::StatementTable);
}

constexpr DebugLayout PlaceTables(const DebugEntry& entry, uint32_t start) {
    const DebugLayout behind = Pack(entry, kPathsBehind);
    return WordTablesBeginOdd(start, behind) ? behind : Pack(entry, kPathsAhead);
}

constexpr bool IsLowercaseHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr bool SameText(const char* a, const char* b) {
    uint32_t i = 0;
    while (a[i] != '\0' && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// What the builder relies on: a well-formed id, non-empty paths, the frame in document 0 and
// every other method in documents 1 to 3, distinct method names, and rows in bytecode order
// starting at offset 0, each spanning a non-empty stretch of its document.
constexpr bool IsWellFormed(const DebugEntry& entry) {
    if (TextLength(entry.Id) != 32) return false;
    for (uint32_t i = 0; i < 32; ++i)
        if (!IsLowercaseHex(entry.Id[i])) return false;
    for (const char* path : entry.Paths)
        if (TextLength(path) == 0) return false;
    for (uint32_t k = 0; k < kMethodCount; ++k) {
        const DebugMethod& method = entry.Methods[k];
        if ((k == 0) != (method.Document == 0) || method.Document >= kDocumentCount) return false;
        if (method.RowCount == 0 || method.Rows[0].Offset != 0) return false;
        for (uint32_t r = 0; r < method.RowCount; ++r) {
            const StatementRow& row = method.Rows[r];
            if (r > 0 && row.Offset <= method.Rows[r - 1].Offset) return false;
            if (row.StartLine == 0 || row.StartLine > row.EndLine) return false;
            if (row.StartLine == row.EndLine && row.StartColumn >= row.EndColumn) return false;
        }
        for (uint32_t j = 0; j < k; ++j)
            if (SameText(entry.Methods[j].Name, method.Name)) return false;
    }
    return true;
}

template <uint32_t Size>
struct EntryImage {
    uint8_t Bytes[Size];
};

template <uint32_t Size>
constexpr void PutWord(EntryImage<Size>& image, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) image.Bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Size must be layout.Size (the caller takes both from PlaceTables).
template <uint32_t Size>
constexpr EntryImage<Size> BuildEntryImage(const DebugEntry& entry, const DebugLayout& layout) {
    EntryImage<Size> image{};

    for (uint32_t i = 0; i < 16; ++i) image.Bytes[layout.At(DebugTable::Id) + i] = HexByte(entry.Id, i);

    uint32_t firstStatement = 0;
    for (uint32_t k = 0; k < kMethodCount; ++k) {
        const DebugMethod& method = entry.Methods[k];
        const uint32_t row = layout.At(DebugTable::MethodTable) + kMethodRowSize * k;
        PutWord(image, row, method.RowCount);
        PutWord(image, row + 4, firstStatement);
        PutWord(image, row + 8, 1);
        PutWord(image, row + 12, k);
        PutWord(image, layout.At(DebugTable::MethodDocuments) + 4 * k, method.Document);
        const MethodHash hash = Md5(method.Name);
        for (uint32_t i = 0; i < 16; ++i) image.Bytes[layout.At(DebugTable::MethodHashes) + 16 * k + i] = hash.Bytes[i];
        for (uint32_t r = 0; r < method.RowCount; ++r) {
            const StatementRow& statement = method.Rows[r];
            const uint32_t at = layout.At(DebugTable::StatementTable) + kStatementRowSize * (firstStatement + r);
            PutWord(image, at, statement.Offset);
            PutWord(image, at + 4, statement.StartLine);
            PutWord(image, at + 8, statement.StartColumn);
            PutWord(image, at + 12, statement.EndLine);
            PutWord(image, at + 16, statement.EndColumn);
            PutWord(image, at + 20, 0);
        }
        firstStatement += method.RowCount;
    }

    uint32_t pathOffset = 0;
    for (uint32_t d = 0; d < kDocumentCount; ++d) {
        PutWord(image, layout.At(DebugTable::DocumentTable) + 4 * d, pathOffset);
        const char* path = entry.Paths[d];
        const uint32_t length = TextLength(path);
        for (uint32_t i = 0; i <= length; ++i)
            image.Bytes[layout.At(DebugTable::PathBlock) + pathOffset + i] = static_cast<uint8_t>(path[i]);
        pathOffset += length + 1;
    }

    for (uint32_t i = 0; i < 16; ++i) image.Bytes[layout.At(DebugTable::AllOnes) + i] = 0xFF;
    PutWord(image, layout.At(DebugTable::Zero), 0);
    return image;
}

}  // namespace liro::debug
