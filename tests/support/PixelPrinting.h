// Comparing and printing pixels in tests. LiroColor32 (liro::Color32) is the library's C record, in the global
// namespace, where GoogleTest looks for its comparison and printer.
#pragma once

#include <liro/liro.h>

#include <ostream>

inline bool operator==(const LiroColor32& a, const LiroColor32& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline std::ostream& operator<<(std::ostream& out, const LiroColor32& c) {
    return out << "{" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << "}";
}
