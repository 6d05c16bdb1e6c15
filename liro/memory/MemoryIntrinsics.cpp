// The library links against no C library, yet the compiler emits calls to memcpy, memset and
// memmove for block copies. These hidden definitions answer them inside the library. They use
// the string instructions, so the compiler cannot turn them back into calls to themselves.
//
// Only the shared library takes them. The test copy of the sources (liro_internal) is linked into
// programs that have a C library; there these definitions would replace its memcpy, memset and
// memmove for the whole program, the sanitizers' interceptors included.
#include <stddef.h>

#if defined(LIRO_SELF_CONTAINED)
extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + count) return memcpy(destination, source, count);
    // Overlapping with the destination above the source: copy backwards.
    d += count - 1;
    s += count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}
}
#endif
