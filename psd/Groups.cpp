// Group paths from the order of the records. The file lists layers bottom-most first, so reading
// from the top down a group's own record (open or closed) comes first, then its layers, then its
// divider. A divider without an open group is taken as top level.
//
// Every layer holds its whole path, so deep nesting of long names multiplies; the paths may take
// no more than the file's size justifies.
#include <string>
#include <vector>

#include "Failure.h"
#include "LayerRecords.h"

namespace liro::psd {
namespace {

constexpr uint64_t kPathBytesPerFileByte = 16;
constexpr uint64_t kPathBytesAlways = 1 << 20;

std::string Join(const std::vector<const std::string*>& names) {
    std::string path;
    for (const std::string* name : names) {
        if (!path.empty()) path += '/';
        path += *name;
    }
    return path;
}

}  // namespace

void AssignGroupPaths(std::vector<Layer>& layers, const ByteReader& info) {
    const uint64_t budget = info.FileSize() * kPathBytesPerFileByte + kPathBytesAlways;
    uint64_t pathBytes = 0;
    uint64_t openBytes = 0;  // the length of the joined path of `open`
    std::vector<const std::string*> open;  // names of the enclosing groups, outermost first
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        uint64_t ownPathBytes = openBytes;
        if (layer->section == SectionKind::GroupEnd && !open.empty())
            ownPathBytes -= open.back()->size() + (open.size() > 1 ? 1 : 0);
        pathBytes += ownPathBytes;
        if (pathBytes > budget)
            Fail(ReadErrorKind::OutOfLimits, info.File(), LayerPlace(layer->index, &layer->name),
                 "group paths take more than " + ByteCount(budget) + ", more than a file of " +
                     ByteCount(info.FileSize()) + " can justify");
        switch (layer->section) {
            case SectionKind::OpenGroup:
            case SectionKind::ClosedGroup:
                layer->group = Join(open);
                openBytes += layer->name.size() + (open.empty() ? 0 : 1);
                open.push_back(&layer->name);
                break;
            case SectionKind::GroupEnd:
                if (!open.empty()) {
                    openBytes = ownPathBytes;
                    open.pop_back();
                }
                layer->group = Join(open);  // the divider sits beside its group's own record
                break;
            case SectionKind::Normal:
                layer->group = Join(open);
                break;
        }
    }
}

}  // namespace liro::psd
