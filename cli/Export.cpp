#include "Export.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <functional>
#include <stdexcept>

#include "ChannelDecoder.h"
#include "LayerImage.h"
#include "LiroError.h"
#include "PngWriter.h"
#include "SafeName.h"

namespace liro::cli {
namespace {

// Runs `work`; on failure returns the manifest's {"type", "message"} and writes the stderr line.
// Reader errors name the file and the place themselves; the others get `place` in front.
Json Attempt(const std::string& place, std::ostream& errors, const std::function<void()>& work) {
    Json error;
    try {
        work();
        return nullptr;
    } catch (const host::LiroError& failure) {
        error = Json{{"type", failure.TypeName()}, {"message", failure.Message()}};
        errors << "liro: " << place << ": " << failure.TypeName() << ": " << failure.Message() << "\n";
    } catch (const psd::ReadError& failure) {
        error = Json{{"type", "ReadError"}, {"message", failure.what()}};
        errors << "liro: " << failure.what() << "\n";
    } catch (const std::exception& failure) {
        error = Json{{"type", "Error"}, {"message", failure.what()}};
        errors << "liro: " << place << ": " << failure.what() << "\n";
    }
    return error;
}

bool Selected(const psd::Layer& layer, const ExportOptions& options) {
    return options.layers.empty() ||
           std::find(options.layers.begin(), options.layers.end(), layer.index) != options.layers.end();
}

// Why a layer has no PNG even before it is decoded, or "" when it gets one.
std::string ReasonWithoutFile(const psd::Layer& layer, const ExportOptions& options) {
    if (!Selected(layer, options)) return "not selected";
    if (layer.section == psd::SectionKind::GroupEnd) return "group divider";
    if (layer.section != psd::SectionKind::Normal) return "group";
    if (layer.bounds.Empty()) return "empty";
    return "";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path.string() + " for writing");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fclose(file.release()) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// Encodes the image as PNG and writes it, adding the time of each to the timings.
void ExportPng(const layers::Image& image, const std::filesystem::path& path, const PngOptions& options,
               ExportTimings& timings) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> png = EncodePng(image.pixels, image.width, image.height, options);
    timings.png += SecondsSince(start);
    start = std::chrono::steady_clock::now();
    WriteFileBytes(path, png);
    timings.write += SecondsSince(start);
}

}  // namespace

ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress) {
    ExportResult result;
    result.manifest = DescribeDocument(document);
    result.manifest["decodeType"] = layers::DecodeTypeName(planes.decodeType);
    result.manifest["canvas"] = options.canvas;
    const auto canvasWidth = static_cast<int32_t>(document.width);
    const auto canvasHeight = static_cast<int32_t>(document.height);

    Json composite{{"file", nullptr}, {"transparency", document.compositeHasTransparency}, {"error", nullptr}};
    composite["error"] = Attempt("composite image", errors, [&] {
        const layers::Image image = layers::DecodeCompositeImage(document, planes, decoder, &result.timings.decode);
        ExportPng(image, outDir / "composite.png", options.png, result.timings);
        composite["file"] = "composite.png";
        result.composite = true;
    });
    if (!composite["error"].is_null()) ++result.failures;
    result.manifest["composite"] = std::move(composite);

    const size_t total = static_cast<size_t>(
        std::count_if(document.layers.begin(), document.layers.end(),
                      [&](const psd::Layer& layer) { return Selected(layer, options); }));
    size_t done = 0;
    Json layers = Json::array();
    for (const psd::Layer& layer : document.layers) {
        Json entry = DescribeLayer(layer);
        entry["file"] = nullptr;
        entry["reason"] = nullptr;
        entry["error"] = nullptr;
        std::string reason = ReasonWithoutFile(layer, options);
        if (reason.empty()) {
            const std::string fileName = LayerFileName(layer.index, layer.name);
            entry["error"] = Attempt(LayerLabel(layer), errors, [&] {
                layers::Image image = layers::DecodeLayerImage(document, layer, planes, decoder, &result.timings.decode);
                if (options.canvas)
                    image = layers::PlaceOnCanvas(image, layer.bounds.left, layer.bounds.top, canvasWidth, canvasHeight);
                ExportPng(image, outDir / fileName, options.png, result.timings);
            });
            if (entry["error"].is_null()) {
                entry["file"] = fileName;
                ++result.layerFiles;
            } else {
                reason = "error";
                ++result.failures;
            }
        }
        if (!reason.empty()) entry["reason"] = reason;
        if (progress != nullptr && Selected(layer, options))
            *progress << "[" << ++done << "/" << total << "] " << LayerLabel(layer) << ": "
                      << (entry["file"].is_null() ? reason : entry["file"].get<std::string>()) << "\n"
                      << std::flush;
        layers.push_back(std::move(entry));
    }
    result.manifest["layers"] = std::move(layers);

    const std::filesystem::path manifestPath = outDir / "manifest.json";
    std::ofstream manifest(manifestPath);
    manifest << result.manifest.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    if (!manifest.flush()) throw std::runtime_error("cannot write " + manifestPath.string());
    return result;
}

}  // namespace liro::cli
