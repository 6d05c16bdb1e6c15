#include "EarlierExport.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "TerminalText.h"

namespace liro::cli {
namespace {

bool IsExportedName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    if (name == "composite.png") return true;
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash < 3 || name.size() < dash + 1 + 4 || name.substr(name.size() - 4) != ".png")
        return false;
    return name.find_first_not_of("0123456789") == dash;
}

// ".<name>.<16 hex digits>.tmp" for a name an export writes or manifest.json (OutputFile.cpp).
bool IsLeftoverTemporary(const std::string& entry) {
    constexpr size_t kSuffix = 1 + 16 + 4;  // ".<hex>.tmp"
    if (entry.size() < 1 + kSuffix + 1 || entry.front() != '.' || !entry.ends_with(".tmp")) return false;
    const std::string hex = entry.substr(entry.size() - kSuffix + 1, 16);
    if (entry[entry.size() - kSuffix] != '.' || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    const std::string name = entry.substr(1, entry.size() - 1 - kSuffix);
    return name == "manifest.json" || IsExportedName(name);
}

// Reads the top-level "files" list and stops at its end; everything else is skipped unbuilt.
class FilesListReader : public nlohmann::json::json_sax_t {
public:
    std::vector<WrittenFile> files;
    bool listEnded = false;
    bool topIsObject = false;

    bool null() override { return Value(nullptr); }
    bool boolean(bool) override { return Value(nullptr); }
    bool number_integer(number_integer_t value) override {
        return Value(value >= 0 ? static_cast<uint64_t>(value) : UINT64_MAX);
    }
    bool number_unsigned(number_unsigned_t value) override { return Value(static_cast<uint64_t>(value)); }
    bool number_float(number_float_t, const string_t&) override { return Value(nullptr); }
    bool string(string_t& value) override { return Value(value); }
    bool binary(binary_t&) override { return Value(nullptr); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject = true;
        if (InList() && depth_ == 2) entry_ = Entry{};
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        if (InList() && depth_ == 2 && entry_.name && entry_.bytes && entry_.sha256)
            files.push_back(WrittenFile{*entry_.name, *entry_.bytes, *entry_.sha256});
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 1 && key_ == "files") inList_ = true;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        if (depth_ == 1 && inList_) {
            listEnded = true;
            return false;  // nothing after the list is needed
        }
        return true;
    }
    bool key(string_t& value) override {
        if (depth_ == 1) key_ = value;
        if (InList() && depth_ == 3) field_ = value;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    struct Entry {
        std::optional<std::string> name, sha256;
        std::optional<uint64_t> bytes;
    };
    bool InList() const { return inList_ && !listEnded; }
    bool Value(std::nullptr_t) { return true; }
    bool Value(uint64_t value) {
        if (InList() && depth_ == 3 && field_ == "bytes") entry_.bytes = value;
        return true;
    }
    bool Value(const std::string& value) {
        if (InList() && depth_ == 3 && field_ == "name") entry_.name = value;
        if (InList() && depth_ == 3 && field_ == "sha256") entry_.sha256 = value;
        return true;
    }

    int depth_ = 0;
    std::string key_, field_;
    bool inList_ = false;
    Entry entry_;
};

}  // namespace

std::vector<WrittenFile> FilesOfEarlierExport(const std::filesystem::path& outDir, std::string& problem) {
    const std::filesystem::path path = outDir / "manifest.json";
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return {};
    std::ifstream in(path, std::ios::binary);
    std::string text(kManifestReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const bool cut = text.size() == kManifestReadLimit && in.peek() != std::char_traits<char>::eof();
    FilesListReader reader;
    const bool parsed = nlohmann::json::sax_parse(text, &reader);
    if (!reader.topIsObject) {
        problem = "manifest.json is not a manifest";
        return {};
    }
    if (!parsed && !reader.listEnded) {
        problem = cut ? "manifest.json lists no files within its first " + std::to_string(kManifestReadLimit >> 20) + " MiB"
                      : "manifest.json is not a manifest";
        return {};
    }
    std::vector<WrittenFile> files;
    for (WrittenFile& file : reader.files)
        if (IsExportedName(file.name)) files.push_back(std::move(file));
    return files;
}

std::vector<WrittenFile> FilesStillThere(const std::filesystem::path& outDir, const std::vector<WrittenFile>& files) {
    std::vector<WrittenFile> there;
    for (const WrittenFile& file : files) {
        struct stat status{};
        if (::lstat((outDir / file.name).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) == file.bytes)
            there.push_back(file);
    }
    return there;
}

int RemoveEarlierExport(const std::filesystem::path& outDir, std::ostream& errors) {
    std::string problem;
    const std::vector<WrittenFile> files = FilesOfEarlierExport(outDir, problem);
    if (!problem.empty())
        errors << "liro: --clean: " << EscapeForTerminal((outDir / "manifest.json").string()) << ": " << problem
               << "; nothing listed is removed\n";
    const int dirFd = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    int removed = 0;
    const auto remove = [&](const std::string& name) {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        else if (errno != ENOENT)
            errors << "liro: --clean: cannot remove " << EscapeForTerminal((outDir / name).string()) << ": "
                   << std::strerror(errno) << "\n";
    };
    for (const WrittenFile& file : files)
        if (HoldsWrittenFile(dirFd, file)) remove(file.name);
    std::error_code error;
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(outDir, error))
        if (IsLeftoverTemporary(entry.path().filename().string()) && entry.is_regular_file(error) && !entry.is_symlink(error))
            leftovers.push_back(entry.path().filename().string());
    for (const std::string& name : leftovers) remove(name);
    ::close(dirFd);
    return removed;
}

}  // namespace liro::cli
