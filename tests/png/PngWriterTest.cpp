// Every PNG the writer makes, read back by libpng (and its zlib stream by zlib) to the exact pixels:
// for each level and thread count, over sizes at the edges (one pixel, one row, one column) and
// around the bands the rows are cut into, with pixels that compress well and that do not. The
// bytes must not depend on the thread count. The band edges are reached with bands of 96 KiB
// (still larger than the 64 KiB that Default samples), so that the images stay small; the tool's
// 1 MiB bands cut rows the same way, as the last tests show.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "png/PngWriter.h"
#include "support/PixelPrinting.h"

namespace liro::png {
namespace {

enum class Pattern { Noise, Gradient, Flat, TransparentHoles };

std::vector<Color32> Pixels(int width, int height, Pattern pattern) {
    std::vector<Color32> pixels(static_cast<size_t>(width) * height);
    std::mt19937 random(static_cast<uint32_t>(width) * 7919u + static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Color32& pixel = pixels[static_cast<size_t>(y) * width + x];
            switch (pattern) {
                case Pattern::Noise: {
                    const uint32_t bits = random();
                    pixel = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                             static_cast<uint8_t>(bits >> 24)};
                    break;
                }
                case Pattern::Gradient:
                    pixel = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 3 + y * 5),
                             static_cast<uint8_t>(255 - (x + y) % 7)};
                    break;
                case Pattern::Flat: pixel = {12, 200, 99, 255}; break;
                case Pattern::TransparentHoles:  // colour kept under alpha 0: the writer must not drop it
                    pixel = {static_cast<uint8_t>(x * 11), static_cast<uint8_t>(random() % 3), 7,
                             static_cast<uint8_t>((x / 3 + y / 2) % 2 == 0 ? 0 : 255)};
                    break;
            }
        }
    return pixels;
}

struct PngBytes {
    const std::vector<uint8_t>* bytes;
    size_t offset = 8;  // the signature is checked before reading starts
};

// libpng's own reader with no transformations: the rows exactly as stored. Fails the test on any
// libpng error or warning (a bad CRC, extra compressed data, too few or too many rows).
std::vector<Color32> ReadWithLibpng(const std::vector<uint8_t>& png, int expectedWidth, int expectedHeight) {
    if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return {};
    }
    png_structp reader = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr,
        [](png_structp, png_const_charp message) { throw std::runtime_error(std::string("libpng: ") + message); },
        [](png_structp, png_const_charp message) { throw std::runtime_error(std::string("libpng warning: ") + message); });
    png_infop info = png_create_info_struct(reader);
    PngBytes source{&png};
    png_set_read_fn(reader, &source, [](png_structp p, png_bytep out, png_size_t length) {
        auto* from = static_cast<PngBytes*>(png_get_io_ptr(p));
        if (from->offset + length > from->bytes->size()) throw std::runtime_error("libpng read past the end of the file");
        std::memcpy(out, from->bytes->data() + from->offset, length);
        from->offset += length;
    });
    png_set_sig_bytes(reader, 8);
    std::vector<Color32> pixels;
    try {
        png_read_info(reader, info);
        EXPECT_EQ(png_get_image_width(reader, info), static_cast<png_uint_32>(expectedWidth));
        EXPECT_EQ(png_get_image_height(reader, info), static_cast<png_uint_32>(expectedHeight));
        EXPECT_EQ(png_get_bit_depth(reader, info), 8);
        EXPECT_EQ(png_get_color_type(reader, info), PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(png_get_interlace_type(reader, info), PNG_INTERLACE_NONE);
        const int width = static_cast<int>(png_get_image_width(reader, info));
        const int height = static_cast<int>(png_get_image_height(reader, info));
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            png_read_row(reader, reinterpret_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * width), nullptr);
        png_read_end(reader, nullptr);
        EXPECT_EQ(source.offset, png.size()) << "bytes after IEND";
    } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
        pixels.clear();
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    return pixels;
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The IDAT chunks joined are one zlib stream that zlib inflates to its end, with nothing after it,
// to (row bytes + 1) x height bytes.
void ExpectOneZlibStream(const std::vector<uint8_t>& png, int width, int height) {
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = BigEndian32(&png[at]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    std::vector<uint8_t> inflated((static_cast<size_t>(width) * 4 + 1) * height + 1);
    z_stream inflater{};
    ASSERT_EQ(inflateInit(&inflater), Z_OK);
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = inflated.data();
    inflater.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(inflater.avail_in, 0u) << "bytes after the zlib stream";
    EXPECT_EQ(inflater.total_out, inflated.size() - 1);
    inflateEnd(&inflater);
}

struct SizeCase {
    const char* name;
    int width, height;
};

constexpr size_t kTestBandBytes = size_t{96} << 10;
int TestBandRows(int width) { return PngRowsPerBand(width, kTestBandBytes); }

// 24 rows of 1000 pixels (4001 filtered bytes each) make a 96 KiB band.
const int kBandRows = TestBandRows(1000);

const SizeCase kSizeCases[] = {
    {"OnePixel", 1, 1},
    {"OneColumn", 1, 9},
    {"OneRow", 9, 1},
    {"OneColumnPastABand", 1, TestBandRows(1) + 1},
    {"OneRowLongerThanABand", 30000, 1},
    {"RowsLongerThanABand", static_cast<int>(kTestBandBytes / 4) + 3, 2},  // each row is a band of its own
    {"BandLessOneRow", 1000, kBandRows - 1},
    {"OneBand", 1000, kBandRows},
    {"BandAndOneRow", 1000, kBandRows + 1},
    {"TwoBands", 1000, 2 * kBandRows},
    {"TwoBandsAndOneRow", 1000, 2 * kBandRows + 1},
    {"FiveBandsAndSome", 700, 5 * TestBandRows(700) + 17},
};

std::vector<uint8_t> EncodeInTestBands(const std::vector<Color32>& pixels, int width, int height, PngOptions options) {
    return EncodePngInBands(pixels, width, height, options, TestBandRows(width));
}

constexpr PngLevel kLevels[] = {PngLevel::Fast, PngLevel::Default, PngLevel::Small};
constexpr Pattern kPatterns[] = {Pattern::Noise, Pattern::Gradient, Pattern::Flat, Pattern::TransparentHoles};

class PngWriterSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PngWriterSizes, EveryFileReadsBackToThePixelsWhateverTheLevelAndThreads) {
    const SizeCase& size = GetParam();
    for (const Pattern pattern : kPatterns) {
        // Images of several bands with the patterns that differ most (noise deflates slowest).
        if (size.width * static_cast<int64_t>(size.height) > 300000 && pattern != Pattern::Noise &&
            pattern != Pattern::TransparentHoles)
            continue;
        const std::vector<Color32> pixels = Pixels(size.width, size.height, pattern);
        for (const PngLevel level : kLevels) {
            SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)) + " level " +
                         std::to_string(static_cast<int>(level)));
            const std::vector<uint8_t> oneThread = EncodeInTestBands(pixels, size.width, size.height, {level, 1});
            const std::vector<Color32> decoded = ReadWithLibpng(oneThread, size.width, size.height);
            ASSERT_EQ(decoded.size(), pixels.size());
            EXPECT_EQ(std::memcmp(decoded.data(), pixels.data(), pixels.size() * sizeof(Color32)), 0);
            ExpectOneZlibStream(oneThread, size.width, size.height);
            for (const int threads : {3, 16})
                EXPECT_EQ(EncodeInTestBands(pixels, size.width, size.height, {level, threads}), oneThread)
                    << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngWriterSizes, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(PngWriter, SmallerLevelsAreNotLarger) {
    const std::vector<Color32> pixels = Pixels(1000, 600, Pattern::Gradient);
    const size_t fast = EncodePng(pixels, 1000, 600, {PngLevel::Fast, 4}).size();
    const size_t standard = EncodePng(pixels, 1000, 600, {PngLevel::Default, 4}).size();
    const size_t small = EncodePng(pixels, 1000, 600, {PngLevel::Small, 4}).size();
    EXPECT_LE(small, standard);
    EXPECT_LT(small, pixels.size() * 4 / 10) << "gradients compress well";
    EXPECT_GT(fast, 0u);
}

