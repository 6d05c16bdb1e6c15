// Binding libliro.so to the host's services: which names the binding functions look up, in which
// order, and that every slot ends up holding exactly what the resolver returned.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestLibrary.h"

namespace liro::test {
namespace {

const char* const kAbort = LIRO_SERVICE_ABORT;
const char* const kRead = LIRO_SERVICE_CHECK_READ;
const char* const kWrite = LIRO_SERVICE_CHECK_WRITE;
const char* const kRange = LIRO_SERVICE_WORK_STEALING_RANGE;
const char* const kPatch = LIRO_SERVICE_PATCH_RANGES;
const char* const kServices[] = {kAbort, kRead, kWrite, kRange, kPatch};

// The exported string constant that holds each lookup name.
const char* StringConstantOf(const std::string& lookupName) {
    if (lookupName == kAbort) return "vorsa.string.808e8e7f94567b9f878889686ba14eb1";
    if (lookupName == kRead) return "vorsa.string.5fdac9bc0f0e51b39b2048909ba1d96a";
    if (lookupName == kWrite) return "vorsa.string.24f86a5a39a44534313287dd4f71339b";
    if (lookupName == kRange) return "vorsa.string.bc77e56f72475bcb1ba0b4d16fff9cb4";
    return "vorsa.string.574c1030aa82959598669760294b70c3";
}

struct Lookup {
    const char* address;  // the name as the library passed it
    std::string name;
};

// A resolver that records every lookup and answers with a made-up address that no real
// function has: the high bits carry `tag`, the low bits the lookup's sequence number. Its
// results are only stored, never called.
std::vector<Lookup> lookups;
uint64_t answerTag = 0;

void* RecordingResolver(const char* lookupName) {
    lookups.push_back({lookupName, lookupName});
    return reinterpret_cast<void*>(answerTag | lookups.size());
}

void* AnswerOf(uint64_t tag, size_t lookupNumber) { return reinterpret_cast<void*>(tag | lookupNumber); }

void* NullResolver(const char* lookupName) {
    lookups.push_back({lookupName, lookupName});
    return nullptr;
}

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        lookups.clear();
        answerTag = 0xA5A5000000000000u;
    }
    // Every test leaves the library bound to the reference host again.
    void TearDown() override { TestLibrary().Bind(); }

    static void*& Slot(const char* lookupName) {
        const std::string name = std::string(lookupName) + "_Ptr";
        void* slot = TestLibrary().Symbol(name.c_str());
        EXPECT_NE(slot, nullptr) << name;
        return *static_cast<void**>(slot);
    }
    static LiroInitializeFn Externals(const char* id) {
        return reinterpret_cast<LiroInitializeFn>(
            TestLibrary().Symbol((std::string("vorsa.initialize.externals.") + id).c_str()));
    }
    static LiroInitializeStaticsFn Statics(const char* id) {
        return reinterpret_cast<LiroInitializeStaticsFn>(
            TestLibrary().Symbol((std::string("vorsa.initialize.statics.") + id).c_str()));
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const Lookup& lookup : lookups) names.push_back(lookup.name);
        return names;
    }
    // Puts a distinct marker in every slot, to see which ones a binding function overwrites.
    static void MarkSlots() {
        for (size_t i = 0; i < 5; ++i) Slot(kServices[i]) = AnswerOf(0x5EED000000000000u, i);
    }
};

TEST_F(Binding, SlotsAreZeroUntilBound) {
    // A second, unbound copy of the library: dlopen of another path gives it slots of its own.
    const std::string copyPath = ::testing::TempDir() + "liro-unbound-copy.so";
    std::filesystem::copy_file(host::Library::DefaultPath(), copyPath,
                               std::filesystem::copy_options::overwrite_existing);
    {
        const host::Library unbound(copyPath);
        for (const char* service : kServices) {
            const std::string name = std::string(service) + "_Ptr";
            void* const* slot = static_cast<void* const*>(unbound.Symbol(name.c_str()));
            ASSERT_NE(slot, nullptr) << name;
            EXPECT_EQ(*slot, nullptr) << name;
        }
    }
    std::filesystem::remove(copyPath);
}

