// Action descriptors: every value type read back from a written descriptor, the editor's own
// descriptors in the live samples read whole, and hostile nesting and counts refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DescriptorWriter.h"
#include "psd/ByteReader.h"
#include "psd/Descriptor.h"

namespace liro::test {
namespace {

// Starts at the descriptor's version, so the bytes must begin with it. A ReadError passes through
// to the caller, which RefusesHostileDescriptors relies on.
psd::Descriptor Read(const std::vector<uint8_t>& bytes) {
    psd::ByteReader reader(bytes.data(), bytes.size(), "test.psd", 0, bytes.size(), "block", "descriptor");
    return psd::ReadVersionedDescriptor(reader);
}

TEST(DescriptorTest, ReadsEveryValueTypeTheWriterWrites) {
    DescriptorWriter writer("solidColorLayer");
    // Keys are four characters, padded with spaces, and the padding is part of the key in the
    // lookups below. The End here closes the colour; the last End of the chain closes the
    // descriptor itself.
    writer.BeginObject("Clr ", "RGBC").Double("Rd  ", 255).Double("Grn ", 12.5).Double("Bl  ", 0).End();
    writer.UnitFloat("Angl", "#Ang", -45).Long("Scl ", 150).Bool("Rvrs", true);
    writer.Text("Nm  ", u"Ver\u00e4nderung").Enum("Type", "GrdT", "Lnr ");
    // List items have no key, hence the empty strings. The list mixes an object and a number, so
    // the reader has to take each item's type from the item.
    writer.BeginList("Clrs").BeginObject("", "Clrt").Long("Lctn", 4096).End().Long("", 7).End();
    writer.Raw("data", {1, 2, 3}).End();
    const psd::Descriptor d = Read(writer.Bytes());

    EXPECT_EQ(d.classId, "solidColorLayer");
    const psd::Descriptor* colour = d.Object("Clr ");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->classId, "RGBC");
    // 12.5 has an exact binary form, so plain equality holds. NumberOr is used below on a unit
    // float and a long too, so it has to accept all three number types.
    EXPECT_EQ(colour->NumberOr("Grn ", -1), 12.5);
    EXPECT_EQ(d.Find("Angl")->unit, "#Ang");
    EXPECT_EQ(d.NumberOr("Angl", 0), -45);
    EXPECT_EQ(d.NumberOr("Scl ", 0), 150);
    EXPECT_TRUE(d.BoolOr("Rvrs", false));
    // The writer takes UTF-16 and the reader returns UTF-8, so U+00E4 comes back as C3 A4. The
    // escape ends before the n, which is no hexadecimal digit.
    EXPECT_EQ(d.TextOr("Nm  ", ""), "Ver\xc3\xa4nderung");
    EXPECT_EQ(d.EnumOr("Type", ""), "Lnr ");
    EXPECT_EQ(d.Find("Type")->enumType, "GrdT");
    const std::vector<psd::DescriptorValue>* list = d.List("Clrs");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].object->NumberOr("Lctn", 0), 4096);
    EXPECT_EQ((*list)[1].integer, 7);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(d.Find("data")->data, (std::vector<uint8_t>{1, 2, 3}));
    // Missing keys and keys of another type give the fallback.
    EXPECT_EQ(d.NumberOr("Nm  ", 3), 3);
    EXPECT_FALSE(d.BoolOr("Missing", false));
    EXPECT_EQ(d.Object("Angl"), nullptr);
}

