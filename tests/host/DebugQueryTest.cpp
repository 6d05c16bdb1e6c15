// The debug queries through the built library: the module query's answers and its forwarding to
// the entries, the entry queries' counts and table addresses, and the tables as a host reads
// them, every word unaligned. The last test asks a separately loaded, never bound copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "TestLibrary.h"

namespace liro::test {
namespace {

// These two counts size the loops and the tables below, so a wrong value would make EntryTables
// read past a table. CountsThenTableAddressesThenZero checks the library's answers against the
// plain numbers.
constexpr uint32_t kMethodCount = 17;
constexpr uint32_t kDocumentCount = 4;

// The query kinds of the entry tables.
enum Kind : uint32_t {
    // Kinds 0 to 2 answer with a count, kinds 3 to 11 with the address of a table, and larger ones
    // with 0. The loops over kinds rely on this order and on there being no gaps in it.
    kMethods = 0,
    kDocuments = 1,
    kStatements = 2,
    kMethodDocuments = 3,
    kMethodTable = 4,
    kDocumentTable = 5,
    kPathBlock = 6,
    kStatementTable = 7,
    kId = 8,
    kMethodHashes = 9,
    kAllOnes = 10,
    kZero = 11,
};

// What the tests expect of one entry. The id completes the name of the entry's exported query and
// is also spelled by the bytes of its id table.
struct EntryCase {
    const char* id;
    int32_t number;  // in the module query
    int64_t statementCount;
    std::array<const char*, kDocumentCount> documents;  // below the source root, without extension
};

const EntryCase kEntries[] = {
    {LIRO_ALPHA_MASK_JOB_ID, 1, 77,
     {"Runtime/Jobs/Managed/IJob", "Runtime/Export/NativeArray/NativeArray",
      "Runtime/Export/Jobs/AtomicSafetyHandle.bindings", "Runtime/Export/Unsafe/UnsafeUtilityPatched"}},
    {LIRO_DECODER_JOB_ID, 2, 86,
     {"Runtime/Jobs/Managed/IJobParallelFor", "Runtime/Export/NativeArray/NativeArray",
      "Runtime/Export/Jobs/AtomicSafetyHandle.bindings", "Runtime/Export/Unsafe/UnsafeUtilityPatched"}},
};
const EntryCase& kAlphaMaskEntry = kEntries[0];
const EntryCase& kDecoderEntry = kEntries[1];

using StatementRow = std::array<uint32_t, 6>;
using Hash = std::array<uint8_t, 16>;

// The queries return addresses as signed 64-bit integers; this turns one back into a pointer into
// the loaded library, valid only while that library stays loaded.
const uint8_t* Bytes(int64_t address) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)); }

// Reads word `index`, counted in words and not bytes, from the start of a table. The copy through
// memcpy is needed because some tables begin at odd addresses, where reading through a uint32_t
// pointer would be undefined.
uint32_t WordAt(int64_t address, uint32_t index) {
    uint32_t value;
    std::memcpy(&value, Bytes(address) + 4 * index, sizeof value);
    return value;
}

// Looks the entry's own query up by its exported name, the common prefix followed by the id. The
// library is a parameter so that the same entry can be asked in a second loaded copy.
LiroEntryDebugQueryFn EntryQuery(const host::Library& library, const EntryCase& entry) {
    const std::string name = std::string(LIRO_EXPORT_DEBUG_QUERY_ENTRY("")) + entry.id;
    return reinterpret_cast<LiroEntryDebugQueryFn>(library.Symbol(name.c_str()));
}

// One method gathered from three parallel tables: the first four fields are its row in the method
// table, `document` is its word in the method-document table, and `hash` is its 16 bytes in the
// hash table. Index k means the same method in all three.
struct Method {
    uint32_t statementCount, firstStatement, one, ownIndex, document;
    Hash hash;
};

