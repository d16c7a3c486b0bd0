/*
 * Builds the diagnostic text for the library's exceptions and supplies the formatting and platform
 * helpers they use. Both constructors end in Build, which stores the parts and composes the
 * multi-line text that what() returns. The printf-style constructor first formats its message
 * through stb_sprintf, piece by piece, into a std::string. The architecture name is detected from
 * compiler macros once and then cached.
 */
#include "Common/Exception.h"

#include <cstring>
#include <stb_sprintf.h>

#include "Common/BuildVersion.h"

namespace qel {
namespace Common {

namespace {

enum ArchitectureCode : UInt32 {
    kArchX86 = 1,
    kArchAMD64 = 2,
    kArchArm = 4,
    kArchEmscripten = 8,
};

UInt32 DetectArchitecture() {
#if defined(__EMSCRIPTEN__)
    return kArchEmscripten;
#elif defined(__x86_64__) || defined(_M_X64)
    return kArchAMD64;
#elif defined(__i386__) || defined(_M_IX86)
    return kArchX86;
#elif defined(__arm__) || defined(__aarch64__) || defined(_M_ARM) || defined(_M_ARM64)
    return kArchArm;
#else
    return 0;
#endif
}

// Returns the text after whichever '/' or '\\' comes last, or the whole path when neither occurs;
// e.g. "src/Common/Foo.cpp" gives "Foo.cpp".
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

}  // namespace

Exception::Exception(const char* condition, Int32 line, const char* file, const char* function,
                     const char* message, UInt32 code) {
    Build(condition, line, file, function, message, code);
}

Exception::Exception(const char* condition, Int32 line, const char* file, const char* function,
                     FormatTag, const char* format, ...) {
    std::string formatted;
    va_list arguments;
    va_start(arguments, format);
    VFormatWithCallback(&AppendFormattedChunk, &formatted, format, arguments);
    va_end(arguments);
    // Build copies the text into its own string, so the local may go out of scope after this call.
    // The extra code is 0 for formatted messages.
    Build(condition, line, file, function, formatted.c_str(), 0);
}

Exception::~Exception() = default;

void Exception::Build(const char* conditionText, Int32 lineNumber, const char* file,
                      const char* functionText, const char* messageText, UInt32 extraCode) {
    message = messageText;
    condition = conditionText;
    fileName = BaseName(file);
    function = functionText;
    line = lineNumber;
    code = extraCode;

    const std::string lineText = std::to_string(line);
    // Reserves room for the parts plus about 160 characters of labels, version, platform and line
    // number, so the appends below rarely reallocate.
    fullText.reserve(160 + message.size() + condition.size() + fileName.size() + function.size());
    fullText += "Exception: ";
    fullText += "\n\t Message: ";
    fullText += message;
    fullText += "\n\t Conditional expression: ";
    fullText += condition;
    fullText += "\n\t Version      : ";
    fullText += GetBuildVersion();
    fullText += "\n\t Platform     : ";
    fullText += GetPlatformName();
    fullText += "\n\t Architecture : ";
    fullText += GetArchitectureName();
    fullText += "\n\t Filename     : ";
    fullText += fileName;
    fullText += "\n\t Function     : ";
    fullText += function;
    fullText += "\n\t Linenumber   : ";
    fullText += lineText;
    fullText += "\n";
}

const char* Exception::what() const noexcept { return fullText.c_str(); }

const char* Exception::TypeName() const { return "unspecified"; }

const char* BadAllocException::TypeName() const { return "BadAllocException"; }

Int32 VFormatWithCallback(FormatCallback callback, void* user, const char* format, va_list arguments) {
    char chunk[STB_SPRINTF_MIN];
    // chunk is the scratch area that stb_sprintf fills. Each time it holds a piece, stb_sprintf
    // calls callback, and the pointer the callback returns is where the next piece is written.
    return stbsp_vsprintfcb(callback, user, chunk, format, arguments);
}

char* AppendFormattedChunk(const char* chunk, void* user, Int32 length) {
    static_cast<std::string*>(user)->append(chunk, static_cast<size_t>(length));
    // Returning the same buffer lets stb_sprintf reuse it for the next piece.
    return const_cast<char*>(chunk);
}

const char* GetPlatformName() { return "Linux"; }

const char* GetArchitectureName() {
    // A static local, so detection runs only on the first call.
    static const UInt32 code = DetectArchitecture();
    switch (code) {
        case kArchX86: return "x86";
        case kArchAMD64: return "AMD64";
        case kArchArm: return "Arm";
        case kArchEmscripten: return "Emscripten";
        default: return "unknown Arch";
    }
}

void SoftAssertHook(const char*, Int32, const char*, const char*, const char*) {}

}  // namespace Common

namespace Uni {

const char* UnicodeException::TypeName() const { return "UnicodeException"; }

}  // namespace Uni
}  // namespace qel