TEST_F(Binding, InitializeLooksUpEightNamesInTheFixedOrder) {
    TestLibrary().Bind(&RecordingResolver);
    EXPECT_EQ(Names(), (std::vector<std::string>{kAbort, kRead, kWrite, kAbort, kRead, kWrite, kRange, kPatch}));
}

TEST_F(Binding, LookupNamesAreTheExportedStringConstants) {
    TestLibrary().Bind(&RecordingResolver);
    ASSERT_EQ(lookups.size(), 8u);
    for (const Lookup& lookup : lookups)
        EXPECT_EQ(static_cast<const void*>(lookup.address), TestLibrary().Symbol(StringConstantOf(lookup.name)))
            << lookup.name;
}

TEST_F(Binding, SlotsHoldTheResolverResultsWholeAndTheSecondLookupStays) {
    TestLibrary().Bind(&RecordingResolver);
    // Lookups 1-3 are the alpha-mask entry's, 4-8 the decoder entry's.
    EXPECT_EQ(Slot(kAbort), AnswerOf(answerTag, 4));
    EXPECT_EQ(Slot(kRead), AnswerOf(answerTag, 5));
    EXPECT_EQ(Slot(kWrite), AnswerOf(answerTag, 6));
    EXPECT_EQ(Slot(kRange), AnswerOf(answerTag, 7));
    EXPECT_EQ(Slot(kPatch), AnswerOf(answerTag, 8));
}

TEST_F(Binding, EachEntryBindsOnlyItsOwnServices) {
    struct Case {
        const char* id;
        std::vector<std::string> names;  // looked up, in order; the other slots keep their marks
    };
    const Case cases[] = {
        {LIRO_ALPHA_MASK_JOB_ID, {kAbort, kRead, kWrite}},
        {LIRO_DECODER_JOB_ID, {kAbort, kRead, kWrite, kRange, kPatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        lookups.clear();
        MarkSlots();
        const LiroInitializeFn externals = Externals(c.id);
        ASSERT_NE(externals, nullptr);
        externals(&RecordingResolver);
        EXPECT_EQ(Names(), c.names);
        for (size_t i = 0; i < 5; ++i) {
            const bool bound = i < c.names.size();
            EXPECT_EQ(Slot(kServices[i]), bound ? AnswerOf(answerTag, i + 1) : AnswerOf(0x5EED000000000000u, i))
                << kServices[i];
        }
    }
}

TEST_F(Binding, RebindingLooksEveryNameUpAgainAndOverwrites) {
    TestLibrary().Bind(&RecordingResolver);
    answerTag = 0x0123000000000000u;
    TestLibrary().Bind(&RecordingResolver);
    EXPECT_EQ(lookups.size(), 16u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Slot(kServices[i]), AnswerOf(answerTag, 12 + i)) << kServices[i];
}

TEST_F(Binding, UnresolvedNamesLeaveTheResolverAnswerInTheSlot) {
    MarkSlots();
    TestLibrary().Bind(&NullResolver);
    EXPECT_EQ(lookups.size(), 8u);
    for (const char* service : kServices) EXPECT_EQ(Slot(service), nullptr) << service;
}

TEST_F(Binding, StaticsFunctionsTouchNoSlot) {
    MarkSlots();
    for (const char* id : {LIRO_ALPHA_MASK_JOB_ID, LIRO_DECODER_JOB_ID}) {
        const LiroInitializeStaticsFn statics = Statics(id);
        ASSERT_NE(statics, nullptr) << id;
        statics();
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Slot(kServices[i]), AnswerOf(0x5EED000000000000u, i)) << kServices[i];
}

}  // namespace
}  // namespace liro::test
