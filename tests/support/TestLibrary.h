// The built libliro.so, loaded once per test process and bound to the reference host's services,
// plus small builders for views and records that tests fill by hand.
#pragma once

#include <gtest/gtest.h>
#include <liro/liro.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "ScriptedServices.h"
#include "host/JobSystem.h"
#include "host/Library.h"
#include "host/LiroError.h"
#include "host/SafetyCell.h"

namespace liro::test {

// The process's library, bound to the reference host's services.
const host::Library& TestLibrary();

// Binds the library to the scripted services for one test, with a fresh script and call record;
// the reference host's binding comes back when it goes out of scope.
class ScriptedBinding {
public:
    ScriptedBinding();
    ~ScriptedBinding();
    ScriptedBinding(const ScriptedBinding&) = delete;
    ScriptedBinding& operator=(const ScriptedBinding&) = delete;
};

// Owns safety cells for views built by hand; every view is unrestricted and allowed.
class ViewFactory {
public:
    template <typename T>
    NativeArray<T> View(std::vector<T>& data) {
        return host::MakeView(data.data(), static_cast<int32_t>(data.size()), cells_.emplace_back());
    }
    template <typename T>
    NativeArray<T> View(T* data, int32_t length) {
        return host::MakeView(data, length, cells_.emplace_back());
    }
    NativeArrayByte Empty() { return host::MakeView<uint8_t>(nullptr, 0, cells_.emplace_back()); }
    host::SafetyCell& LastCell() { return cells_.back(); }

private:
    std::deque<host::SafetyCell> cells_;
};

// Runs the decoder entry over rows [0, rowCount) on the calling thread with the scripted or
// bound range service: a single range covering all rows.
void RunDecoderRows(LiroDecoderJob& job, int32_t rowCount);

// Runs `call` and returns the LiroError it raised; fails the test when it raises none.
template <typename Call>
host::LiroError CaptureError(Call&& call) {
    try {
        call();
    } catch (const host::LiroError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an error";
    return host::LiroError("", "");
}

}  // namespace liro::test
