// Symbol names of the library's exported surface. The host binds by exact names that contain
// dots and "::", so every exported object carries an asm label; everything else stays hidden.
#pragma once

#include <liro/liro.h>

#define LIRO_ASM_NAME(name) __asm__("\"" name "\"")
#define LIRO_EXPORTED __attribute__((visibility("default")))
