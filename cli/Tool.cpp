#include "Tool.h"

#include <CLI/CLI.hpp>
#include <liro/liro.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EarlierExport.h"
#include "Export.h"
#include "Info.h"
#include "OutputFile.h"
#include "Render.h"
#include "SafeName.h"
#include "TerminalText.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "host/Library.h"
#include "layers/DecodeType.h"
#include "psd/Document.h"

namespace liro::cli {
namespace {

#define LIRO_TOOL_STRING(x) #x
#define LIRO_TOOL_VERSION(major, minor, patch) \
    LIRO_TOOL_STRING(major) "." LIRO_TOOL_STRING(minor) "." LIRO_TOOL_STRING(patch)
constexpr const char* kVersion =
    "liro " LIRO_TOOL_VERSION(LIRO_VERSION_MAJOR, LIRO_VERSION_MINOR, LIRO_VERSION_PATCH);

constexpr int kMaxThreads = 1024;

struct ExportArguments {
    std::string file;
    std::string outDir;
    std::vector<std::string> inputs;  // FILE OUTDIR, or with -O the documents (and folders of them)
    std::string outRoot;              // -O: one subfolder per document in it
    std::vector<std::string> layers;  // --layer: indices or name paths
    ExportOptions options;
    std::string threads;
    bool timings = false;
    std::string pngLevel = "default";
    std::string groups = "layers";  // --groups: layers, or merged
    bool clean = false;  // remove what an earlier export there listed first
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

// A usage error the tool reports itself: "liro: <message>", exit 2.
struct UsageError {
    std::string message;
};

// The processors this process may run on (its affinity mask, which taskset, cgroups and
// container limits narrow), else the machine's hardware threads.
int DefaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return std::min(CPU_COUNT(&set), kMaxThreads);
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

// --threads N: a whole number from 1 to kMaxThreads.
int ParseThreads(const std::string& text, const std::string& command = "export") {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) throw UsageError{command + ": --threads " + Quoted(text) + " is not a number"};
    const int threads = text.size() <= 9 ? std::stoi(text) : kMaxThreads + 1;
    if (threads < 1 || threads > kMaxThreads)
        throw UsageError{command + ": --threads " + text + " is out of range: 1 to " + std::to_string(kMaxThreads)};
    return threads;
}

int RunInfo(const std::string& file, bool json, std::ostream& out) {
    if (json)
        PrintInfoJson(psd::ReadFile(file), out);
    else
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
    const int threads = arguments.threads.empty() ? DefaultThreads() : ParseThreads(arguments.threads);
    // The library first: a processor it cannot run on is refused before anything is read or
    // written.
    host::Library library(host::Library::DefaultPath());
    library.Bind();

    if (progress) err << "reading " << EscapeForTerminal(arguments.file) << "\n" << std::flush;
    const auto start = std::chrono::steady_clock::now();
    const psd::Document document = psd::ReadFile(arguments.file);
    const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (const std::string usage = ResolveLayers(document, arguments.layers, arguments.options.layers); !usage.empty()) {
        err << "liro: export: " << EscapeForTerminal(usage) << "\n";
        return kExitUsage;
    }
    const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
    if (progress)
        err << "read " << document.layers.size() << (document.layers.size() == 1 ? " layer" : " layers") << ", "
            << document.width << " x " << document.height << "\n" << std::flush;

    const std::filesystem::path outDir(arguments.outDir);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (!std::filesystem::is_directory(outDir)) {
        err << "liro: cannot create the folder " << EscapeForTerminal(arguments.outDir)
            << (error ? ": " + error.message() : std::string(": a file of that name is in the way")) << "\n";
        return kExitFailure;
    }
    if (const std::string reason = CannotWriteInto(outDir); !reason.empty()) {
        err << "liro: cannot write into the folder " << EscapeForTerminal(arguments.outDir) << ": " << reason << "\n";
        return kExitFailure;
    }

    if (arguments.clean) {
        const int removed = RemoveEarlierExport(outDir, err);
        if (progress) err << "removed " << removed << (removed == 1 ? " file" : " files") << " of an earlier export\n";
    }

    host::JobSystem jobs(threads);
    const host::LayerDecoder decoder(library, jobs);
    ExportOptions options = arguments.options;
    options.png = PngOptions{PngLevelNamed(arguments.pngLevel), threads};
    options.threads = threads;
    options.mergeGroups = arguments.groups == "merged";
    const ExportResult result = ExportDocument(document, planes, outDir, options, decoder, err, progress ? &err : nullptr);
    if (arguments.timings)
        PrintTimings(reading, result.timings,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), err);

