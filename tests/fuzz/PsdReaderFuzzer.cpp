// libFuzzer target for the PSD/PSB reader: any input either reads or fails with ReadError, and so
// does decoding every layer channel and the composite of a document that reads. Anything else
// (a crash, a sanitizer report, another exception, an allocation past the RSS limit) is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    liro::psd::Document document;
    try {
        document = liro::psd::ReadDocument(std::vector<uint8_t>(data, data + size), "fuzz.psd");
    } catch (const liro::psd::ReadError&) {
        return 0;
    }
    for (const liro::psd::Layer& layer : document.layers) {
        for (const liro::psd::ChannelInfo& channel : layer.channels) {
            try {
                liro::psd::DecodeLayerChannel(document, layer, channel);
            } catch (const liro::psd::ReadError&) {
            }
        }
    }
    try {
        liro::psd::DecodeComposite(document);
    } catch (const liro::psd::ReadError&) {
    }
    return 0;
}