// One entry's tables, read through its query as a host reads them.
struct EntryTables {
    explicit EntryTables(LiroEntryDebugQueryFn entryQuery) : query(entryQuery) {
        // Everything is copied out here, so tests compare plain values and only `query` still
        // leads back to the library. A method row has four words, so method 2's first statement is
        // word 4 * 2 + 1 = 9.
        const int64_t table = query(kMethodTable);
        for (uint32_t k = 0; k < kMethodCount; ++k) {
            Method method{WordAt(table, 4 * k), WordAt(table, 4 * k + 1), WordAt(table, 4 * k + 2),
                          WordAt(table, 4 * k + 3), WordAt(query(kMethodDocuments), k), {}};
            std::memcpy(method.hash.data(), Bytes(query(kMethodHashes)) + 16 * k, 16);
            methods.push_back(method);
        }
        // A statement row has six words, so row s begins at word 6 * s.
        for (int64_t s = 0; s < query(kStatements); ++s) {
            StatementRow row;
            for (uint32_t w = 0; w < 6; ++w) row[w] = WordAt(query(kStatementTable), 6 * static_cast<uint32_t>(s) + w);
            statements.push_back(row);
        }
        // The document table holds offsets into the path block, not addresses. Each path is read
        // up to its terminating zero byte.
        for (uint32_t d = 0; d < kDocumentCount; ++d) {
            pathOffsets.push_back(WordAt(query(kDocumentTable), d));
            paths.emplace_back(reinterpret_cast<const char*>(Bytes(query(kPathBlock)) + pathOffsets.back()));
        }
    }

    // The statement rows of method k. A range that runs past the table gives an empty list instead
    // of iterators beyond the end, so a bad method row shows up as a failed comparison. An index
    // that is not a method's throws from at().
    std::vector<StatementRow> RowsOf(uint32_t k) const {
        const Method& method = methods.at(k);
        if (method.firstStatement + method.statementCount > statements.size()) return {};
        return {statements.begin() + method.firstStatement,
                statements.begin() + method.firstStatement + method.statementCount};
    }

    // Bytes of each table, by kind.
    std::map<uint32_t, uint32_t> TableSizes() const {
        // No query gives the size of the path block, so it is added up from the paths, each with
        // its terminating zero. This holds only if the paths lie one after another, which the
        // document path test checks through their offsets.
        uint32_t pathBlock = 0;
        for (const std::string& path : paths) pathBlock += static_cast<uint32_t>(path.size()) + 1;
        // Kinds 0 to 2 are left out because they return counts. With 17 methods the method table
        // takes 16 * 17 = 272 bytes, and the alpha-mask entry's 77 statements take 24 * 77 = 1848.
        return {{kMethodDocuments, 4 * kMethodCount},
                {kMethodTable, 16 * kMethodCount},
                {kDocumentTable, 4 * kDocumentCount},
                {kPathBlock, pathBlock},
                {kStatementTable, 24 * static_cast<uint32_t>(statements.size())},
                {kId, 16},
                {kMethodHashes, 16 * kMethodCount},
                {kAllOnes, 16},
                {kZero, 4}};
    }

    LiroEntryDebugQueryFn query;
    std::vector<Method> methods;
    std::vector<StatementRow> statements;
    std::vector<uint32_t> pathOffsets;
    std::vector<std::string> paths;
};

EntryTables Tables(const EntryCase& entry) { return EntryTables(EntryQuery(TestLibrary(), entry)); }