    out << EscapeForTerminal(document.name) << ": wrote " << result.layerFiles << (result.layerFiles == 1 ? " layer PNG, " : " layer PNGs, ")
        << (result.composite ? "composite.png, " : "") << "manifest.json to " << EscapeForTerminal(arguments.outDir);
    if (result.failures > 0) out << "; " << result.failures << " failed";
    out << "\n";
    return result.failures > 0 ? kExitFailure : kExitSuccess;
}

// The documents of `-O`: each input that is a file, and the PSD and PSB files of each folder (not
// its subfolders), by name.
std::vector<std::string> DocumentsOf(const std::vector<std::string>& inputs) {
    std::vector<std::string> documents;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!std::filesystem::is_directory(input, error)) {
            documents.push_back(input);
            continue;
        }
        std::vector<std::string> inFolder;
        for (const auto& entry : std::filesystem::directory_iterator(input, error)) {
            std::string extension = entry.path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
            if ((extension == ".psd" || extension == ".psb") && !entry.is_directory(error)) inFolder.push_back(entry.path().string());
        }
        std::sort(inFolder.begin(), inFolder.end());
        documents.insert(documents.end(), inFolder.begin(), inFolder.end());
    }
    return documents;
}

// `export A.psd B.psd ... -O OUTROOT`: each document into OUTROOT/<its name without extension>
// (a name taken twice gets "-2", "-3", ...), one after the other; a document that fails is
// reported and the others still go. The exit code is the worst of theirs.
int RunExports(const ExportArguments& arguments, std::ostream& out, std::ostream& err, bool progress) {
    const std::vector<std::string> documents = DocumentsOf(arguments.inputs);
    if (documents.empty()) throw UsageError{"export: -O " + Quoted(arguments.outRoot) + ": no PSD or PSB files given"};
    std::vector<std::string> taken;
    int worst = kExitSuccess;
    for (const std::string& document : documents) {
        const std::string stem = SafeName(std::filesystem::path(document).stem().string());
        std::string name = stem;
        for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) name = stem + "-" + std::to_string(n);
        taken.push_back(name);
        ExportArguments one = arguments;
        one.file = document;
        one.outDir = (std::filesystem::path(arguments.outRoot) / name).string();
        int code = kExitFailure;
        try {
            code = RunExport(one, out, err, progress);
        } catch (const UsageError& usage) {
            err << "liro: " << usage.message << "\n";
            code = kExitUsage;
        } catch (const std::exception& failure) {
            err << "liro: " << EscapeForTerminal(failure.what()) << "\n";
        }
        worst = std::max(worst, code);
    }
    return worst;
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app{"Exports the layers of Photoshop documents (PSD, PSB) as PNG through libliro.so.\n"
                 "The library is the libliro.so.N installed beside the tool (../lib...), else\n"
                 "$LIRO_LIBRARY, else the one the dynamic loader finds.",
                 "liro"};
    app.require_subcommand(1);
    app.set_version_flag("--version", kVersion, "Print the version and exit");

    std::string infoFile;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "List the document and every layer: bounds, channels, masks");
    info->add_option("FILE", infoFile, "The PSD or PSB file")->required();
    info->add_flag("--json", infoJson, "Print the manifest's description of the document and its layers as JSON");

    ExportArguments exportArguments;
    CLI::App* exporter = app.add_subcommand(
        "export", "Write one RGBA PNG per pixel layer, composite.png and manifest.json into OUTDIR");
    exporter->add_option("FILE OUTDIR", exportArguments.inputs,
                         "The PSD or PSB file and the folder to write to (created when missing); with -O, the "
                         "files (and folders of them) to export")
        ->required();
    exporter->add_option("-O,--output-root", exportArguments.outRoot,
                         "Export each FILE into its own folder in OUTROOT, named after it; a file that fails does "
                         "not stop the others")
        ->type_name("OUTROOT");
    exporter->add_flag("--canvas", exportArguments.options.canvas,
                       "Place each layer at its position on a transparent image of the document's size");
    exporter->add_option("--layer", exportArguments.layers,
                         "Export only layer N (repeatable; 0 is the bottom-most), or the layers at a name path "
                         "such as \"Group/Sky\"")
        ->allow_extra_args(false)
        ->type_name("N|PATH");
    exporter->add_flag("--effects", exportArguments.options.effects,
                       "Bake each layer's effects (strokes, shadows, glows, overlays) into its PNG, grown to what they reach; the manifest gives the new bounds as effectBounds and the effects drawn");
    exporter->add_flag("--visible-only", exportArguments.options.visibleOnly,
                       "Export only the layers visible in the document (not hidden, nor inside a hidden group)");
    exporter->add_flag("--clean", exportArguments.clean,
                       "First remove the files an earlier export's manifest.json in OUTDIR lists (nothing else)");
    exporter->add_option("--threads", exportArguments.threads,
                         "Worker threads for reading channels, the jobs and encoding PNGs, 1 to " + std::to_string(kMaxThreads) +
                             " (default: the processors this process may use, " + std::to_string(DefaultThreads()) + ")")
        ->type_name("N");
    exporter->add_option("--groups", exportArguments.groups,
                         "merged: each group at --group-depth as one rendered PNG instead of its layers")
        ->check(CLI::IsMember({"layers", "merged"}))
        ->type_name("MODE")
        ->capture_default_str();
    exporter->add_option("--group-depth", exportArguments.options.groupDepth,
                         "With --groups merged: the nesting depth of the groups merged (0 the top level)")
        ->check(CLI::Range(0, 1000000))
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

    RenderArguments renderArguments;
    std::string renderThreads;
    CLI::App* render = app.add_subcommand(
        "render", "Render the document, or one group as a sprite at its bounds, from its layers into one RGBA PNG");
    render->add_option("FILE", renderArguments.file, "The PSD or PSB file")->required();
    render->add_option("OUT", renderArguments.outFile, "The PNG file to write")->required();
    render->add_option("--group", renderArguments.group, "Only this group: its index, or its path such as Outer/Inner")
        ->type_name("PATH");
    render->add_option("--threads", renderThreads,
                       "Worker threads for decoding and compositing, 1 to " + std::to_string(kMaxThreads) +
                           " (default: the processors this process may use)")
        ->type_name("N");

    // A first argument that is no option and no command is named, with the commands there are.
    std::string commands;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : ", ") + command->get_name();
        known = known || (argc > 1 && command->get_name() == argv[1]);
    }
    if (argc > 1 && argv[1][0] != '-' && !known) {
        err << "liro: unknown command " << Quoted(argv[1]) << "; the commands are " << commands << "\n";
        return kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& parseError) {
        err << "liro: " << EscapeForTerminal(parseError.what()) << " (liro --help lists the commands and options)\n";
        return kExitUsage;
    }

    try {
        if (info->parsed()) return RunInfo(infoFile, infoJson, out);
        if (render->parsed()) {
            renderArguments.threads = renderThreads.empty() ? DefaultThreads() : ParseThreads(renderThreads, "render");
            return RunRender(renderArguments, out, err);
        }
        if (!exportArguments.outRoot.empty()) return RunExports(exportArguments, out, err, progress);
        if (exportArguments.inputs.size() != 2)
            throw UsageError{"export: give FILE OUTDIR, or FILE... -O OUTROOT for several documents"};
        exportArguments.file = exportArguments.inputs[0];
        exportArguments.outDir = exportArguments.inputs[1];
        return RunExport(exportArguments, out, err, progress);
    } catch (const UsageError& usage) {
        err << "liro: " << usage.message << "\n";
        return kExitUsage;
    } catch (const std::exception& failure) {  // unreadable file, unsupported mode, library not loadable
        err << "liro: " << EscapeForTerminal(failure.what()) << "\n";
        return kExitFailure;
    }
}

}  // namespace liro::cli
