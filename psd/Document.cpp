/*
 * Turns the document's enum values into text, and finds a layer's channels or the information
 * areas of a layer or document. The lookups scan their vectors from the front and return null when
 * nothing matches. A result points into the layer's or document's own storage, so it is good only
 * while that vector stays unchanged.
 */
#include "Document.h"

namespace liro::psd {

std::string ColorModeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::Bitmap: return "Bitmap";
        case ColorMode::Grayscale: return "Grayscale";
        case ColorMode::Indexed: return "Indexed";
        case ColorMode::Rgb: return "RGB";
        case ColorMode::Cmyk: return "CMYK";
        case ColorMode::Multichannel: return "Multichannel";
        case ColorMode::Duotone: return "Duotone";
        case ColorMode::Lab: return "Lab";
    }
    // Reached by a value cast from the file that matches no enumerator: 5 gives "mode 5".
    return "mode " + std::to_string(static_cast<unsigned>(mode));
}

std::string CompressionName(Compression compression) {
    switch (compression) {
        case Compression::Raw: return "raw";
        case Compression::Rle: return "RLE";
        case Compression::Zip: return "ZIP";
        case Compression::ZipPrediction: return "ZIP with prediction";
    }
    return "compression " + std::to_string(static_cast<unsigned>(compression));
}

std::string ReadErrorKindName(ReadErrorKind kind) {
    switch (kind) {
        case ReadErrorKind::Truncated: return "truncated";
        case ReadErrorKind::BadSignature: return "badSignature";
        case ReadErrorKind::OutOfLimits: return "outOfLimits";
        case ReadErrorKind::CorruptCompressedData: return "corruptCompressedData";
        case ReadErrorKind::Unsupported: return "unsupported";
        case ReadErrorKind::Malformed: return "malformed";
        case ReadErrorKind::Unreadable: return "unreadable";
    }
    return "malformed";
}

const ChannelInfo* Layer::FindChannel(int16_t id) const {
    for (const ChannelInfo& channel : channels)
        if (channel.id == id) return &channel;
    return nullptr;
}

namespace {
// With duplicate keys the first area wins; later ones can be reached only by walking the vector.
const InformationArea* FindArea(const std::vector<InformationArea>& areas, std::string_view key) {
    for (const InformationArea& area : areas)
        if (area.key == key) return &area;
    return nullptr;
}
}  // namespace

const InformationArea* Layer::FindInformation(std::string_view key) const { return FindArea(information, key); }

const InformationArea* Document::FindInformation(std::string_view key) const { return FindArea(information, key); }

// The resource reader stores ids as decimal text, so the number is converted the same way here:
// 0x0421 is looked up as "1057".
const InformationArea* Document::FindResource(uint16_t id) const { return FindArea(resources, std::to_string(id)); }

}  // namespace liro::psd
