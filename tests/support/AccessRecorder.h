// Every checked access of one run, as the host sees it. Each watched view's handle is made stale,
// so every read and write of it fails the quick version test and asks the scripted read or write
// service, which appends "R <name>" or "W <name>" to the caller's log, so a run that raises leaves
// the accesses up to the failure there. Create it inside a ScriptedBinding.
#pragma once

#include <liro/liro.h>

#include <string>
#include <utility>
#include <vector>

#include "ScriptedServices.h"
#include "host/SafetyCell.h"

namespace liro::test {

class AccessRecorder {
public:
    explicit AccessRecorder(std::vector<std::string>& accesses) : accesses_(accesses) {
        Script().onRead = [this](AtomicSafetyHandle* handle) { Log("R ", *handle); };
        Script().onWrite = [this](AtomicSafetyHandle* handle) { Log("W ", *handle); };
    }
    ~AccessRecorder() {
        Script().onRead = nullptr;
        Script().onWrite = nullptr;
    }
    AccessRecorder(const AccessRecorder&) = delete;
    AccessRecorder& operator=(const AccessRecorder&) = delete;

    void Watch(const char* name, AtomicSafetyHandle& handle) {
        handle.Version ^= host::SafetyCell::kGenerationStep;
        names_.emplace_back(handle.VersionCell, name);
    }

private:
    void Log(const char* kind, const AtomicSafetyHandle& handle) {
        for (const auto& [cell, name] : names_)
            if (cell == handle.VersionCell) accesses_.push_back(kind + name);
    }

    std::vector<std::pair<const uint32_t*, std::string>> names_;
    std::vector<std::string>& accesses_;
};

}  // namespace liro::test
