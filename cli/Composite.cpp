#include "Composite.h"

#include "Render.h"
#include "Report.h"
#include "TerminalText.h"
#include "Tool.h"
#include "host/JobSystem.h"
#include "host/LayerDecoder.h"
#include "host/Library.h"
#include "layers/DecodeType.h"
#include "layers/LayerImage.h"

namespace liro::cli {

int RunComposite(const CompositeArguments& arguments, std::ostream& out, std::ostream& err) {
    // The library first: a processor it cannot run on is refused before anything is read.
    host::Library library(host::Library::DefaultPath());
    library.Bind();
    const OneImageOptions& options = arguments.image;
    StageTimes times;
    if (options.progress) err << "reading " << EscapeForTerminal(arguments.file) << "\n" << std::flush;
    const psd::Document document = psd::ReadFile(arguments.file);
    times.Lap("reading");
    // Where the PNG goes is settled before anything is decoded.
    if (const std::string problem = CannotWriteImage(arguments.outFile); !problem.empty()) {
        err << "liro: composite: " << EscapeForTerminal(arguments.outFile) << ": " << EscapeForTerminal(problem) << "\n";
        return kExitFailure;
    }
    const layers::LayerPlanes planes = layers::DecodeTypeFor(document);
    const DocumentColor color = ColorOfDocument(document, options.toSrgb);
    host::JobSystem jobs(options.threads);
    const host::LayerDecoder decoder(library, jobs);
    for (const std::string& warning : document.warnings) err << WarningLine(document.name, warning);

    layers::Image image;
    std::string which;
    if (document.compositeStored) {
        if (options.progress) err << "decoding the stored composite\n" << std::flush;
        image = layers::DecodeCompositeImage(document, planes, decoder);
        times.Lap("decoding");
        if (color.conversion) {
            color.ApplyToComposite(document, image);
            times.Lap("colour");
        }
        which = "the stored composite";
    } else {
        if (options.progress) err << "the file stores no composite; rendering its layers\n" << std::flush;
        compose::RenderResult rendered = compose::RenderDocument(document, planes, decoder, options.threads);
        times.Lap("rendering");
        for (const std::string& warning : rendered.warnings) err << WarningLine(document.name, warning);
        for (const layers::Failure& failure : rendered.errors) err << FailureLine(document.name, failure);
        if (!rendered.errors.empty()) return kExitFailure;
        which = "the file stores no composite: rendered from " + std::to_string(rendered.layers.size()) +
                (rendered.layers.size() == 1 ? " layer" : " layers");
        image = std::move(rendered.image);
        if (color.conversion) {
            color.Apply(image);
            times.Lap("colour");
        }
    }
    const int width = image.width, height = image.height;
    OutputImage(image, color, arguments.outFile, options, jobs, times);
    if (options.timings) times.Print(err);

    std::ostream& summary = IsStandardOutput(arguments.outFile) ? err : out;
    summary << EscapeForTerminal(document.name) << ": wrote " << which << ", " << width << " x " << height << ", to "
            << (IsStandardOutput(arguments.outFile) ? "standard output" : EscapeForTerminal(arguments.outFile));
    if (!color.note.empty()) summary << "; " << EscapeForTerminal(color.note);
    summary << "\n";
    return kExitSuccess;
}

}  // namespace liro::cli
