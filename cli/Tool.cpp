#include "Tool.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DecodeType.h"
#include "Document.h"
#include "Export.h"
#include "Info.h"
#include "JobSystem.h"
#include "LayerDecoder.h"
#include "Library.h"

namespace liro::cli {
namespace {

constexpr int kMaxThreads = 1024;

struct ExportArguments {
    std::string file;
    std::string outDir;
    ExportOptions options;
    int threads = 1;
    bool timings = false;
    std::string pngLevel = "default";
};

PngLevel PngLevelNamed(const std::string& name) {
    return name == "fast" ? PngLevel::Fast : name == "small" ? PngLevel::Small : PngLevel::Default;
}

// One line on stderr for --timings: wall-clock seconds of each stage.
void PrintTimings(double reading, const ExportTimings& timings, double total, std::ostream& err) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "liro: timings: reading %.3f s, channels %.3f s, jobs %.3f s, png %.3f s, writing %.3f s, total %.3f s\n",
                  reading, timings.decode.channels, timings.decode.jobs, timings.png, timings.write, total);
    err << line;
}

int RunInfo(const std::string& file, std::ostream& out) {
    PrintInfo(psd::ReadFile(file), out);
    return kExitSuccess;
}

// A --layer index the document does not have is a usage error; returns the message or "".
std::string CheckLayerIndices(const psd::Document& document, const std::vector<int>& indices) {
    for (const int index : indices)
        if (index < 0 || static_cast<size_t>(index) >= document.layers.size())
            return "--layer " + std::to_string(index) + ": " + document.name + " has no layer " +
                   std::to_string(index) +
                   (document.layers.empty() ? " (it has no layers)"
                                            : " (its layers are 0 to " + std::to_string(document.layers.size() - 1) + ")");
    return "";
}

int RunExport(const ExportArguments& arguments, std::ostream& out, std::ostream& err, bool progress) {
    const auto start = std::chrono::steady_clock::now();
    const psd::Document document = psd::ReadFile(arguments.file);
    const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (const std::string usage = CheckLayerIndices(document, arguments.options.layers); !usage.empty()) {
        err << "liro: export: " << usage << "\n";
        return kExitUsage;
    }
    const layers::LayerPlanes planes = layers::DecodeTypeFor(document);

    const std::filesystem::path outDir(arguments.outDir);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (!std::filesystem::is_directory(outDir)) {
        err << "liro: cannot create the folder " << arguments.outDir
            << (error ? ": " + error.message() : std::string(": a file of that name is in the way")) << "\n";
        return kExitFailure;
    }

    host::Library library(host::Library::DefaultPath());
    library.Bind();
    host::JobSystem jobs(arguments.threads);
    const host::LayerDecoder decoder(library, jobs);
    ExportOptions options = arguments.options;
    options.png = PngOptions{PngLevelNamed(arguments.pngLevel), arguments.threads};
    const ExportResult result = ExportDocument(document, planes, outDir, options, decoder, err, progress ? &err : nullptr);
    if (arguments.timings)
        PrintTimings(reading, result.timings,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), err);

    out << document.name << ": wrote " << result.layerFiles << (result.layerFiles == 1 ? " layer PNG, " : " layer PNGs, ")
        << (result.composite ? "composite.png, " : "") << "manifest.json to " << arguments.outDir;
    if (result.failures > 0) out << "; " << result.failures << " failed";
    out << "\n";
    return result.failures > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app{"Exports the layers of Photoshop documents (PSD, PSB) as PNG through libliro.so.\n"
                 "The library is $LIRO_LIBRARY when set, else the one built with the tool.",
                 "liro"};
    app.require_subcommand(1);

    std::string infoFile;
    CLI::App* info = app.add_subcommand("info", "List the document and every layer: bounds, channels, masks");
    info->add_option("FILE", infoFile, "The PSD or PSB file")->required();

    ExportArguments exportArguments;
    exportArguments.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    CLI::App* exporter = app.add_subcommand(
        "export", "Write one RGBA PNG per pixel layer, composite.png and manifest.json into OUTDIR");
    exporter->add_option("FILE", exportArguments.file, "The PSD or PSB file")->required();
    exporter->add_option("OUTDIR", exportArguments.outDir, "The folder to write to; created when missing")->required();
    exporter->add_flag("--canvas", exportArguments.options.canvas,
                       "Place each layer at its position on a transparent image of the document's size");
    exporter->add_option("--layer", exportArguments.options.layers, "Export only layer N (repeatable; 0 is the bottom-most)")
        ->allow_extra_args(false)
        ->type_name("N");
    exporter->add_option("--threads", exportArguments.threads, "Worker threads for the decoder job and the PNG encoder")
        ->check(CLI::Range(1, kMaxThreads))
        ->type_name("N")
        ->capture_default_str();
    exporter
        ->add_option("--png-level", exportArguments.pngLevel,
                     "PNG compression: fast (quickest, larger files), default, small (slowest, smallest files)")
        ->check(CLI::IsMember({"fast", "default", "small"}))
        ->type_name("LEVEL")
        ->capture_default_str();
    exporter->add_flag("--timings", exportArguments.timings,
                       "Print the seconds spent reading, decoding channels, in the jobs, encoding and writing PNGs to stderr");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& parseError) {
        return app.exit(parseError, out, err) == 0 ? kExitSuccess : kExitUsage;
    }

    try {
        if (info->parsed()) return RunInfo(infoFile, out);
        return RunExport(exportArguments, out, err, progress);
    } catch (const std::exception& failure) {  // unreadable file, unsupported mode, library not loadable
        err << "liro: " << failure.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace liro::cli
