// The sample documents shipped with the project, for the test executables CMake gives
// LIRO_SAMPLES_DIR (the reader's and the tool's).
#pragma once

#include <string>

#include "psd/Document.h"

namespace liro::test {

inline std::string SamplePath(const std::string& name) { return std::string(LIRO_SAMPLES_DIR) + "/" + name; }

inline psd::Document ReadSample(const std::string& name) { return psd::ReadFile(SamplePath(name)); }

}  // namespace liro::test
