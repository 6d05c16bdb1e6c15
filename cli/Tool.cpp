#include "Tool.h"

#include <CLI/CLI.hpp>

#include <cstdint>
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
    std::vector<std::string> layers;  // --layer: indices or name paths
    ExportOptions options;
    int threads = 1;
};

int RunInfo(const std::string& file, std::ostream& out) {
    PrintInfo(psd::ReadFile(file), out);
    return kExitSuccess;
}

bool IsIndex(const std::string& text) {
    const size_t digits = text.starts_with('-') ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// A --layer index the document does not have is a usage error; returns the message or "".
std::string CheckLayerIndex(const psd::Document& document, const std::string& text, int& index) {
    const long long value = text.size() > 11 ? -1 : std::stoll(text);
    index = value < 0 || value > INT32_MAX ? -1 : static_cast<int>(value);
    if (index >= 0 && static_cast<size_t>(index) < document.layers.size()) return "";
    return "--layer " + text + ": " + document.name + " has no layer " + text +
           (document.layers.empty() ? " (it has no layers)"
                                    : " (its layers are 0 to " + std::to_string(document.layers.size() - 1) + ")");
}

// The layers --layer names: an index, or a name path (the enclosing groups' names and the layer's
// own, joined by "/"; every layer whose path it is). Returns a usage message, or "".
std::string ResolveLayers(const psd::Document& document, const std::vector<std::string>& selectors,
                          std::vector<int>& indices) {
    for (const std::string& selector : selectors) {
        if (IsIndex(selector)) {
            int index = -1;
            if (std::string usage = CheckLayerIndex(document, selector, index); !usage.empty()) return usage;
            indices.push_back(index);
            continue;
        }
        bool found = false;
        for (const psd::Layer& layer : document.layers)
            if ((layer.group.empty() ? layer.name : layer.group + "/" + layer.name) == selector) {
                indices.push_back(layer.index);
                found = true;
            }
        if (!found) return "--layer \"" + selector + "\": " + document.name + " has no layer with that name path";
    }
    return "";
}

int RunExport(ExportArguments arguments, std::ostream& out, std::ostream& err, bool progress) {
    const psd::Document document = psd::ReadFile(arguments.file);
    if (const std::string usage = ResolveLayers(document, arguments.layers, arguments.options.layers); !usage.empty()) {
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
    const ExportResult result =
        ExportDocument(document, planes, outDir, arguments.options, decoder, err, progress ? &err : nullptr);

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
    exporter->add_option("--layer", exportArguments.layers,
                         "Export only layer N (repeatable; 0 is the bottom-most), or the layers at a name path "
                         "such as \"Group/Sky\"")
        ->allow_extra_args(false)
        ->type_name("N|PATH");
    exporter->add_flag("--visible-only", exportArguments.options.visibleOnly,
                       "Export only the layers visible in the document (not hidden, nor inside a hidden group)");
    exporter->add_option("--threads", exportArguments.threads, "Worker threads for the decoder job")
        ->check(CLI::Range(1, kMaxThreads))
        ->type_name("N")
        ->capture_default_str();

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
