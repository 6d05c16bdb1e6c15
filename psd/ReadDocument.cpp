// The document's structure, section by section: header, colour mode data, image resources, the
// layer and mask information, and where the composite lies. Nothing is decoded here.
#include "AdditionalInformation.h"
#include "ByteReader.h"
#include "Document.h"
#include "Failure.h"
#include "Header.h"
#include "LayerRecords.h"
#include "Limits.h"

namespace liro::psd {
namespace {

constexpr const char* kLayerAndMaskInformation = "layer and mask information";
constexpr const char* kGlobalLayerMask = "global layer mask information";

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
    // The global layer mask information and the blocks after it carry no pixels: damage to them
    // is a warning, and the section's length leads on to the composite.
    section.SetPlace(kGlobalLayerMask);
    if (section.Remaining() < 4) {
        document.warnings.push_back(std::string(kGlobalLayerMask) + ": the section ends " +
                                    ByteCount(section.Remaining()) + " into its 4-byte length; they are skipped");
        return;
    }
    uint32_t globalMaskLength = section.U32("global layer mask information length");
    std::string cut;
    section.SubUpTo(globalMaskLength, kGlobalLayerMask, kGlobalLayerMask, cut);
    if (!cut.empty()) {
        document.warnings.push_back(std::string(kGlobalLayerMask) + ": " + cut + "; read up to there");
        return;
    }

    section.SetPlace(kLayerAndMaskInformation);
    while (std::optional<InformationBlock> block = NextBlock(section, large, document.warnings)) {
        // 16- and 32-bit documents keep their layers here and leave the layer information empty.
        // Those blocks carry the pixels: one cut short is an error, not a warning.
        const bool layers = block->Is("Lr16") || block->Is("Lr32");
        if (layers && !block->cut.empty()) section.Fail(ReadErrorKind::Malformed, block->cut);
        if (layers && document.layers.empty() && block->data.Remaining() > 0) ReadLayerInfo(block->data, document);
        // Transparency of the composite in documents whose layer count is not negative.
        if (block->Is("Mtrn") || block->Is("Mt16") || block->Is("Mt32")) document.compositeHasTransparency = true;
        if (!layers)
            document.information.push_back(InformationArea{std::string(reinterpret_cast<const char*>(block->key), 4),
                                                           block->data.Position(), block->data.Remaining()});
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
