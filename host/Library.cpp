/*
 * Loads the shared library and resolves its four entry points while constructing, so a Library
 * that finishes construction from a path has them all. Processor support is tested before dlopen.
 * The entry pointers lead into the loaded image, so they must not be called once the destructor
 * has closed it.
 */
#include "Library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Processor.h"
#include "Services.h"

namespace liro::host {

Library::Library(const std::string& path) {
    if (const std::string missing = MissingProcessorFeature(); !missing.empty())
        throw std::runtime_error(MissingProcessorFeatureMessage(missing));
    // RTLD_NOW makes unresolved references fail here instead of at a first call inside a job.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    initialize_ = reinterpret_cast<LiroInitializeFn>(Require(LIRO_EXPORT_INITIALIZE));
    decoderEntry_ = reinterpret_cast<LiroJobEntryFn>(Require(LIRO_DECODER_JOB_ID));
    alphaMaskEntry_ = reinterpret_cast<LiroJobEntryFn>(Require(LIRO_ALPHA_MASK_JOB_ID));
    debugQuery_ = reinterpret_cast<LiroDebugQueryFn>(Require(LIRO_EXPORT_DEBUG_QUERY));
}

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* Library::Symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

// For the constructor only: a throw there skips the destructor, so the handle is closed here
// first. On a finished object the destructor would close it again.
void* Library::Require(const char* name) const {
    void* address = Symbol(name);
    if (address == nullptr) {
        dlclose(handle_);
        throw std::runtime_error(std::string("libliro.so does not export ") + name);
    }
    return address;
}

void* Library::ResolveHostService(const char* lookupName) { return ResolveService(lookupName); }

std::string Library::DefaultPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = executable.parent_path() / LIRO_LIBRARY_RELATIVE_PATH;
        // A failed lookup counts as no match and falls through, as does an empty environment
        // variable below.
        if (std::filesystem::is_regular_file(beside, error)) return beside.lexically_normal().string();
    }
    if (const char* path = std::getenv("LIRO_LIBRARY"); path != nullptr && *path != '\0') return path;
    return LIRO_LIBRARY_SONAME;
}

}  // namespace liro::host
