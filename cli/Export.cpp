#include "Export.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>

#include "OutputFile.h"
#include "PngWriter.h"
#include "SafeName.h"
#include "TerminalText.h"
#include "host/LiroError.h"
#include "layers/LayerImage.h"
#include "psd/ChannelDecoder.h"

namespace liro::cli {
namespace {

// What decoding an image of `width` x `height` pixels takes at least: its RGBA pixels and the
// planes the decoder reads (colour planes and transparency), plus a canvas-sized copy when placed.
uint64_t BytesToDecode(int64_t width, int64_t height, const layers::LayerPlanes& planes, uint64_t canvasBytes) {
    const auto pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0));
    return pixels * (4 + static_cast<uint64_t>(planes.colorChannels + 1) * static_cast<uint64_t>(planes.byteDepth)) +
           canvasBytes;
}

// Runs `work`; on failure returns the manifest's {"type", "message"} and writes the stderr line.
// Reader errors name the file and the place themselves; the others get `place` in front. Text
// from the file is escaped on stderr; the manifest keeps it whole.
Json Attempt(const std::string& place, std::ostream& errors, uint64_t bytesNeeded, const std::function<void()>& work) {
    Json error;
    try {
        work();
        return nullptr;
    } catch (const host::LiroError& failure) {
        error = Json{{"type", failure.TypeName()}, {"kind", nullptr}, {"message", failure.Message()}};
        errors << "liro: " << place << ": " << EscapeForTerminal(failure.TypeName()) << ": "
               << EscapeForTerminal(failure.Message()) << "\n";
    } catch (const psd::ReadError& failure) {
        error = Json{{"type", "ReadError"},
                     {"kind", psd::ReadErrorKindName(failure.Kind())},
                     {"message", failure.what()}};
        errors << "liro: " << EscapeForTerminal(failure.what()) << "\n";
    } catch (const std::bad_alloc&) {
        const std::string message = "out of memory: decoding it needs at least " + std::to_string(bytesNeeded) + " bytes";
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", message}};
        errors << "liro: " << place << ": " << message << "\n";
    } catch (const std::exception& failure) {
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", failure.what()}};
        errors << "liro: " << place << ": " << EscapeForTerminal(failure.what()) << "\n";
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
    if (options.visibleOnly && !layer.visibleInDocument) return "hidden";
    if (layer.section == psd::SectionKind::GroupEnd) return "group divider";
    if (layer.section != psd::SectionKind::Normal) return "group";
    if (layer.bounds.Empty()) return "empty";
    return "";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Encodes the image as PNG and hands it to the output, adding the time of each to the timings.
void OutputPng(const OutputSink& output, const std::string& name, const layers::Image& image, const PngOptions& options,
               ExportTimings& timings) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> png = EncodePng(image.pixels, image.width, image.height, options);
    timings.png += SecondsSince(start);
    start = std::chrono::steady_clock::now();
    output(name, png);
    timings.write += SecondsSince(start);
}

}  // namespace

ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes, const OutputSink& output,
                            const ExportOptions& options, const host::LayerDecoder& decoder, std::ostream& errors,
                            std::ostream* progress) {
    ExportResult result;
    result.manifest = DescribeDocument(document);
    result.manifest["decodeType"] = layers::DecodeTypeName(planes.decodeType);
    result.manifest["canvas"] = options.canvas;
    const auto canvasWidth = static_cast<int32_t>(document.width);
    const auto canvasHeight = static_cast<int32_t>(document.height);

    const uint64_t canvasBytes = options.canvas ? uint64_t{document.width} * document.height * 4 : 0;
    auto warn = [&](const std::string& warning) {
        errors << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    };
    for (const std::string& warning : document.warnings) warn(warning);
    for (const psd::Layer& layer : document.layers)
        for (const std::string& warning : layer.warnings) warn(warning);

    Json composite{{"file", nullptr},
                   {"stored", document.compositeStored},
                   {"transparency", document.compositeHasTransparency},
                   {"error", nullptr}};
    // A placeholder (the file says it holds no real merged image) is not the document's image.
    if (document.compositeStored)
        composite["error"] = Attempt("composite image", errors, BytesToDecode(canvasWidth, canvasHeight, planes, 0), [&] {
            const layers::Image image = layers::DecodeCompositeImage(document, planes, decoder, &result.timings.decode);
            OutputPng(output, "composite.png", image, options.png, result.timings);
            composite["file"] = "composite.png";
            result.composite = true;
        });
    if (!composite["error"].is_null()) ++result.failures;
    if (progress != nullptr)
        *progress << "composite: " << (composite["error"].is_null() ? "composite.png" : "error") << "\n" << std::flush;
    result.manifest["composite"] = std::move(composite);

    const size_t total = static_cast<size_t>(
        std::count_if(document.layers.begin(), document.layers.end(),
                      [&](const psd::Layer& layer) { return Selected(layer, options); }));
    size_t done = 0;
    const int indexDigits = LayerIndexDigits(document.layers.size());
    Json layers = Json::array();
    for (const psd::Layer& layer : document.layers) {
        Json entry = DescribeLayer(layer);
        entry["file"] = nullptr;
        entry["reason"] = nullptr;
        entry["error"] = nullptr;
        std::string reason = ReasonWithoutFile(layer, options);
        if (reason.empty()) {
            const std::string fileName = LayerFileName(layer.index, layer.name, indexDigits);
            const uint64_t bytesNeeded =
                BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes, canvasBytes);
            entry["error"] = Attempt(LayerLabel(layer), errors, bytesNeeded, [&] {
                layers::Image image = layers::DecodeLayerImage(document, layer, planes, decoder, &result.timings.decode);
                if (options.canvas)
                    image = layers::PlaceOnCanvas(image, layer.bounds.left, layer.bounds.top, canvasWidth, canvasHeight);
                OutputPng(output, fileName, image, options.png, result.timings);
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

    const std::string manifest = result.manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    output("manifest.json", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
    return result;
}

ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress) {
    const OutputSink toFolder = [&outDir](const std::string& name, std::span<const uint8_t> bytes) {
        WriteOutputFile(outDir, name, bytes);
    };
    return ExportDocument(document, planes, toFolder, options, decoder, errors, progress);
}

}  // namespace liro::cli
