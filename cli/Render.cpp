#include "Render.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "PngWriter.h"
#include "TerminalText.h"
#include "Tool.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "host/Library.h"
#include "layers/DecodeType.h"

namespace liro::cli {

void ReportRender(const psd::Document& document, const compose::RenderResult& result, std::ostream& err) {
    const std::string file = EscapeForTerminal(document.name);
    for (const std::string& warning : result.warnings)
        err << "liro: warning: " << file << ": " << EscapeForTerminal(warning) << "\n";
    for (const std::string& error : result.errors) err << "liro: " << file << ": " << EscapeForTerminal(error) << "\n";
}

int RunRender(const RenderArguments& arguments, std::ostream& out, std::ostream& err) {
    // The library first: a processor it cannot run on is refused before anything is read.
    host::Library library(host::Library::DefaultPath());
    library.Bind();
    const psd::Document document = psd::ReadFile(arguments.file);
    std::optional<int> group;
    if (!arguments.group.empty()) {
        const std::vector<int> found = compose::FindGroups(document, arguments.group);
        if (found.size() != 1) {
            err << "liro: render: --group " << Quoted(arguments.group) << ": ";
            if (found.empty()) {
                err << EscapeForTerminal(document.name) << " has no group of that path or index\n";
            } else {
                err << "several groups have that path (layers";
                for (const int index : found) err << " " << index;
                err << "); give one's index\n";
            }
            return kExitUsage;
        }
        group = found.front();
    }
    const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
    host::JobSystem jobs(arguments.threads);
    const host::LayerDecoder decoder(library, jobs);

    for (const std::string& warning : document.warnings)
        err << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    for (const psd::Layer& layer : document.layers)
        for (const std::string& warning : layer.warnings)
            err << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    const compose::RenderResult result =
        group ? compose::RenderGroup(document, *group, planes, decoder, arguments.threads)
              : compose::RenderDocument(document, planes, decoder, arguments.threads);
    ReportRender(document, result, err);
    if (result.image.pixels.empty()) {
        err << "liro: " << EscapeForTerminal(document.name) << ": the group draws nothing; no PNG written\n";
        return kExitFailure;
    }

    const std::filesystem::path path(arguments.outFile);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    WriteOutputFile(folder, path.filename().string(),
                    EncodePng(result.image.pixels, result.image.width, result.image.height, PngOptions{PngLevel::Default, arguments.threads}));

    out << EscapeForTerminal(document.name) << ": rendered " << result.image.width << " x " << result.image.height;
    if (group) out << " at " << result.region.left << ", " << result.region.top;
    out << " from " << result.layers.size() << (result.layers.size() == 1 ? " layer" : " layers") << " to "
        << EscapeForTerminal(arguments.outFile);
    if (!result.warnings.empty())
        out << "; " << result.warnings.size() << (result.warnings.size() == 1 ? " warning" : " warnings");
    out << "\n";
    return result.errors.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace liro::cli
