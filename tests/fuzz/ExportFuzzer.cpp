// libFuzzer target for the whole export, in memory: the reader, the reference host (job system,
// work stealing, mask slots), the library's decoder and alpha-mask jobs, the layer images with and
// without --canvas placement, the PNGs and the manifest. The library is its sources linked in and
// built with the sanitizers (libliro.so is never loaded); nothing is written to disk.
//
// An input must fail with ReadError or UnsupportedModeError, or export, each layer either giving
// its PNG or an error the manifest names: a reader error, one of the library's exceptions, or a
// layer past the library's views. Anything else (a crash, a sanitizer report, any other error, an
// allocation past the RSS limit) is a fault. The last byte picks --canvas, so the fuzzer steers it
// like the rest of the input while the samples still seed it unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "DecodeType.h"
#include "Document.h"
#include "Export.h"
#include "JobSystem.h"
#include "LayerDecoder.h"
#include "Library.h"
#include "entry/Binding.h"

extern "C" {
void AlphaMaskJobEntry(void* data, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_ALPHA_MASK_JOB_ID);
void DecoderJobEntry(void* jobData, void* additionalPtr, void* bufferRangePatchData, void* ranges, int32_t jobIndex)
    LIRO_ASM_NAME(LIRO_DECODER_JOB_ID);
int64_t DebugQuery(int32_t kind, int32_t arg) LIRO_ASM_NAME(LIRO_EXPORT_DEBUG_QUERY);
}

namespace {

using namespace liro;

// Images past this many pixels are no different in kind, only slower to encode: documents whose
// canvas or layers are larger are read but not exported.
constexpr uint64_t kMaxPixelsPerImage = uint64_t{1} << 20;
constexpr uint64_t kMaxPixelsPerInput = uint64_t{1} << 22;

struct Host {
    host::Library library{host::Library::LinkedEntries{&Initialize, &DecoderJobEntry, &AlphaMaskJobEntry, &DebugQuery}};
    host::JobSystem jobs{3};
    host::LayerDecoder decoder{library, jobs};

    Host() { library.Bind(); }
};

uint64_t Pixels(const psd::Bounds& bounds) {
    return static_cast<uint64_t>(bounds.Width()) * static_cast<uint64_t>(bounds.Height());
}

bool SmallEnough(const psd::Document& document, bool canvas) {
    const uint64_t canvasPixels = uint64_t{document.width} * document.height;
    uint64_t total = canvasPixels;
    for (const psd::Layer& layer : document.layers) {
        const uint64_t pixels = canvas && !layer.bounds.Empty() ? canvasPixels : Pixels(layer.bounds);
        if (Pixels(layer.bounds) > kMaxPixelsPerImage) return false;
        total += pixels;
    }
    return canvasPixels <= kMaxPixelsPerImage && total <= kMaxPixelsPerInput;
}

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "fault: %s\n", what.c_str());
    std::abort();
}

// An error the manifest gives a layer or the composite that is not the file's fault.
void CheckError(const cli::Json& error) {
    if (error.is_null()) return;
    const std::string type = error["type"].get<std::string>(), message = error["message"].get<std::string>();
    if (type == "ReadError" || type.rfind("System.", 0) == 0) return;
    if (type == "Error" && message.find("the library's views hold") != std::string::npos) return;
    Fault(type + ": " + message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const bool canvas = size > 0 && (data[size - 1] & 1) != 0;
    psd::Document document;
    layers::LayerPlanes planes;
    try {
        document = psd::ReadDocument(std::vector<uint8_t>(data, data + size), "fuzz.psd");
        planes = layers::DecodeTypeFor(document);
    } catch (const psd::ReadError&) {
        return 0;
    } catch (const layers::UnsupportedModeError&) {
        return 0;
    }
    if (!SmallEnough(document, canvas)) return 0;

    cli::ExportOptions options;
    options.canvas = canvas;
    std::vector<std::string> names;
    const cli::OutputSink keepNames = [&names](const std::string& name, std::span<const uint8_t> bytes) {
        if (bytes.empty()) Fault("an empty " + name);
        names.push_back(name);
    };
    std::ostringstream errors;
    const cli::ExportResult result =
        cli::ExportDocument(document, planes, keepNames, options, host.decoder, errors, nullptr);

    CheckError(result.manifest["composite"]["error"]);
    for (const cli::Json& layer : result.manifest["layers"]) CheckError(layer["error"]);
    if (names.empty() || names.back() != "manifest.json") Fault("no manifest.json at the end");
    if (names.size() != static_cast<size_t>(result.layerFiles) + (result.composite ? 1 : 0) + 1)
        Fault("the files written disagree with the counts");
    return 0;
}
