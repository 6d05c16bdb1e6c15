// The document's structure, section by section: header, colour mode data, image resources, the
// layer and mask information, and where the composite lies. Nothing is decoded here.
#include "AdditionalInformation.h"
#include "ByteReader.h"
#include "Document.h"
#include "Header.h"
#include "LayerRecords.h"
#include "Limits.h"

namespace liro::psd {
namespace {

constexpr const char* kLayerAndMaskInformation = "layer and mask information";

void ReadLayerAndMaskInformation(ByteReader& file, Document& document) {
    const bool large = IsLarge(document.version);
    file.SetPlace(kLayerAndMaskInformation);
    uint64_t sectionLength = file.Length(large, "layer and mask information length");
    ByteReader section = file.Sub(sectionLength, kLayerAndMaskInformation, kLayerAndMaskInformation);
    if (sectionLength == 0) return;

    uint64_t infoLength = section.Length(large, "layer information length");
    ByteReader info = section.Sub(infoLength, "layer information", "layer information");
    if (infoLength > 0) ReadLayerInfo(info, document);  // may end in padding, which `Sub` stepped past

    // Older writers end the section after the layer information.
    if (section.Remaining() == 0) return;
    section.SetPlace("global layer mask information");
    uint32_t globalMaskLength = section.U32("global layer mask information length");
    section.Sub(globalMaskLength, "global layer mask information", "global layer mask information");

    section.SetPlace(kLayerAndMaskInformation);
    while (std::optional<InformationBlock> block = NextBlock(section, large)) {
        // 16- and 32-bit documents keep their layers here and leave the layer information empty.
        if ((block->Is("Lr16") || block->Is("Lr32")) && document.layers.empty() && block->data.Remaining() > 0)
            ReadLayerInfo(block->data, document);
    }
}

}  // namespace

Document ReadDocument(FileBytes bytes, std::string name) {
    Document document;
    document.name = std::move(name);
    document.bytes = std::move(bytes);
    const uint64_t size = document.bytes.size();
    ByteReader file(document.bytes.data(), size, document.name, 0, size, "file", "header");

    ReadHeader(file, document);
    ReadColorModeDataAndResources(file, document);
    ReadLayerAndMaskInformation(file, document);

    file.SetPlace("composite image");
    document.compositeCompression = static_cast<Compression>(file.U16("compression field"));
    document.compositeOffset = file.Position();
    document.compositeLength = file.Remaining();
    return document;
}

}  // namespace liro::psd
