// libliro.so loaded with dlopen: its exported functions looked up by name, bound to the host's
// services through the resolver.
#pragma once

#include <liro/liro.h>

#include <string>

namespace liro::host {

class Library {
public:
    // The exported functions of a copy of the library's sources linked into the program itself
    // (the fuzz targets build them with the sanitizers); nothing is loaded.
    struct LinkedEntries {
        LiroInitializeFn initialize;
        LiroJobEntryFn decoder;
        LiroJobEntryFn alphaMask;
        LiroDebugQueryFn debugQuery;
    };

    // Loads the library at `path`; throws std::runtime_error when the processor lacks an
    // instruction set extension the library uses (before loading anything), when it cannot be
    // loaded, or when it lacks an exported function.
    explicit Library(const std::string& path);
    explicit Library(const LinkedEntries& linked)
        : initialize_(linked.initialize), decoderEntry_(linked.decoder), alphaMaskEntry_(linked.alphaMask),
          debugQuery_(linked.debugQuery) {}
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Binds the library to the host's services (vorsa.initialize with the host's resolver).
    void Bind() const { Bind(&ResolveHostService); }
    void Bind(LiroResolverFn resolver) const { initialize_(resolver); }

    // Any exported symbol; null when absent (always for linked entries).
    void* Symbol(const char* name) const;

    LiroJobEntryFn DecoderEntry() const { return decoderEntry_; }
    LiroJobEntryFn AlphaMaskEntry() const { return alphaMaskEntry_; }
    LiroDebugQueryFn DebugQuery() const { return debugQuery_; }

    // Where the library is looked for, first match wins: next to the running executable
    // (<executable's folder>/../<libdir>/libliro.so.<major>, which is also where the build tree
    // keeps it), then $LIRO_LIBRARY when set, then the soname alone, which the dynamic loader
    // looks up in its own paths.
    static std::string DefaultPath();

private:
    static void* ResolveHostService(const char* lookupName);
    void* Require(const char* name) const;

    void* handle_ = nullptr;
    LiroInitializeFn initialize_ = nullptr;
    LiroJobEntryFn decoderEntry_ = nullptr;
    LiroJobEntryFn alphaMaskEntry_ = nullptr;
    LiroDebugQueryFn debugQuery_ = nullptr;
};

}  // namespace liro::host
