// Builds action descriptors for fixtures: fill layers, strokes, effects and adjustments written
// the way the editor writes them, item by item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace liro::test {

class DescriptorWriter {
public:
    // A descriptor body: class name "" and `classId`, then the items added below. Call End() once
    // the items are in (nested objects and lists end with End() too).
    explicit DescriptorWriter(const std::string& classId = "null");

    DescriptorWriter& Double(const std::string& key, double value);
    DescriptorWriter& UnitFloat(const std::string& key, const std::string& unit, double value);
    DescriptorWriter& Long(const std::string& key, int32_t value);
    DescriptorWriter& Bool(const std::string& key, bool value);
    DescriptorWriter& Text(const std::string& key, const std::u16string& value);
    DescriptorWriter& Enum(const std::string& key, const std::string& type, const std::string& value);
    DescriptorWriter& Raw(const std::string& key, const std::vector<uint8_t>& data);  // "tdta"
    // A nested object ("Objc") of class `classId`: its items follow until End().
    DescriptorWriter& BeginObject(const std::string& key, const std::string& classId);
    // A list ("VlLs"): its elements follow, each added with an empty key, until End().
    DescriptorWriter& BeginList(const std::string& key);
    DescriptorWriter& End();

    // The body; with `versioned` the 4-byte version 16 first, as blocks store it.
    std::vector<uint8_t> Bytes(bool versioned = true) const;

private:
    struct Open {
        size_t countAt;  // where the open object's item count (or list's count) is
        uint32_t count;
        bool list;
    };
    void Item(const std::string& key, const std::string& type);
    void Identifier(const std::string& id);
    void U32(uint32_t value);
    void Patch(size_t at, uint32_t value);

    std::vector<uint8_t> bytes_;
    std::vector<Open> open_;
};

}  // namespace liro::test
