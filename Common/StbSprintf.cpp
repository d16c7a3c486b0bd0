// The one translation unit that compiles stb_sprintf's implementation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_SPRINTF_IMPLEMENTATION
// Byte-wise stores: the default copies words to misaligned addresses.
#define STB_SPRINTF_NOUNALIGNED
#include <stb_sprintf.h>
#pragma GCC diagnostic pop