// The editor's descriptors: every block that holds one in every live sample reads to its end.
TEST(DescriptorTest, ReadsEveryDescriptorOfTheLiveSamples) {
    struct Form {
        const char* key;
        int skip;  // bytes before the descriptor's version
    };
    const Form forms[] = {{"SoCo", 0}, {"GdFl", 0}, {"PtFl", 0}, {"vstk", 0}, {"artb", 0}, {"CgEd", 0},
                          {"vibA", 0}, {"blwh", 0}, {"clrL", 2}, {"lfx2", 4}, {"vscg", 4}};
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LIRO_LIVE_SAMPLES_DIR)) {
        if (entry.path().extension() != ".psd") continue;
        const psd::Document document = psd::ReadFile(entry.path().string());
        for (const psd::Layer& layer : document.layers)
            for (const Form& form : forms) {
                const psd::InformationArea* area = layer.FindInformation(form.key);
                if (area == nullptr) continue;
                SCOPED_TRACE(entry.path().filename().string() + " layer " + std::to_string(layer.index) + " " + form.key);
                psd::ByteReader data = psd::AreaOf(document, *area, form.key);
                // Some blocks put a few bytes of their own before the descriptor. Without the skip
                // the version would be read from the wrong place.
                data.Skip(static_cast<uint64_t>(form.skip), "header");
                EXPECT_NO_THROW(psd::ReadVersionedDescriptor(data));
                ++read;
            }
    }
    // Guards against an empty pass: with no samples in the directory, or with no block found, the
    // loops above would check nothing and still succeed.
    EXPECT_GT(read, 40);
}

TEST(DescriptorTest, TheSolidColourOfAFillLayer) {
    const psd::Document document = psd::ReadFile(std::string(LIRO_LIVE_SAMPLES_DIR) + "/layers-solid-color-fill.psd");
    int fills = 0;
    for (const psd::Layer& layer : document.layers) {
        const psd::InformationArea* area = layer.FindInformation("SoCo");
        if (area == nullptr) continue;
        psd::ByteReader data = psd::AreaOf(document, *area, "SoCo");
        const psd::Descriptor fill = psd::ReadVersionedDescriptor(data);
        const psd::Descriptor* colour = fill.Object("Clr ");
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->classId, "RGBC");
        EXPECT_NE(colour->Find("Rd  "), nullptr);
        ++fills;
    }
    EXPECT_EQ(fills, 1);
}

// Nesting past the cap, counts the bytes cannot back, unknown types and a wrong version are
// malformed (or unsupported), never a crash or a large allocation.
TEST(DescriptorTest, RefusesHostileDescriptors) {
    // The descriptor itself is the outermost level and the objects go one past the limit. Each has
    // its End, so the bytes are complete and the depth alone is at fault.
    DescriptorWriter deep;
    for (int level = 0; level < psd::kDescriptorDepthLimit + 1; ++level) deep.BeginObject("next", "null");
    for (int level = 0; level < psd::kDescriptorDepthLimit + 1; ++level) deep.End();
    deep.End();

    // An empty descriptor ends with its 4-byte item count. Setting the top byte to 0x7f makes that
    // 0x7f000000, or 2130706432 items, with no bytes behind them.
    std::vector<uint8_t> hugeCount = DescriptorWriter().End().Bytes();
    hugeCount[hugeCount.size() - 4] = 0x7f;  // the item count

    std::vector<uint8_t> unknownType = DescriptorWriter().Long("key ", 1).End().Bytes();
    const size_t typeAt = unknownType.size() - 8;  // "long" before its 4-byte value
    unknownType[typeAt] = 'X';

    const std::vector<uint8_t> empty = DescriptorWriter().End().Bytes();
    std::vector<uint8_t> version = empty;
    // The version is a 4-byte big-endian number at the very start, so index 3 is its low byte.
    version[3] = 15;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        psd::ReadErrorKind kind;
    } cases[] = {{"deep", deep.Bytes(), psd::ReadErrorKind::Malformed},
                 {"huge count", hugeCount, psd::ReadErrorKind::Malformed},
                 {"unknown type", unknownType, psd::ReadErrorKind::Malformed},
                 {"version", version, psd::ReadErrorKind::Unsupported},
                 {"cut short", std::vector<uint8_t>(empty.begin(), empty.begin() + 9), psd::ReadErrorKind::Truncated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Returning normally is a failure, and so is another exception: bad_alloc from an
        // oversized allocation is not caught here and fails the test.
        try {
            Read(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const psd::ReadError& error) {
            EXPECT_EQ(error.Kind(), c.kind) << error.what();
        }
    }
}

}  // namespace
}  // namespace liro::test
