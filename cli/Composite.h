// `liro composite FILE OUT.png`: the document's own flattened image as one PNG: the composite the
// file stores, or, when the file says it holds none (a placeholder), the document rendered from
// its layers. The summary line says which.
#pragma once

#include <ostream>
#include <string>

#include "ImageFile.h"

namespace liro::cli {

struct CompositeArguments {
    std::string file;
    std::string outFile;  // "-": standard output, and the summary line goes to stderr
    OneImageOptions image;
};

// Exit code 0, or 1 when the composite cannot be decoded or rendered or the file not written.
int RunComposite(const CompositeArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace liro::cli
