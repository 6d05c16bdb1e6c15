#include "ChannelTables.h"

#include <algorithm>

namespace liro::adjust {

ChannelTable TableOf(const std::function<double(double)>& map) {
    ChannelTable table{};
    for (int level = 0; level < kTableLevels; ++level)
        table[level] = static_cast<float>(std::clamp(map(level / 255.0), 0.0, 1.0));
    return table;
}

ChannelTable IdentityTable() {
    return TableOf([](double value) { return value; });
}

ChannelTable Compose(const ChannelTable& first, const ChannelTable& second) {
    ChannelTable table{};
    for (int level = 0; level < kTableLevels; ++level) table[level] = Lookup(second, first[level]);
    return table;
}

}  // namespace liro::adjust
