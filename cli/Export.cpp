#include "Export.h"

#include <algorithm>
#include <fstream>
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
        error = Json{{"type", failure.TypeName()}, {"kind", nullptr}, {"message", failure.Message()}};
        errors << "liro: " << place << ": " << failure.TypeName() << ": " << failure.Message() << "\n";
    } catch (const psd::ReadError& failure) {
        error = Json{{"type", "ReadError"},
                     {"kind", psd::ReadErrorKindName(failure.Kind())},
                     {"message", failure.what()}};
        errors << "liro: " << failure.what() << "\n";
    } catch (const std::exception& failure) {
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", failure.what()}};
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
    if (options.visibleOnly && !layer.visibleInDocument) return "hidden";
    if (layer.section == psd::SectionKind::GroupEnd) return "group divider";
    if (layer.section != psd::SectionKind::Normal) return "group";
    if (layer.bounds.Empty()) return "empty";
    return "";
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

    auto warn = [&](const std::string& warning) { errors << "liro: warning: " << document.name << ": " << warning << "\n"; };
    for (const std::string& warning : document.warnings) warn(warning);
    for (const psd::Layer& layer : document.layers)
        for (const std::string& warning : layer.warnings) warn(warning);

    Json composite{{"file", nullptr},
                   {"stored", document.compositeStored},
                   {"transparency", document.compositeHasTransparency},
                   {"error", nullptr}};
    // A placeholder (the file says it holds no real merged image) is not the document's image.
    if (document.compositeStored)
        composite["error"] = Attempt("composite image", errors, [&] {
            const layers::Image image = layers::DecodeCompositeImage(document, planes, decoder);
            WritePng((outDir / "composite.png").string(), image.pixels, image.width, image.height);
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
                layers::Image image = layers::DecodeLayerImage(document, layer, planes, decoder);
                if (options.canvas)
                    image = layers::PlaceOnCanvas(image, layer.bounds.left, layer.bounds.top, canvasWidth, canvasHeight);
                WritePng((outDir / fileName).string(), image.pixels, image.width, image.height);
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
