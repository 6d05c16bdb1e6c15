// The image resources section: a list of resource blocks (signature, id, Pascal name, length,
// data). The reader needs one of them: the version information (0x0421), whose "has real merged
// data" byte says whether the stored composite is the document's image or a placeholder.
#pragma once

#include "ByteReader.h"
#include "Document.h"

namespace liro::psd {

// Sets document.compositeStored. The resources are optional: damage to them is a warning on the
// document, and the rest of the section is skipped.
void ReadImageResources(ByteReader resources, Document& document);

}  // namespace liro::psd
