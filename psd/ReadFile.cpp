#include "Document.h"

namespace liro::psd {

Document ReadFile(const std::string& path) { return ReadDocument(FileBytes::Map(path), path); }

}  // namespace liro::psd
