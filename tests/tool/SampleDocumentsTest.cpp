// The sample documents that real editors wrote, from the file to RGBA pixels through the reader,
// the reference host and libliro.so: every document decodes, a layer that is the whole picture
// equals the editor's own composite, PSD and PSB copies of a document agree, and pixels of the
// colour-mode samples equal values worked out by hand from the samples' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "SampleDocuments.h"
#include "TestLibrary.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::cli {
namespace {

using test::SamplePath;

// The sample files are decoded to RGBA images here and checked against their own sizes, against
// each other and against known pixels. Decode is the common path: it reads the file, chooses the
// decode type for the document, then decodes the composite and each layer that has pixels through
// the one shared decoder. The tests look at the resulting DecodedDocument, either whole through
// SamePixels and MaxDifference or pixel by pixel. The multichannel test stops at the choice of
// decode type, which must throw.
const host::LayerDecoder& Decoder() {
    // The decoder is given this job system, so it is declared first: statics are destroyed in
    // reverse order, and the jobs outlive the decoder.
    static host::JobSystem jobs(3);
    static const host::LayerDecoder decoder(test::TestLibrary(), jobs);
    return decoder;
}

// Section dividers and layers with empty bounds have nothing to decode, and Decode gives them an
// empty image.
bool HasPixels(const psd::Layer& layer) {
    return layer.section == psd::SectionKind::Normal && !layer.bounds.Empty();
}

// Entry i of layers belongs to entry i of document.layers, and the tests use one index for both.
struct DecodedDocument {
    psd::Document document;
    layers::Image composite;
    std::vector<layers::Image> layers;  // one per layer; empty images for dividers and empty layers
};

DecodedDocument Decode(const std::string& name) {
    DecodedDocument decoded{psd::ReadFile(SamplePath(name)), {}, {}};
    // The decode type is chosen once and serves the composite and the layers alike. For a colour
    // mode without a decoder this throws before any pixel work.
    const layers::LayerPlanes planes = layers::DecodeTypeFor(decoded.document);
    decoded.composite = layers::DecodeCompositeImage(decoded.document, planes, Decoder());
    // A layer without pixels still adds an image, because leaving it out would shift the indexes
    // of the layers after it.
    for (const psd::Layer& layer : decoded.document.layers)
        decoded.layers.push_back(HasPixels(layer) ? layers::DecodeLayerImage(decoded.document, layer, planes, Decoder())
                                                  : layers::Image{});
    return decoded;
}

bool SamePixels(const layers::Image& a, const layers::Image& b) {
    // The sizes are compared first so that the loop never reads past the end of b.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
    // Colour counts even where alpha is 0, so this is stricter than the comparison in the
    // transparency test.
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b ||
            a.pixels[i].a != b.pixels[i].a)
            return false;
    return true;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int MaxDifference(const layers::Image& a, const layers::Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    // Two empty images differ by 0, so a result of 0 does not prove that there were pixels to
    // compare.
    int most = 0;
    // The pointers to members let one expression compare the four channels. Samples of 10 and 13
    // differ by 3, whichever image has the larger one.
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (auto channel : {&Color32::r, &Color32::g, &Color32::b, &Color32::a})
            most = std::max(most, std::abs(int{a.pixels[i].*channel} - int{b.pixels[i].*channel}));
    return most;
}

// Files that must decode without an exception. The multichannel sample is not among them because
// its own test expects a refusal.
const char* const kDecodableSamples[] = {
    "0layers.psd",
    "16bit5x5.psb",
    "16bit5x5.psd",
    "1layer.psd",
    "2layers.psb",
    "2layers.psd",
    "32bit5x5.psd",
    "colormodes-4x4_16bit_cmyk.psd",
    "colormodes-4x4_16bit_grayscale.psd",
    "colormodes-4x4_16bit_lab.psd",
    "colormodes-4x4_16bit_rgb.psd",
    "colormodes-4x4_1bit_bitmap.psd",
    "colormodes-4x4_32bit_grayscale.psd",
    "colormodes-4x4_32bit_rgb.psd",
    "colormodes-4x4_8bit_cmyk.psd",
    "colormodes-4x4_8bit_duotone.psd",
    "colormodes-4x4_8bit_grayscale.psd",
    "colormodes-4x4_8bit_index_color.psd",
    "colormodes-4x4_8bit_lab.psd",
    "colormodes-4x4_8bit_rgb.psd",
    "colormodes-4x4_8bit_rgba.psd",
    "empty-layer.psd",
    "group.psd",
    "hidden-layer.psd",
    "layer-name-emoji.psd",
    "layers-minimal-pixel-layer.psd",
    "mask.psd",
    "masks-2.psd",
    "transparentbg-gimp.psd",
};

TEST(SampleDocumentsTest, EveryDocumentDecodesToImagesOfItsSizes) {
    for (const char* name : kDecodableSamples) {
        SCOPED_TRACE(name);
        DecodedDocument decoded;
        // An exception ends the whole test, so the samples after it are not tried; the trace names
        // the one that failed.
        ASSERT_NO_THROW(decoded = Decode(name));
        EXPECT_EQ(decoded.composite.width, static_cast<int32_t>(decoded.document.width));
        EXPECT_EQ(decoded.composite.height, static_cast<int32_t>(decoded.document.height));
        for (size_t i = 0; i < decoded.layers.size(); ++i) {
            const psd::Layer& layer = decoded.document.layers[i];
            // Decode left this image empty, so it is not held to the layer's bounds.
            if (!HasPixels(layer)) continue;
            EXPECT_EQ(decoded.layers[i].width, layer.bounds.Width()) << layer.name;
            EXPECT_EQ(decoded.layers[i].height, layer.bounds.Height()) << layer.name;
        }
    }
}

TEST(SampleDocumentsTest, MultichannelDocumentIsRefusedByName) {
    const psd::Document document = psd::ReadFile(SamplePath("colormodes-4x4_16bit_multichannel.psd"));
    try {
        // The file has already been read at this point, so reading a multichannel document must
        // work and only the choice of a decoder may fail.
        layers::DecodeTypeFor(document);
        FAIL() << "a multichannel document has no decoder";
    } catch (const layers::UnsupportedModeError& error) {
        // The message has to name both the colour mode and the file, so that a user can tell which
        // document was refused and why.
        EXPECT_NE(std::string(error.what()).find("Multichannel"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("colormodes-4x4_16bit_multichannel.psd"), std::string::npos);
    }
}

TEST(SampleDocumentsTest, OnlyLayerCoveringTheCanvasEqualsTheComposite) {
    const DecodedDocument decoded = Decode("1layer.psd");
    ASSERT_EQ(decoded.document.layers.size(), 1u);
    // SamePixels also compares width and height, so this fails too if the layer does not have the
    // canvas's size.
    EXPECT_TRUE(SamePixels(decoded.layers[0], decoded.composite));
}

// GIMP's document has one layer with transparency; its composite carries the same transparency.
// Where a pixel is fully transparent its colour is not defined, so only the alpha is compared.
TEST(SampleDocumentsTest, TransparentLayerAgreesWithTheTransparentComposite) {
    const DecodedDocument decoded = Decode("transparentbg-gimp.psd");
    ASSERT_EQ(decoded.document.layers.size(), 1u);
    // The comparison below is about alpha, so it needs a composite that carries its own.
    ASSERT_TRUE(decoded.document.compositeHasTransparency);
    const layers::Image& layer = decoded.layers[0];
    ASSERT_EQ(layer.pixels.size(), decoded.composite.pixels.size());
    int transparent = 0, opaque = 0;
    for (size_t i = 0; i < layer.pixels.size(); ++i) {
        const Color32 a = layer.pixels[i], b = decoded.composite.pixels[i];
        ASSERT_EQ(a.a, b.a) << "pixel " << i;
        if (a.a == 0) ++transparent;
        // Colour is compared only at full opacity; for pixels with alpha from 1 to 254 just the
        // alpha must agree.
        if (a.a == 255) {
            ++opaque;
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "pixel " << i;
        }
    }
    // The loop would also pass on a picture that has only one of the two kinds, so both must occur
    // for the test to mean anything.
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
}

// The layers of the two copies hold the same samples. The composites are the editor's own
// flattening at each save: those of 2layers already differ by 1 in some stored samples.
TEST(SampleDocumentsTest, PsdAndPsbCopiesDecodeAlike) {
    // The tolerance applies to the composites alone; the layers must match exactly.
    const struct {
        const char* stem;
        int compositeTolerance;
    } kCopies[] = {{"16bit5x5", 0}, {"2layers", 1}};
    for (const auto& copy : kCopies) {
        SCOPED_TRACE(copy.stem);
        const DecodedDocument psd = Decode(std::string(copy.stem) + ".psd");
        const DecodedDocument psb = Decode(std::string(copy.stem) + ".psb");
        // PSD files carry version 1 and PSB files version 2, so this shows that the two copies
        // really went through different formats.
        EXPECT_EQ(psd.document.version, 1);
        EXPECT_EQ(psb.document.version, 2);
        const int difference = MaxDifference(psd.composite, psb.composite);
        // MaxDifference gives -1 for unequal sizes, which the upper bound alone would let through.
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, copy.compositeTolerance);
        ASSERT_EQ(psd.layers.size(), psb.layers.size());
        for (size_t i = 0; i < psd.layers.size(); ++i) {
            EXPECT_EQ(psd.document.layers[i].name, psb.document.layers[i].name);
            EXPECT_TRUE(SamePixels(psd.layers[i], psb.layers[i])) << "layer " << i;
        }
    }
}

// Pixels worked out by hand from the samples' stored bytes and the arithmetic of each decoder.
// Pixel n is column n % 4 of row n / 4 of the 4 x 4 canvas; every sample here is opaque.
struct HandWorkedPixel {
    const char* file;
    int layer;  // -1: the composite
    int pixel;
    std::array<uint8_t, 3> rgb;
    // The arithmetic behind rgb. It is only printed when a check fails.
    const char* why;
};

// Fractions are cut off, not rounded: 17.94 gives 17 and 199.63 gives 199. Results outside the
// range are limited, so 281.8 gives 255 and a negative value 0. The palette holds 256 reds, then
// the greens, then the blues, so index 217 reads bytes 217, 217 + 256 = 473 and 473 + 256 = 729.
// Bitmap bits count from the top of the byte: pixel 13 is row 13 / 4 = 3, column 13 % 4 = 1, and
// 0x30 starts with 0011, so its bit is clear and the pixel is white.
const HandWorkedPixel kHandWorkedPixels[] = {
    {"colormodes-4x4_8bit_rgb.psd", -1, 0, {10, 0, 178}, "samples copied: 10, 0, 178"},
    {"colormodes-4x4_8bit_rgb.psd", 1, 3, {255, 126, 0}, "the gradient layer's own planes"},
    {"colormodes-4x4_16bit_rgb.psd", -1, 0, {0x09, 0x00, 0xB2}, "high bytes of 0x09A2, 0x0000, 0xB2AF"},
    {"colormodes-4x4_16bit_rgb.psd", -1, 3, {0xFF, 0x7E, 0x00}, "high bytes of 0xFFFF, 0x7E8E, 0x0006"},
    {"colormodes-4x4_32bit_rgb.psd", -1, 0, {17, 0, 176}, "0.0029178^0.4547 x 255 = 17.94; 3.3e-6 -> 0.82; 0.44526 -> 176.5"},
    {"colormodes-4x4_32bit_rgb.psd", -1, 1, {186, 1, 128}, "0.50140 -> 186.3; 1.98e-5 -> 1.86; 0.22262 -> 128.8"},
    {"colormodes-4x4_32bit_rgb.psd", -1, 3, {255, 183, 2}, "1.0000076 saturates; 0.48685 -> 183.8; 2.64e-5 -> 2.11"},
    {"colormodes-4x4_8bit_grayscale.psd", -1, 3, {173, 173, 173}, "gray sample 173"},
    {"colormodes-4x4_8bit_grayscale.psd", 1, 3, {172, 172, 172}, "the layer's gray sample 172"},
    {"colormodes-4x4_16bit_grayscale.psd", -1, 3, {0xAD, 0xAD, 0xAD}, "high byte of 0xAD11"},
    {"colormodes-4x4_32bit_grayscale.psd", -1, 0, {49, 49, 49}, "0.027652^0.4547 x 255 = 49.89"},
    {"colormodes-4x4_32bit_grayscale.psd", -1, 3, {199, 199, 199}, "0.58368^0.4547 x 255 = 199.63"},
    {"colormodes-4x4_8bit_duotone.psd", -1, 3, {172, 172, 172}, "duotone data read as gray 172"},
    {"colormodes-4x4_8bit_index_color.psd", -1, 0, {10, 0, 178}, "index 217: palette bytes 217, 473, 729"},
    {"colormodes-4x4_8bit_index_color.psd", -1, 2, {255, 0, 0}, "index 35"},
    {"colormodes-4x4_8bit_index_color.psd", -1, 3, {255, 126, 0}, "index 219"},
    {"colormodes-4x4_8bit_cmyk.psd", -1, 0, {0, 15, 247}, "C 0, M 15, Y 247, K 255: k - (255 - v) x k / 255 = v"},
    {"colormodes-4x4_16bit_cmyk.psd", -1, 1, {129, 10, 128}, "high bytes of 0x8183, 0x0A24, 0x8097 with K 0xFFFF"},
    {"colormodes-4x4_8bit_lab.psd", -1, 0, {0, 19, 173}, "L 18, a 51, b -84: R < 0, G 19.72, B 173.23"},
    {"colormodes-4x4_8bit_lab.psd", -1, 3, {255, 165, 0}, "L 78, a 34, b 91: R 281.8 limited, G 165.6, B < 0"},
    {"colormodes-4x4_16bit_lab.psd", -1, 0, {0, 18, 174}, "high bytes 48, 180, 42: L 18, a 52, b -85"},
    // Bitmap rows 0xC0, 0xF0, 0x70, 0x30, a set bit black: row 0 is black, black, white, white.
    {"colormodes-4x4_1bit_bitmap.psd", -1, 0, {0, 0, 0}, "row 0 bit 0 set"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 2, {255, 255, 255}, "row 0 bit 2 clear"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 7, {0, 0, 0}, "row 1 bit 3 set"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 8, {255, 255, 255}, "row 2 bit 0 clear"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 9, {0, 0, 0}, "row 2 bit 1 set"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 13, {255, 255, 255}, "row 3 bit 1 clear"},
    {"colormodes-4x4_1bit_bitmap.psd", -1, 15, {0, 0, 0}, "row 3 bit 3 set"},
};

TEST(SampleDocumentsTest, ColourModePixelsEqualHandWorkedValues) {
    for (const HandWorkedPixel& expected : kHandWorkedPixels) {
        SCOPED_TRACE(std::string(expected.file) + " layer " + std::to_string(expected.layer) + " pixel " +
                     std::to_string(expected.pixel) + ": " + expected.why);
        const DecodedDocument decoded = Decode(expected.file);
        // A layer number that the document does not have makes at() throw, so a wrong table row
        // fails clearly.
        const layers::Image& image = expected.layer < 0 ? decoded.composite : decoded.layers.at(expected.layer);
        // A 4 x 4 image has 16 pixels, which keeps the table's pixel numbers, 0 to 15, within the
        // vector.
        ASSERT_EQ(image.pixels.size(), 16u);
        const Color32 pixel = image.pixels[expected.pixel];
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_EQ((std::array<uint8_t, 3>{pixel.r, pixel.g, pixel.b}), expected.rgb);
        EXPECT_EQ(pixel.a, 255);
    }
}

}  // namespace
}  // namespace liro::cli
