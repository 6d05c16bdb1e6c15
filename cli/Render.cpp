#include "Render.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Manifest.h"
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
    const OneImageOptions& options = arguments.image;
    StageTimes times;
    if (options.progress) err << "reading " << EscapeForTerminal(arguments.file) << "\n" << std::flush;
    const psd::Document document = psd::ReadFile(arguments.file);
    times.Lap("reading");
    std::optional<int> group;
    if (!arguments.group.empty()) {
        const std::vector<int> found = compose::FindGroups(document, arguments.group);
        if (found.size() != 1) {
            err << "liro: render: --group " << Quoted(arguments.group) << ": ";
            const std::string& text = arguments.group;
            const bool index = text.size() <= 9 && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (found.empty() && index && std::stoul(text) < document.layers.size()) {
                const psd::Layer& layer = document.layers[std::stoul(text)];
                err << LayerLabel(layer) << " is "
                    << (layer.section == psd::SectionKind::GroupEnd ? "a group divider" : "a pixel layer") << ", not a group\n";
            } else if (found.empty()) {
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
    const DocumentColor color = ColorOfDocument(document, options.toSrgb);
    host::JobSystem jobs(options.threads);
    const host::LayerDecoder decoder(library, jobs);

    for (const std::string& warning : document.warnings)
        err << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    for (const psd::Layer& layer : document.layers)
        for (const std::string& warning : layer.warnings)
            err << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    if (options.progress)
        err << "read " << document.layers.size() << (document.layers.size() == 1 ? " layer" : " layers") << ", "
            << document.width << " x " << document.height << "; rendering\n" << std::flush;
    compose::RenderResult result =
        group ? compose::RenderGroup(document, *group, planes, decoder, options.threads)
              : compose::RenderDocument(document, planes, decoder, options.threads);
    times.Lap("rendering");
    ReportRender(document, result, err);
    if (result.image.pixels.empty()) {
        err << "liro: " << EscapeForTerminal(document.name) << ": the group draws nothing; no PNG written\n";
        return kExitFailure;
    }

    if (options.progress) err << "rendered " << result.image.width << " x " << result.image.height << "; encoding\n" << std::flush;
    const int width = result.image.width, height = result.image.height;
    OutputImage(std::move(result.image), color, arguments.outFile, options, times);
    if (options.timings) times.Print(err);

    std::ostream& summary = IsStandardOutput(arguments.outFile) ? err : out;
    summary << EscapeForTerminal(document.name) << ": rendered " << width << " x " << height;
    if (group) summary << " at " << result.region.left << ", " << result.region.top;
    summary << " from " << result.layers.size() << (result.layers.size() == 1 ? " layer" : " layers") << " to "
        << (IsStandardOutput(arguments.outFile) ? "standard output" : EscapeForTerminal(arguments.outFile));
    if (!color.note.empty()) summary << "; " << EscapeForTerminal(color.note);
    if (!result.warnings.empty())
        summary << "; " << result.warnings.size() << (result.warnings.size() == 1 ? " warning" : " warnings");
    summary << "\n";
    return result.errors.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace liro::cli
