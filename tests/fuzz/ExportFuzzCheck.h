// What the export fuzz target (ExportFuzzer.cpp) does with one input, shared with the test that
// replays the kept inputs (tests/tool/ExportFuzzRegressionTest.cpp) through libliro.so.
//
// The input must fail with ReadError or UnsupportedModeError, or export with each layer giving
// its PNG or an error the manifest names: a reader error, one of the library's exceptions, or a
// size past the library's views. A composite or merged group rendered from the layers carries
// the first failing layer's own error, type and kind unchanged. Any other error is a fault; so is a crash or a sanitizer report. The last byte picks the options
// (bit 0 --canvas, bit 1 --groups merged at the top level, bit 2 --png-level fast), so the
// fuzzer steers them like the rest of the input while the samples still seed it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "layers/DecodeType.h"
#include "psd/Document.h"
#include "cli/Export.h"
#include "host/LayerDecoder.h"

namespace liro::fuzz {

// Images past this many pixels are no different in kind, only slower to encode: documents whose
// canvas or layers are larger are read but not exported.
inline constexpr uint64_t kMaxPixelsPerImage = uint64_t{1} << 20;
inline constexpr uint64_t kMaxPixelsPerInput = uint64_t{1} << 22;

inline uint64_t Pixels(const psd::Bounds& bounds) {
    return static_cast<uint64_t>(bounds.Width()) * static_cast<uint64_t>(bounds.Height());
}

inline bool SmallEnough(const psd::Document& document, bool canvas) {
    const uint64_t canvasPixels = uint64_t{document.width} * document.height;
    uint64_t total = canvasPixels;
    for (const psd::Layer& layer : document.layers) {
        if (Pixels(layer.bounds) > kMaxPixelsPerImage) return false;
        total += canvas && !layer.bounds.Empty() ? canvasPixels : Pixels(layer.bounds);
    }
    return canvasPixels <= kMaxPixelsPerImage && total <= kMaxPixelsPerInput;
}

// "" when the error (a manifest's layer or composite error, or null) is the file's fault.
inline std::string FaultIn(const cli::Json& error, const std::string& where) {
    if (error.is_null()) return "";
    const std::string type = error["type"].get<std::string>(), message = error["message"].get<std::string>();
    if (type == "ReadError" || type.rfind("System.", 0) == 0) return "";
    if (type == "Error" && (message.find("the library's views hold") != std::string::npos ||
                            message.find("fuzz.psd: ") != std::string::npos ||
                            message.find(": System.") != std::string::npos))
        return "";
    return where + ": " + type + ": " + message;
}

// Exports the input in memory; returns "" or what went wrong.
inline std::string ExportFaults(std::span<const uint8_t> input, const host::LayerDecoder& decoder) {
    const uint8_t choice = input.empty() ? 0 : input.back();
    const bool canvas = (choice & 1) != 0;
    psd::Document document;
    layers::LayerPlanes planes;
    try {
        document = psd::ReadDocument(std::vector<uint8_t>(input.begin(), input.end()), "fuzz.psd");
        planes = layers::DecodeTypeFor(document);
    } catch (const psd::ReadError&) {
        return "";
    } catch (const layers::UnsupportedModeError&) {
        return "";
    }
    if (!SmallEnough(document, canvas)) return "";

    cli::ExportOptions options;
    options.canvas = canvas;
    options.mergeGroups = (choice & 2) != 0;
    options.png.level = (choice & 4) != 0 ? cli::PngLevel::Fast : cli::PngLevel::Default;
    std::vector<std::string> names;
    std::string fault;
    const cli::OutputSink keepNames = [&](const std::string& name, std::span<const uint8_t> bytes) {
        if (bytes.empty()) fault = "an empty " + name;
        names.push_back(name);
    };
    std::ostringstream errors;
    const cli::ExportResult result = cli::ExportDocument(document, planes, keepNames, options, decoder, errors, nullptr);
    if (!fault.empty()) return fault;
    if (fault = FaultIn(result.manifest["composite"]["error"], "composite"); !fault.empty()) return fault;
    for (const cli::Json& layer : result.manifest["layers"])
        if (fault = FaultIn(layer["error"], "layer " + std::to_string(layer["index"].get<int>())); !fault.empty())
            return fault;
    if (names.empty() || names.back() != "manifest.json") return "no manifest.json at the end";
    if (names.size() != static_cast<size_t>(result.layerFiles) + (result.composite ? 1 : 0) + 1)
        return "the files written disagree with the counts";
    return "";
}

}  // namespace liro::fuzz
