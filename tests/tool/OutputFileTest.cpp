// WriteOutputFile on its own: a file replaced whole, and a write that fails leaves neither a
// temporary file nor a partly written one under the final name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "ScratchFolder.h"
#include "cli/OutputFile.h"

namespace liro::cli {
namespace {

class OutputFileTest : public testing::Test {
protected:
    std::string Contents(const std::string& name) const {
        return liro::test::ReadFileText(dir_ / name);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    const liro::test::ScratchFolder dir_{"output-file-test"};
};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(OutputFileTest, ReplacesAnEarlierFileWhole) {
    WriteOutputFile(dir_, "a.png", Bytes("a longer first version"));
    WriteOutputFile(dir_, "a.png", Bytes("second"));
    WriteOutputFile(dir_, "empty", {});
    EXPECT_EQ(Contents("a.png"), "second");
    EXPECT_EQ(Contents("empty"), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.png", "empty"}));
}

TEST_F(OutputFileTest, AFailedWriteLeavesNothingBehind) {
    // The name is a folder: the rename fails after the bytes went to the temporary file.
    std::filesystem::create_directory(dir_ / "taken");
    EXPECT_THROW(WriteOutputFile(dir_, "taken", Bytes("bytes")), std::runtime_error);
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "taken"));
    // A folder that cannot be written to: the message names the file.
    if (geteuid() != 0) {
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        try {
            WriteOutputFile(dir_, "b.png", Bytes("bytes"));
            ADD_FAILURE() << "expected an error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("cannot write " + (dir_ / "b.png").string() + ": "),
                      std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace liro::cli