TEST(ModuleDebugQuery, AnswersByKindAndArgument) {
    struct Case {
        int32_t kind, arg;
        int64_t expected;
    };
    // Kind 0 is answered by the module query itself, kinds 1 and 2 go to the entries, and the
    // other kinds tried give 0 whatever the argument. So {1, 2} asks entry 1 for its statement
    // count, 77, and {2, 1} asks entry 2 for its document count, 4.
    const Case cases[] = {
        {0, 0, 131072}, {0, 1, 2},  {0, 2, 0},       {0, -1, 0},      {0, INT_MIN, 0}, {3, 0, 0},
        {3, 1, 0},      {3, 2, 0},  {-1, 0, 0},      {-1, 1, 0},      {INT_MAX, 0, 0}, {INT_MIN, 2, 0},
        {1, 2, 77},     {2, 2, 86}, {1, 0, 17},      {2, 1, 4},       {1, 12, 0},      {1, -1, 0},
        {2, 12, 0},     {2, -1, 0}, {1, INT_MIN, 0}, {2, INT_MAX, 0},
    };
    const LiroDebugQueryFn query = TestLibrary().DebugQuery();
    for (const Case& c : cases) EXPECT_EQ(query(c.kind, c.arg), c.expected) << "kind " << c.kind << ", arg " << c.arg;
}

TEST(ModuleDebugQuery, ForwardsItsArgumentAsTheEntryKind) {
    const LiroDebugQueryFn query = TestLibrary().DebugQuery();
    for (const EntryCase& entry : kEntries) {
        const LiroEntryDebugQueryFn entryQuery = EntryQuery(TestLibrary(), entry);
        ASSERT_NE(entryQuery, nullptr) << entry.id;
        // The module query takes a signed argument and the entry query an unsigned kind.
        // 0xFFFFFFFF travels as -1 and must arrive with the same bits. Addresses can be compared
        // directly because both queries belong to the same loaded library.
        for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 0x80000000u, 0xFFFFFFFFu})
            EXPECT_EQ(query(entry.number, static_cast<int32_t>(kind)), entryQuery(kind))
                << entry.id << " kind " << kind;
    }
}

