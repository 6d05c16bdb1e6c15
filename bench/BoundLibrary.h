// The benchmarks' libliro.so: loaded once and bound to the reference host's services.
#pragma once

#include "host/Library.h"

namespace liro::bench {

inline const host::Library& BoundLibrary() {
    static const host::Library library(host::Library::DefaultPath());
    static const bool bound = (library.Bind(), true);
    (void)bound;
    return library;
}

}  // namespace liro::bench
