// The layer records a render draws, decided from the document's structure alone, before anything
// is decoded: the records RenderDocument and RenderGroup list in RenderResult::layers. An export
// plans its merged groups with it.
#pragma once

#include <vector>

#include "psd/Document.h"

namespace liro::compose {

// The records the whole document's render draws, in record order: every visible layer and group
// outside hidden groups, a clipped layer only while its base is visible.
std::vector<int> LayersDrawnByDocument(const psd::Document& document);

// The records a sprite of the group whose own record is `groupIndex` draws, in record order: the
// group itself (even when hidden), what it draws inside, and the visible layers clipped to it.
// `tree` (DocumentRender.h) saves working out the document's structure again for each group.
struct DocumentTree;
std::vector<int> LayersDrawnByGroup(const psd::Document& document, int groupIndex, const DocumentTree* tree = nullptr);

}  // namespace liro::compose
