// PNG encoders side by side on the same images: libpng (levels 1-9, filter choices), libspng
// (levels, filter choices), a writer over libdeflate's zlib compression (one stream, one thread),
// and liro's own writer (cli/PngWriter: its three levels, 1 and 4 threads). Each case encodes a
// set of images per iteration and reports the RGBA bytes per second and `ratio`, the PNG bytes
// over the RGBA bytes; `vs_libpng` is the PNG bytes over those of libpng's defaults (level 6, all
// filters) on the same set.
//
// Sets: `photo`, a generated 2048 x 2048 opaque photograph-like image (smooth light, grain that
// is correlated from pixel to pixel, hard edges); `flat`, a generated 2048 x 2048 image of
// flat-colour shapes with soft edges on a transparent background; `samples`, every pixel layer of
// the sample documents (samples/psd and the shared sample folder when present) as the library
// decodes them.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoundLibrary.h"
#include "layers/DecodeType.h"
#include "psd/Document.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "layers/LayerImage.h"
#include "png/PngFilters.h"
#include "png/PngWriter.h"

namespace {

using liro::layers::Image;

constexpr int kSide = 2048;

Image PhotoLike(int width, int height) {
    Image image{width, height, std::vector<liro::Color32>(static_cast<size_t>(width) * height)};
    uint32_t seed = 1;
    std::vector<int> grainAbove(static_cast<size_t>(width) * 3, 0);
    for (int y = 0; y < height; ++y) {
        int grainLeft[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            const bool shadow = static_cast<int>(fx * 7 + fy * 3) & 1;
            uint8_t sample[3];
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                int& above = grainAbove[static_cast<size_t>(x) * 3 + c];
                const int grain = (grainLeft[c] + above + 2 * (static_cast<int>(seed >> 28) - 8)) / 3;
                grainLeft[c] = above = grain;
                const double light = (shadow ? 60 : 150) + 70 * std::sin(4 * fx + c + 2.5 * fy * fy) * std::cos(3 * fy - 1.5 * c * fx);
                sample[c] = static_cast<uint8_t>(std::clamp(light + grain, 0.0, 255.0));
            }
            image.pixels[static_cast<size_t>(y) * width + x] = liro::Color32{sample[0], sample[1], sample[2], 255};
        }
    }
    return image;
}

Image FlatShapes(int width, int height) {
    Image image{width, height, std::vector<liro::Color32>(static_cast<size_t>(width) * height, liro::Color32{0, 0, 0, 0})};
    struct Shape { double cx, cy, rx, ry; bool ellipse; liro::Color32 color; };
    const Shape shapes[] = {
        {0.3, 0.3, 0.25, 0.2, false, {200, 40, 40, 255}}, {0.6, 0.5, 0.3, 0.25, true, {30, 120, 220, 255}},
        {0.5, 0.8, 0.4, 0.08, false, {250, 250, 250, 255}}, {0.8, 0.2, 0.12, 0.12, true, {20, 180, 90, 160}}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (const Shape& shape : shapes) {
                const double dx = std::abs(x / static_cast<double>(width) - shape.cx) / shape.rx;
                const double dy = std::abs(y / static_cast<double>(height) - shape.cy) / shape.ry;
                const double inside = shape.ellipse ? 1 - std::hypot(dx, dy) : 1 - std::max(dx, dy);
                const double coverage = std::clamp(inside * shape.rx * width / 1.5, 0.0, 1.0);  // a soft edge
                if (coverage <= 0) continue;
                liro::Color32& pixel = image.pixels[static_cast<size_t>(y) * width + x];
                pixel = shape.color;
                pixel.a = static_cast<uint8_t>(std::lround(shape.color.a * coverage));
            }
    return image;
}

std::vector<Image> SampleLayers() {
    std::vector<Image> images;
    liro::host::JobSystem jobs(4);
    const liro::host::LayerDecoder decoder(liro::bench::BoundLibrary(), jobs);
    for (const char* folder : {LIRO_SAMPLES_DIR, LIRO_SHARED_SAMPLES_DIR, LIRO_SHARED_SAMPLES_DIR "/compose"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".psd" && extension != ".psb") continue;
            try {
                const liro::psd::Document document = liro::psd::ReadFile(entry.path().string());
                const liro::layers::LayerPlanes planes = liro::layers::DecodeTypeFor(document);
                for (const liro::psd::Layer& layer : document.layers)
                    if (layer.section == liro::psd::SectionKind::Normal && !layer.bounds.Empty())
                        images.push_back(liro::layers::DecodeLayerImage(document, layer, planes, decoder));
            } catch (const std::exception&) {  // a colour mode the library does not decode
            }
        }
    }
    return images;
}

const std::vector<Image>& Set(const std::string& name) {
    static std::map<std::string, std::vector<Image>> sets;
    if (!sets.contains(name)) {
        if (name == "photo") sets[name].push_back(PhotoLike(kSide, kSide));
        if (name == "flat") sets[name].push_back(FlatShapes(kSide, kSide));
        if (name == "samples") sets[name] = SampleLayers();
    }
    return sets[name];
}

const uint8_t* Bytes(const Image& image) { return reinterpret_cast<const uint8_t*>(image.pixels.data()); }

// ---- the candidates: each returns the PNG's size in bytes ----

size_t EncodeLibpng(const Image& image, int level, int filters) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t size = 0;
    png_set_write_fn(
        png, &size, [](png_structp p, png_bytep, png_size_t length) { *static_cast<size_t*>(png_get_io_ptr(p)) += length; },
        nullptr);
    png_set_compression_level(png, level);
    if (filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, Bytes(image) + static_cast<size_t>(y) * image.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return size;
}

