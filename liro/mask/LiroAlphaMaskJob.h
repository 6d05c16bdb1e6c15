// The alpha-mask job's operations: Execute() walks the layer's rows top to bottom, setting alpha
// from the transparency channel and scaling it by the present masks.
#pragma once

#include <liro/liro.h>

void Execute(const LiroAlphaMaskJob& job);
