// libFuzzer target for the compositor on layer trees of hostile shape (LayerTreeFuzzInput.h): the
// document rendered whole and each group rendered alone, as `liro render` and `--groups merged`
// do. Layer errors and the reader's refusals are the file's; a crash, a sanitizer report, any other exception, or memory
// past libFuzzer's -malloc_limit_mb (./run fuzz sets it) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "LayerTreeFuzzInput.h"
#include "LinkedHost.h"
#include "compose/DocumentRender.h"
#include "layers/DecodeType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static liro::fuzz::LinkedHost host;
    liro::psd::Document document;
    try {  // the reader refuses some trees (names past the group-path budget): the file's fault
        document = liro::psd::ReadDocument(liro::fuzz::LayerTreeDocument(std::span<const uint8_t>(data, size)), "tree.psd");
    } catch (const liro::psd::ReadError&) {
        return 0;
    }
    const liro::layers::LayerPlanes planes = liro::layers::DecodeTypeFor(document);
    try {
        liro::compose::RenderDocument(document, planes, host.decoder, 2);
        for (const liro::psd::Layer& layer : document.layers)
            if (liro::compose::IsGroup(layer)) liro::compose::RenderGroup(document, layer.index, planes, host.decoder, 2);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "fault: %s\n", failure.what());
        std::abort();
    }
    return 0;
}
