// A folder of one test's own: <temp>/liro-<label>-<pid>-<test name>, emptied when it is made and
// removed with everything in it when it goes (permissions a test took away are given back first).
// It is the folder's path, so `scratch / "name"` and every call that takes a path work on it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace liro::test {

class ScratchFolder : public std::filesystem::path {
public:
    explicit ScratchFolder(const std::string& label)
        : std::filesystem::path(std::filesystem::temp_directory_path() /
                                ("liro-" + label + "-" + std::to_string(getpid()) + "-" + TestName())) {
        std::filesystem::remove_all(*this);
        std::filesystem::create_directories(*this);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::permissions(*this, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
        for (auto it = std::filesystem::recursive_directory_iterator(*this, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(*this, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    static std::string TestName() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (test == nullptr) return "outside-a-test";
        std::string name = test->name();
        for (char& c : name)
            if (c == '/') c = '-';  // a parameterised test's name
        return name;
    }
};

}  // namespace liro::test