size_t EncodeSpng(const Image& image, int level, int filters, int strategy) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(context, SPNG_FILTER_CHOICE, filters);
    if (strategy >= 0) spng_set_option(context, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(image.width);
    header.height = static_cast<uint32_t>(image.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context, &header);
    if (spng_encode_image(context, Bytes(image), image.pixels.size() * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        std::abort();
    size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(context, &size, &error);
    std::free(png);
    spng_ctx_free(context);
    return size;
}

// Filters every row (Up, or the adaptive choice), then one zlib stream by libdeflate; the size is
// the stream plus the 57 bytes of signature, IHDR, one IDAT and IEND.
size_t EncodeLibdeflate(const Image& image, int level, bool adaptive) {
    using namespace liro::png;
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> filtered(image.height * (rowBytes + 1)), scratch(rowBytes + 1), zero(rowBytes, 0);
    for (int y = 0; y < image.height; ++y) {
        std::span<const uint8_t> row(Bytes(image) + y * rowBytes, rowBytes);
        std::span<const uint8_t> prior = y == 0 ? std::span<const uint8_t>(zero) : std::span<const uint8_t>(row.data() - rowBytes, rowBytes);
        uint8_t* out = filtered.data() + y * (rowBytes + 1);
        if (adaptive)
            FilterRowAdaptive(row, prior, out, scratch.data());
        else
            FilterRow(PngFilter::Up, row, prior, out);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, filtered.size()));
    const size_t size = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size + 57;
}

size_t EncodeLiro(const Image& image, liro::png::PngLevel level, int threads) {
    return liro::png::EncodePng(image.pixels, image.width, image.height, {level, threads}).size();
}

using Encoder = std::function<size_t(const Image&)>;

size_t LibpngDefaultSize(const std::string& set) {
    static std::map<std::string, size_t> sizes;
    if (!sizes.contains(set))
        for (const Image& image : Set(set)) sizes[set] += EncodeLibpng(image, 6, -1);
    return sizes[set];
}

void Encode(benchmark::State& state, const std::string& set, const Encoder& encoder) {
    const std::vector<Image>& images = Set(set);
    size_t raw = 0, png = 0;
    for (const Image& image : images) raw += image.pixels.size() * 4;
    for (auto _ : state) {
        png = 0;
        for (const Image& image : images) png += encoder(image);
        benchmark::DoNotOptimize(png);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw));
    state.counters["ratio"] = static_cast<double>(png) / static_cast<double>(raw);
    state.counters["vs_libpng"] = static_cast<double>(png) / static_cast<double>(LibpngDefaultSize(set));
}

struct Filters { const char* name; int libpng; int spng; };
constexpr Filters kFilters[] = {
    {"none", PNG_FILTER_NONE, SPNG_FILTER_CHOICE_NONE}, {"sub", PNG_FILTER_SUB, SPNG_FILTER_CHOICE_SUB},
    {"up", PNG_FILTER_UP, SPNG_FILTER_CHOICE_UP},       {"paeth", PNG_FILTER_PAETH, SPNG_FILTER_CHOICE_PAETH},
    {"all", PNG_ALL_FILTERS, SPNG_FILTER_CHOICE_ALL}};

void Register(const std::string& name, const std::string& set, Encoder encoder) {
    benchmark::RegisterBenchmark(("PngEncode/" + set + "/" + name).c_str(),
                                 [set, encoder](benchmark::State& state) { Encode(state, set, encoder); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
}

const bool kRegistered = [] {
    using liro::png::PngLevel;
    for (const std::string set : {"photo", "flat", "samples"}) {
        for (const Filters& filters : kFilters)
            for (int level = 1; level <= 9; ++level) {
                const bool wanted = std::string(filters.name) == "up" || std::string(filters.name) == "all" ||
                                    level == 1 || level == 6;
                if (!wanted) continue;
                Register("libpng/level:" + std::to_string(level) + "/filter:" + filters.name, set,
                         [level, filters](const Image& image) { return EncodeLibpng(image, level, filters.libpng); });
            }
        for (const Filters& filters : kFilters)
            for (int level : {1, 6, 9}) {
                if (std::string(filters.name) != "up" && std::string(filters.name) != "all") continue;
                Register("spng/level:" + std::to_string(level) + "/filter:" + filters.name, set,
                         [level, filters](const Image& image) { return EncodeSpng(image, level, filters.spng, -1); });
                if (level == 1)
                    Register("spng/level:1/filter:" + std::string(filters.name) + "/strategy:rle", set,
                             [filters](const Image& image) { return EncodeSpng(image, 1, filters.spng, 3 /* Z_RLE */); });
            }
        for (int level : {1, 2, 6, 9, 12})
            for (bool adaptive : {false, true})
                Register("libdeflate/level:" + std::to_string(level) + "/filter:" + (adaptive ? "adaptive" : "up"), set,
                         [level, adaptive](const Image& image) { return EncodeLibdeflate(image, level, adaptive); });
        for (const auto& [levelName, level] :
             {std::pair{"fast", PngLevel::Fast}, {"default", PngLevel::Default}, {"small", PngLevel::Small}})
            for (int threads : {1, 4})
                Register(std::string("liro/") + levelName + "/threads:" + std::to_string(threads), set,
                         [level, threads](const Image& image) { return EncodeLiro(image, level, threads); });
    }
    return true;
}();

}  // namespace