TEST(PngWriter, RefusesASizeThatIsNotThePixels) {
    const std::vector<Color32> pixels(6);
    struct Case { int width, height; };
    for (const Case c : {Case{0, 6}, Case{6, 0}, Case{-1, -6}, Case{2, 2}, Case{4, 2}})
        EXPECT_THROW(EncodePng(pixels, c.width, c.height, {}), std::invalid_argument) << c.width << " x " << c.height;
    for (const int rowsPerBand : {0, -1})
        EXPECT_THROW(EncodePngInBands(pixels, 3, 2, {}, rowsPerBand), std::invalid_argument) << rowsPerBand;
}

// The tool's bands: about 1 MiB of filtered rows, at least one row however wide.
TEST(PngWriter, ToolBandsHoldAboutOneMebibyteOfRows) {
    struct Case { int width, rows; };
    for (const Case c : {Case{1, 209715}, Case{1000, 262}, Case{262143, 1}, Case{262144, 1}, Case{300000, 1}})
        EXPECT_EQ(PngRowsPerBand(c.width), c.rows) << c.width;
    EXPECT_EQ(PngRowsPerBand(1000, kTestBandBytes), 24);
}

// EncodePng is the encoding in the tool's bands, the stream read back across their edges.
TEST(PngWriter, EncodesInTheToolsBands) {
    const int width = 1000, height = 2 * PngRowsPerBand(1000) + 1;
    const std::vector<Color32> pixels = Pixels(width, height, Pattern::TransparentHoles);
    const std::vector<uint8_t> png = EncodePng(pixels, width, height, {PngLevel::Fast, 1});
    EXPECT_EQ(png, EncodePngInBands(pixels, width, height, {PngLevel::Fast, 3}, PngRowsPerBand(width)));
    EXPECT_NE(png, EncodePngInBands(pixels, width, height, {PngLevel::Fast, 1}, TestBandRows(width)))
        << "the band size decides where the deflate blocks end";
    EXPECT_EQ(ReadWithLibpng(png, width, height), pixels);
    ExpectOneZlibStream(png, width, height);
    const std::vector<Color32> small = Pixels(90, 70, Pattern::Gradient);
    for (const PngLevel level : kLevels)
        EXPECT_EQ(EncodePng(small, 90, 70, {level, 2}), EncodePngInBands(small, 90, 70, {level, 1}, PngRowsPerBand(90)));
}

}  // namespace
}  // namespace liro::png
