/* An engine's own types, under the generic names that liro.h must leave alone. Included before
 * <liro/liro.h> by the C and the C++ check. */
#ifndef LIRO_TEST_HOST_TYPES_BESIDE_H
#define LIRO_TEST_HOST_TYPES_BESIDE_H

typedef struct Rectangle { float Left, Top, Right, Bottom; } Rectangle;
typedef struct Color32 { unsigned int Packed; } Color32;
typedef struct AtomicSafetyHandle { void* Owner; } AtomicSafetyHandle;
typedef struct NativeArrayByte { unsigned char* Begin; unsigned char* End; } NativeArrayByte;
typedef enum RowDecodeType { RowDecodeType_Rgb = 100, RowDecodeType_Lab = 101 } RowDecodeType;

#endif
