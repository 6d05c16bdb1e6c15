// Symbol names of the library's exported surface. The host binds by exact names that contain
// dots and "::", so every exported object carries an asm label; everything else stays hidden.
// GCC writes a label into its assembly as it is, so the label carries the quotes that let the
// assembler take such a name; Clang names the symbol by the label itself, quotes and all, and
// quotes it where its own assembly needs that.
#pragma once

#include "Records.h"

#if defined(__clang__)
#define LIRO_ASM_NAME(name) __asm__(name)
#else
#define LIRO_ASM_NAME(name) __asm__("\"" name "\"")
#endif
#define LIRO_EXPORTED __attribute__((visibility("default")))

// Exported data goes to named sections that the linker folds into .rodata and .bss. A named
// section also keeps AddressSanitizer from giving the variable an "__odr_asan." indicator, whose
// name it would build from the quoted label and which the assembler rejects.
#define LIRO_EXPORTED_STRING LIRO_EXPORTED __attribute__((section(".rodata.liro.strings")))
#define LIRO_EXPORTED_SLOT LIRO_EXPORTED __attribute__((section(".bss.liro.slots")))
