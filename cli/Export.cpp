#include "Export.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>

#include "OutputFile.h"
#include "PngWriter.h"
#include "Render.h"
#include "SafeName.h"
#include "TerminalText.h"
#include "compose/DocumentRender.h"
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

// How many groups enclose the layer.
int Depth(const psd::Document& document, const psd::Layer& layer) {
    int depth = 0;
    for (int parent = layer.parent; parent >= 0; parent = document.layers[static_cast<size_t>(parent)].parent) ++depth;
    return depth;
}

// For --groups merged: the merged group's PNG in the group's own entry, with the layers that went
// into it; those layers' entries point at it (`mergedInto`) instead of getting a PNG of their own.
struct MergedGroups {
    std::vector<int> groups;      // the merged groups' own records, top first
    std::vector<int> mergedInto;  // by layer index: the merged group it went into, or -1

    MergedGroups(const psd::Document& document, const ExportOptions& options)
        : mergedInto(document.layers.size(), -1) {
        if (!options.mergeGroups) return;
        for (auto layer = document.layers.rbegin(); layer != document.layers.rend(); ++layer)
            if (compose::IsGroup(*layer) && Depth(document, *layer) == options.groupDepth) groups.push_back(layer->index);
        // Every layer inside a merged group, dividers included, belongs to it.
        for (const psd::Layer& layer : document.layers)
            for (int parent = layer.parent; parent >= 0; parent = document.layers[static_cast<size_t>(parent)].parent)
                if (std::find(groups.begin(), groups.end(), parent) != groups.end()) mergedInto[layer.index] = parent;
    }
};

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
                   {"rendered", !document.compositeStored},
                   {"transparency", document.compositeHasTransparency},
                   {"error", nullptr}};
    // A placeholder (the file says it holds no real merged image) is not the document's image:
    // the document rendered from its layers takes its place.
    composite["error"] = Attempt("composite image", errors, BytesToDecode(canvasWidth, canvasHeight, planes, 0), [&] {
        layers::Image image;
        if (document.compositeStored) {
            image = layers::DecodeCompositeImage(document, planes, decoder, &result.timings.decode);
        } else {
            compose::RenderResult rendered = compose::RenderDocument(document, planes, decoder, options.threads);
            ReportRender(document, rendered, errors);
            composite["warnings"] = rendered.warnings;
            if (!rendered.errors.empty()) throw std::runtime_error(rendered.errors.front());
            image = std::move(rendered.image);
        }
        OutputPng(output, "composite.png", image, options.png, result.timings);
        composite["file"] = "composite.png";
        result.composite = true;
    });
    if (!composite["error"].is_null()) ++result.failures;
    if (progress != nullptr)
        *progress << "composite: " << (composite["error"].is_null() ? "composite.png" : "error") << "\n" << std::flush;
    result.manifest["composite"] = std::move(composite);

    MergedGroups merged(document, options);
    if (options.mergeGroups) result.manifest["groups"] = Json{{"merged", true}, {"depth", options.groupDepth}};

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
        const int mergedInto = merged.mergedInto[layer.index];
        const bool mergedGroup = std::find(merged.groups.begin(), merged.groups.end(), layer.index) != merged.groups.end();
        if (mergedInto >= 0 && Selected(layer, options) &&
            Selected(document.layers[static_cast<size_t>(mergedInto)], options)) {
            reason = "merged";
            entry["mergedInto"] = mergedInto;
        } else if (mergedGroup && Selected(layer, options) && reason != "hidden") {
            reason.clear();
            entry["layers"] = Json::array();
            const std::string fileName = LayerFileName(layer.index, layer.name, indexDigits);
            bool drawn = false;
            const uint64_t bytesNeeded = BytesToDecode(canvasWidth, canvasHeight, planes, canvasBytes);
            entry["error"] = Attempt(LayerLabel(layer), errors, bytesNeeded, [&] {
                compose::RenderResult rendered = compose::RenderGroup(document, layer.index, planes, decoder, options.threads);
                entry["layers"] = rendered.layers;
                for (const int drawnLayer : rendered.layers)  // the layers clipped to the group too
                    if (drawnLayer != layer.index) merged.mergedInto[static_cast<size_t>(drawnLayer)] = layer.index;
                entry["warnings"] = rendered.warnings;
                ReportRender(document, rendered, errors);
                if (!rendered.errors.empty()) throw std::runtime_error(rendered.errors.front());
                if (rendered.image.pixels.empty()) return;
                layers::Image image = std::move(rendered.image);
                if (options.canvas)
                    image = layers::PlaceOnCanvas(image, rendered.region.left, rendered.region.top, canvasWidth, canvasHeight);
                entry["mergedBounds"] = Json{{"left", rendered.region.left},
                                             {"top", rendered.region.top},
                                             {"width", rendered.region.width},
                                             {"height", rendered.region.height}};
                OutputPng(output, fileName, image, options.png, result.timings);
                drawn = true;
            });
            if (!entry["error"].is_null()) {
                reason = "error";
                ++result.failures;
            } else if (drawn) {
                entry["file"] = fileName;
                ++result.layerFiles;
            } else {
                reason = "empty";
            }
        } else if (reason.empty()) {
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
