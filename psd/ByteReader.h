// Bounds-checked big-endian reads over one area of the file (a section, a record, a block). Every
// read first checks that its bytes lie inside the area; one that does not throws ReadError naming
// the place, where the area (or the file) ends and how many bytes are missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Document.h"

namespace liro::psd {

class ByteReader {
public:
    // The area [begin, end) of a file of fileSize bytes at `bytes`; end <= fileSize.
    ByteReader(const uint8_t* bytes, uint64_t fileSize, std::string_view file, uint64_t begin, uint64_t end,
               std::string area, std::string place)
        : bytes_(bytes), fileSize_(fileSize), file_(file), position_(begin), end_(end),
          area_(std::move(area)), place_(std::move(place)) {}

    uint64_t Position() const { return position_; }
    uint64_t End() const { return end_; }
    uint64_t Remaining() const { return end_ - position_; }
    const std::string& Place() const { return place_; }
    const std::string& AreaName() const { return area_; }
    void SetPlace(std::string place) { place_ = std::move(place); }
    std::string_view File() const { return file_; }
    uint64_t FileSize() const { return fileSize_; }
    const uint8_t* FileBytes() const { return bytes_; }

    // Throws unless `count` more bytes lie inside the area; `what` names what they would hold.
    void Need(uint64_t count, std::string_view what) const {
        if (count > end_ - position_) FailShort(count, what);
    }

    uint8_t U8(std::string_view what) {
        Need(1, what);
        return bytes_[position_++];
    }
    uint16_t U16(std::string_view what) {
        Need(2, what);
        const uint8_t* p = bytes_ + position_;
        position_ += 2;
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    uint32_t U32(std::string_view what) {
        Need(4, what);
        const uint8_t* p = bytes_ + position_;
        position_ += 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    uint64_t U64(std::string_view what) {
        Need(8, what);
        uint64_t high = U32(what);
        return high << 32 | U32(what);
    }
    int16_t I16(std::string_view what) { return static_cast<int16_t>(U16(what)); }
    int32_t I32(std::string_view what) { return static_cast<int32_t>(U32(what)); }
    // A length field: 4 bytes, or 8 where the large document format widens it.
    uint64_t Length(bool wide, std::string_view what) { return wide ? U64(what) : U32(what); }

    // The next `count` bytes, which stay in the file's buffer.
    const uint8_t* Bytes(uint64_t count, std::string_view what) {
        Need(count, what);
        const uint8_t* p = bytes_ + position_;
        position_ += count;
        return p;
    }
    void Skip(uint64_t count, std::string_view what) { Bytes(count, what); }
    // Skips up to `count` bytes, fewer where the area ends first (padding that may be cut off).
    void SkipUpTo(uint64_t count) { position_ += count < Remaining() ? count : Remaining(); }

    // The next `length` bytes as an area of their own named `area`, and steps past them. Throws
    // when they run past this area or the file: "<what> of N bytes at offset O runs past ...".
    ByteReader Sub(uint64_t length, std::string area, std::string_view what);
    // The next `length` bytes as an area of their own, cut at this area's end when they run past
    // it; steps past them. `cut` gets the problem ("... runs past the end of ..."), or "" when they fit.
    ByteReader SubUpTo(uint64_t length, std::string area, std::string_view what, std::string& cut);
    // The same check without stepping: does [offset, offset + length) lie inside this area?
    void CheckSpan(uint64_t offset, uint64_t length, std::string_view what) const;
    // What CheckSpan would report, or "" when the bytes lie inside the area.
    std::string SpanProblem(uint64_t offset, uint64_t length, std::string_view what) const;

    [[noreturn]] void Fail(ReadErrorKind kind, std::string_view problem) const;

private:
    [[noreturn]] void FailShort(uint64_t count, std::string_view what) const;

    const uint8_t* bytes_;
    uint64_t fileSize_;
    std::string_view file_;
    uint64_t position_;
    uint64_t end_;
    std::string area_;
    std::string place_;
};

// The data of one additional-information block or image resource as an area of its own, named
// `place` in messages.
inline ByteReader AreaOf(const Document& document, const InformationArea& area, std::string place) {
    return ByteReader(document.bytes.data(), document.bytes.size(), document.name, area.offset,
                      area.offset + area.length, "additional information '" + area.key + "'", std::move(place));
}

}  // namespace liro::psd
