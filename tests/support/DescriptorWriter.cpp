/*
 * Serialises a descriptor into one growing big-endian byte buffer. The typed methods go through
 * Item, which counts the item in the innermost open level and writes its key and type code, and
 * then they append the value. A level's item count is unknown when it starts, so a zero is
 * reserved and its offset kept on a stack until End() patches it. The constructor opens the
 * outermost level, so Bytes() needs one End() for it besides those for nested objects and lists.
 */
#include "DescriptorWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace liro::test {

DescriptorWriter::DescriptorWriter(const std::string& classId) {
    U32(1);  // the class name: one NUL unit, as the editor writes an empty name
    bytes_.push_back(0);
    bytes_.push_back(0);
    Identifier(classId);
    // The offset is taken before U32 appends the placeholder, since End() patches the four bytes
    // that start there.
    open_.push_back(Open{bytes_.size(), 0, false});
    U32(0);
}

void DescriptorWriter::U32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

void DescriptorWriter::Patch(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Four-character ids as the editor writes them (length 0), longer ones with their length.
void DescriptorWriter::Identifier(const std::string& id) {
    // Length 0 stands for exactly four characters: "null" is written as 00 00 00 00 and its
    // letters, a five-letter id starts with 00 00 00 05.
    U32(id.size() == 4 ? 0 : static_cast<uint32_t>(id.size()));
    bytes_.insert(bytes_.end(), id.begin(), id.end());
}

void DescriptorWriter::Item(const std::string& key, const std::string& type) {
    // Throws before anything is appended, so an item added after the last End() leaves the buffer
    // unchanged.
    if (open_.empty()) throw std::logic_error("descriptor already ended");
    Open& open = open_.back();
    ++open.count;
    // List elements carry no key in the bytes, so a key passed for one is dropped.
    if (!open.list) Identifier(key);
    bytes_.insert(bytes_.end(), type.begin(), type.end());
}

DescriptorWriter& DescriptorWriter::Double(const std::string& key, double value) {
    Item(key, "doub");
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    U32(static_cast<uint32_t>(bits >> 32));
    U32(static_cast<uint32_t>(bits));
    return *this;
}

DescriptorWriter& DescriptorWriter::UnitFloat(const std::string& key, const std::string& unit, double value) {
    Item(key, "UntF");
    bytes_.insert(bytes_.end(), unit.begin(), unit.end());
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    U32(static_cast<uint32_t>(bits >> 32));
    U32(static_cast<uint32_t>(bits));
    return *this;
}

DescriptorWriter& DescriptorWriter::Long(const std::string& key, int32_t value) {
    Item(key, "long");
    U32(static_cast<uint32_t>(value));
    return *this;
}

DescriptorWriter& DescriptorWriter::Bool(const std::string& key, bool value) {
    Item(key, "bool");
    bytes_.push_back(value ? 1 : 0);
    return *this;
}

DescriptorWriter& DescriptorWriter::Text(const std::string& key, const std::u16string& value) {
    Item(key, "TEXT");
    // The count includes the closing zero unit: a text of two units stores 3 and takes six bytes
    // after the count.
    U32(static_cast<uint32_t>(value.size() + 1));
    for (const char16_t unit : value) {
        bytes_.push_back(static_cast<uint8_t>(unit >> 8));
        bytes_.push_back(static_cast<uint8_t>(unit));
    }
    bytes_.push_back(0);
    bytes_.push_back(0);
    return *this;
}

DescriptorWriter& DescriptorWriter::Enum(const std::string& key, const std::string& type, const std::string& value) {
    Item(key, "enum");
    Identifier(type);
    Identifier(value);
    return *this;
}

DescriptorWriter& DescriptorWriter::Raw(const std::string& key, const std::vector<uint8_t>& data) {
    Item(key, "tdta");
    U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

DescriptorWriter& DescriptorWriter::BeginObject(const std::string& key, const std::string& classId) {
    // Must run before the new level is pushed, so that the object counts as one item of its parent
    // and not of itself.
    Item(key, "Objc");
    U32(1);
    bytes_.push_back(0);
    bytes_.push_back(0);
    Identifier(classId);
    open_.push_back(Open{bytes_.size(), 0, false});
    U32(0);
    return *this;
}

DescriptorWriter& DescriptorWriter::BeginList(const std::string& key) {
    Item(key, "VlLs");
    open_.push_back(Open{bytes_.size(), 0, true});
    U32(0);
    return *this;
}

DescriptorWriter& DescriptorWriter::End() {
    if (open_.empty()) throw std::logic_error("descriptor already ended");
    Patch(open_.back().countAt, open_.back().count);
    open_.pop_back();
    return *this;
}

std::vector<uint8_t> DescriptorWriter::Bytes(bool versioned) const {
    if (!open_.empty()) throw std::logic_error("descriptor not ended");
    if (!versioned) return bytes_;
    std::vector<uint8_t> out(bytes_.size() + 4);
    // The other three bytes are already zero, which gives 00 00 00 10.
    out[3] = 16;
    std::copy(bytes_.begin(), bytes_.end(), out.begin() + 4);
    return out;
}

}  // namespace liro::test
