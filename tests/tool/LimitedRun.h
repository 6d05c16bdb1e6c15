// The liro binary in a child process under an address-space limit and an alarm, for tests of
// what hostile documents cost: its exit status, its stderr and its peak resident size.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "ScratchFolder.h"

extern char** environ;

namespace liro::test {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space for their shadow memory, so an address-space
// limit would stop the tool before main; their own cap on single allocations stands in for it,
// and the peak resident size is checked with room for their overhead.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;
constexpr long kResidentLimitKb = kSanitized ? 1024 * 1024 : 400 * 1024;
// A safety net against a hung child, not a measure of speed: ThreadSanitizer runs the tool several
// times slower, deep trees most of all.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned kSecondsLimit = 900;
#else
constexpr unsigned kSecondsLimit = 120;
#endif

struct LimitedRun {
    int exitCode = -1;
    std::string err;
    long maxResidentKb = 0;
};

class LimitedRunTest : public testing::Test {
protected:
    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path path = scratch_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The tool in a child process with an address-space limit and an alarm; stdout and stderr
    // go to files.
    LimitedRun Run(const std::vector<std::string>& arguments, rlim_t addressSpace = kAddressSpaceLimit) const {
        std::vector<std::string> argv{LIRO_TOOL_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        // A single allocation past the limit fails in sanitizer builds as it would under the limit.
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0 && std::string(*variable).rfind("TSAN_OPTIONS=", 0) != 0)
                environment.emplace_back(*variable);
        const std::string cap = "max_allocation_size_mb=512:allocator_may_return_null=1";
        environment.push_back("ASAN_OPTIONS=" + cap);
        environment.push_back("TSAN_OPTIONS=" + cap);
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string outPath = (scratch_ / "stdout").string(), errPath = (scratch_ / "stderr").string();

        LimitedRun run;
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return run;
        }
        if (pid == 0) {  // only async-signal-safe calls until execve
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
            if (!kSanitized) {
                const rlimit limit{addressSpace, addressSpace};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
            }
            alarm(kSecondsLimit);
            execve(pointers[0], pointers.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.err = ReadFileText(errPath);
        run.maxResidentKb = usage.ru_maxrss;
        return run;
    }

    const liro::test::ScratchFolder scratch_{"limited-test"};
};

}  // namespace liro::test
