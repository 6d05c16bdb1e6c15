// Whether this processor runs libliro.so: the library is built for x86-64-v3 and would die with an
// illegal instruction in its first job on an older one.
#pragma once

#include <string>

namespace liro::host {

// The first instruction set extension the library needs that this processor (with this operating
// system) lacks, such as "AVX2"; empty when it has them all.
std::string MissingProcessorFeature();

// "this processor lacks AVX2, which libliro.so requires"
std::string MissingProcessorFeatureMessage(const std::string& feature);

}  // namespace liro::host
