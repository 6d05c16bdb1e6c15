// The file header and the two sections after it: colour mode data and image resources.
#pragma once

#include "ByteReader.h"
#include "Document.h"

namespace liro::psd {

// Reads the 26-byte header into the document and checks it against the format's limits.
void ReadHeader(ByteReader& file, Document& document);

// Copies the colour mode data (the palette of an indexed document) and reads the image
// resources (ImageResources.h).
void ReadColorModeDataAndResources(ByteReader& file, Document& document);

}  // namespace liro::psd