TEST(EntryDebugQuery, CountsThenTableAddressesThenZero) {
    for (const EntryCase& entry : kEntries) {
        const LiroEntryDebugQueryFn query = EntryQuery(TestLibrary(), entry);
        EXPECT_EQ(query(kMethods), 17) << entry.id;
        EXPECT_EQ(query(kDocuments), 4) << entry.id;
        EXPECT_EQ(query(kStatements), entry.statementCount) << entry.id;
        for (uint32_t kind = kMethodDocuments; kind <= kZero; ++kind)
            EXPECT_NE(query(kind), 0) << entry.id << " kind " << kind;
        // Kinds are unsigned: the largest values are past the tables, not negative.
        for (uint32_t kind : {12u, 13u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            EXPECT_EQ(query(kind), 0) << entry.id << " kind " << kind;
    }
}

TEST(EntryDebugTables, FollowOneAnotherWithNoGap) {
    for (const EntryCase& entry : kEntries) {
        const EntryTables tables = Tables(entry);
        std::vector<std::pair<int64_t, uint32_t>> spans;  // (address, size)
        for (const auto& [kind, size] : tables.TableSizes()) spans.emplace_back(tables.query(kind), size);
        // Sorting by address keeps the test independent of the order in which the tables are laid
        // out. Each table must then start exactly where the one before it ends, so an overlap
        // fails just as a gap does.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_EQ(spans[i].first, spans[i - 1].first + spans[i - 1].second) << entry.id << " table " << i;
    }
}

TEST(EntryDebugTables, DecoderDocumentAndStatementTablesBeginAtOddAddresses) {
    const LiroEntryDebugQueryFn query = EntryQuery(TestLibrary(), kDecoderEntry);
    // A host therefore cannot read these tables with aligned loads. Rows are multiples of four
    // bytes, so an odd start makes every word in the table unaligned.
    EXPECT_EQ(query(kDocumentTable) % 2, 1);
    EXPECT_EQ(query(kStatementTable) % 2, 1);
}

TEST(EntryDebugTables, IdSpellsTheExportedName) {
    for (const EntryCase& entry : kEntries) {
        const uint8_t* id = Bytes(EntryQuery(TestLibrary(), entry)(kId));
        std::string hex;
        // Each byte becomes two lower-case digits, leading zero included, in table order; 16 bytes
        // give the 32 characters of the id. The third char of the buffer is for snprintf's
        // terminating zero.
        for (int i = 0; i < 16; ++i) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", id[i]);
            hex += digits;
        }
        EXPECT_EQ(hex, entry.id);
    }
}

TEST(EntryDebugTables, ConstantsAreSixteenOnesAndAZeroWord) {
    for (const EntryCase& entry : kEntries) {
        const LiroEntryDebugQueryFn query = EntryQuery(TestLibrary(), entry);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(Bytes(query(kAllOnes))[i], 0xFF) << entry.id << " byte " << i;
        EXPECT_EQ(WordAt(query(kZero), 0), 0u) << entry.id;
    }
}

TEST(EntryDebugTables, MethodStatementsAreConsecutiveAndAddUp) {
    for (const EntryCase& entry : kEntries) {
        const EntryTables tables = Tables(entry);
        // The row at which the next method has to begin. The alpha-mask frame has 3 rows, so its
        // method 1 must start at row 3; in the decoder, whose frame has 13, method 1 starts at row
        // 13. After the last method it must equal the entry's statement count, so no row is left
        // without a method.
        uint32_t next = 0;
        for (uint32_t k = 0; k < kMethodCount; ++k) {
            const Method& method = tables.methods[k];
            EXPECT_GT(method.statementCount, 0u) << entry.id << " method " << k;
            EXPECT_EQ(method.firstStatement, next) << entry.id << " method " << k;
            EXPECT_EQ(method.one, 1u) << entry.id << " method " << k;
            EXPECT_EQ(method.ownIndex, k) << entry.id << " method " << k;
            next = method.firstStatement + method.statementCount;
        }
        EXPECT_EQ(next, entry.statementCount) << entry.id;
    }
}

TEST(EntryDebugTables, FrameIsInDocument0AndTheOtherMethodsInDocuments1To3) {
    for (const EntryCase& entry : kEntries) {
        const EntryTables tables = Tables(entry);
        EXPECT_EQ(tables.methods[0].document, 0u) << entry.id;
        // The range checks alone would pass if every method named document 1; the set makes sure
        // that each of the three is in use.
        std::set<uint32_t> used;
        for (uint32_t k = 1; k < kMethodCount; ++k) {
            EXPECT_GE(tables.methods[k].document, 1u) << entry.id << " method " << k;
            EXPECT_LE(tables.methods[k].document, 3u) << entry.id << " method " << k;
            used.insert(tables.methods[k].document);
        }
        EXPECT_EQ(used, (std::set<uint32_t>{1, 2, 3})) << entry.id << ": every library document has a method";
    }
}

TEST(EntryDebugTables, AlphaMaskFrameRows) {
    const std::vector<StatementRow> expected = {
        {0, 60, 13, 60, 14, 0},
        {1, 61, 17, 61, 32, 0},
        {14, 62, 13, 62, 14, 0},
    };
    // Pins the first method's rows word for word. Word 0 is the position in the bytecode, words 1
    // and 3 are the first and last source line, and word 5 is zero.
    EXPECT_EQ(Tables(kAlphaMaskEntry).RowsOf(0), expected);
}

TEST(EntryDebugTables, DecoderFrameHasThirteenRowsBetweenLines33And49) {
    const std::vector<StatementRow> rows = Tables(kDecoderEntry).RowsOf(0);
    // Stops here on a wrong count, which also covers the empty list RowsOf gives for a bad range;
    // with no rows the minimum and maximum below would keep their starting values.
    ASSERT_EQ(rows.size(), 13u);
    uint32_t first = UINT32_MAX, last = 0;
    for (const StatementRow& row : rows) {
        first = std::min(first, row[1]);
        last = std::max(last, row[3]);
    }
    EXPECT_EQ(first, 33u);
    EXPECT_EQ(last, 49u);
}

TEST(EntryDebugTables, StatementRowsRunInBytecodeOrderAndEndInZero) {
    for (const EntryCase& entry : kEntries) {
        const EntryTables tables = Tables(entry);
        for (uint32_t k = 0; k < kMethodCount; ++k) {
            const std::vector<StatementRow> rows = tables.RowsOf(k);
            ASSERT_FALSE(rows.empty()) << entry.id << " method " << k;
            // Positions count from the start of each method, not of the entry, so every method
            // begins again at 0. After that they must rise strictly, which rules out two rows for
            // one position.
            EXPECT_EQ(rows[0][0], 0u) << entry.id << " method " << k;
            for (size_t r = 0; r < rows.size(); ++r) {
                if (r > 0) {
                    EXPECT_GT(rows[r][0], rows[r - 1][0]) << entry.id << " method " << k << " row " << r;
                }
                EXPECT_LE(rows[r][1], rows[r][3]) << entry.id << " method " << k << " row " << r;
                EXPECT_EQ(rows[r][5], 0u) << entry.id << " method " << k << " row " << r;
            }
        }
    }
}

// The paths name the sources below the fixed root the build chose (LIRO_DEBUG_SOURCE_ROOT), never
// the build's own folder, so that two builds of one commit give the same file; below that root
// they are the project's real files.
TEST(EntryDebugTables, DocumentPathsNameTheLibrarySourcesUnderOneRoot) {
    const std::string libraryRoot = std::string(LIRO_DEBUG_SOURCE_ROOT) + "/liro";
    std::set<std::string> roots;
    for (const EntryCase& entry : kEntries) {
        const EntryTables tables = Tables(entry);
        // Expected offset of the next path: the first is 0, and each later one follows the
        // previous path and its terminating zero.
        uint32_t offset = 0;
        for (uint32_t d = 0; d < kDocumentCount; ++d) {
            const std::string& path = tables.paths[d];
            EXPECT_EQ(tables.pathOffsets[d], offset) << entry.id << " document " << d;
            offset += static_cast<uint32_t>(path.size()) + 1;
            const std::string name = std::string("/") + entry.documents[d];
            // The last occurrence is taken, in case the root itself contains the same text. The
            // assertion after it has to stop the test, because the substr calls below need a real
            // position.
            const size_t at = path.rfind(name);
            ASSERT_NE(at, std::string::npos) << path;
            const std::string extension = path.substr(at + name.size());
            EXPECT_TRUE(extension == ".h" || extension == ".cpp") << path;
            EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
            EXPECT_EQ(path.substr(0, at), libraryRoot) << path;
            // The path in the table lies below a root that need not exist on this machine, so only
            // the part after the root is looked up, in the project's own folder.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::string(LIRO_PROJECT_SOURCE_DIR) + "/liro" + path.substr(at)))
                << path;
            roots.insert(path.substr(0, at));
        }
    }
    EXPECT_EQ(roots.size(), 1u);
}

TEST(EntryDebugTables, SharedMethodsHaveTheSameHashAndRowsInBothEntries) {
    const EntryTables alphaMask = Tables(kAlphaMaskEntry);
    const EntryTables decoder = Tables(kDecoderEntry);
    std::map<Hash, uint32_t> decoderMethods;
    // Methods are matched by hash because a shared one may have a different index in each entry.
    // Equal hashes inside one entry would overwrite each other in this map, which is why both
    // sizes are checked before the lookup.
    for (uint32_t k = 0; k < kMethodCount; ++k) decoderMethods[decoder.methods[k].hash] = k;
    std::set<Hash> alphaMaskHashes;
    for (const Method& method : alphaMask.methods) alphaMaskHashes.insert(method.hash);
    EXPECT_EQ(alphaMaskHashes.size(), kMethodCount) << "hashes repeat in the alpha-mask entry";
    EXPECT_EQ(decoderMethods.size(), kMethodCount) << "hashes repeat in the decoder entry";

    int shared = 0;
    for (uint32_t k = 0; k < kMethodCount; ++k) {
        const auto found = decoderMethods.find(alphaMask.methods[k].hash);
        if (found == decoderMethods.end()) continue;
        ++shared;
        EXPECT_NE(k, 0u) << "the two frames are different methods";
        EXPECT_EQ(alphaMask.methods[k].document, decoder.methods[found->second].document) << "method " << k;
        // The rows are compared, not their place in the statement table: firstStatement may differ
        // between the entries.
        EXPECT_EQ(alphaMask.RowsOf(k), decoder.RowsOf(found->second)) << "method " << k;
    }
    // Without this the test would also pass if no hash matched and nothing had been compared.
    EXPECT_GT(shared, 0);
}

// A copy of the library under another name is loaded apart from the process's bound one, so its
// slots are still zero when it is asked.
TEST(DebugQuery, AnswersBeforeBinding) {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // copy; a file left behind under the same name is overwritten.
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("liro-debug-query-" + std::to_string(getpid()) + ".so");
    std::filesystem::copy_file(host::Library::DefaultPath(), copy, std::filesystem::copy_options::overwrite_existing);
    // Deletes the copy even when a failed ASSERT returns early. It is declared outside the inner
    // block, so the library object in there is destroyed before the file is removed.
    struct RemoveOnExit {
        std::filesystem::path path;
        ~RemoveOnExit() { std::filesystem::remove(path); }
    } removeCopy{copy};
    {
        const host::Library unbound(copy.string());
        for (const char* slot :
             {LIRO_SLOT_NAME(LIRO_SERVICE_ABORT), LIRO_SLOT_NAME(LIRO_SERVICE_CHECK_READ),
              LIRO_SLOT_NAME(LIRO_SERVICE_CHECK_WRITE), LIRO_SLOT_NAME(LIRO_SERVICE_WORK_STEALING_RANGE),
              LIRO_SLOT_NAME(LIRO_SERVICE_PATCH_RANGES)}) {
            // A slot's symbol is the address of the slot, and the slot holds the pointer to the
            // host's service. All five must still be null, or the answers below would not show
            // that the queries work without binding.
            void* const* address = static_cast<void* const*>(unbound.Symbol(slot));
            ASSERT_NE(address, nullptr) << slot;
            ASSERT_EQ(*address, nullptr) << slot;
        }
        EXPECT_EQ(unbound.DebugQuery()(0, 0), 131072);
        EXPECT_EQ(unbound.DebugQuery()(0, 1), 2);
        for (const EntryCase& entry : kEntries) {
            const LiroEntryDebugQueryFn unboundQuery = EntryQuery(unbound, entry);
            const LiroEntryDebugQueryFn boundQuery = EntryQuery(TestLibrary(), entry);
            EXPECT_EQ(unbound.DebugQuery()(entry.number, kStatements), entry.statementCount);
            // Counts must be equal as numbers, while the kinds after them are addresses and are
            // compared by content.
            for (uint32_t kind = kMethods; kind <= kStatements; ++kind) EXPECT_EQ(unboundQuery(kind), boundQuery(kind));
            // The copy's tables are its own and hold the same bytes.
            for (const auto& [kind, size] : EntryTables(boundQuery).TableSizes()) {
                // Different addresses show that the second copy really was loaded apart. The bytes
                // can still match because paths are referred to by offset, not by address. The
                // sizes come from the bound library's tables, so its paths and statement count
                // decide how much is compared.
                ASSERT_NE(unboundQuery(kind), boundQuery(kind)) << entry.id << " kind " << kind;
                EXPECT_EQ(std::memcmp(Bytes(unboundQuery(kind)), Bytes(boundQuery(kind)), size), 0)
                    << entry.id << " kind " << kind;
            }
        }
    }
}

}  // namespace
}  // namespace liro::test
