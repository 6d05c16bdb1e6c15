#include "mask/LiroAlphaMaskJob.h"

// The row loop is not built yet: the job leaves every pixel as the decoder wrote it.
void Execute(const LiroAlphaMaskJob&) {}
