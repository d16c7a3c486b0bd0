#pragma once

#include <cstdarg>
#include <exception>
#include <string>

#include "Common/Types.h"

namespace qel {
namespace Common {

// Selects the printf-style constructor: the message is formatted from the
// format text and the arguments that follow it.
struct FormatTag {};
constexpr FormatTag kFormatted{};

class Exception : public std::exception {
public:
    Exception(const char* condition, Int32 line, const char* file, const char* function,
              const char* message, UInt32 code);
    Exception(const char* condition, Int32 line, const char* file, const char* function,
              FormatTag, const char* format, ...);
    ~Exception() override;

    const char* what() const noexcept override;
    virtual const char* TypeName() const;

    const std::string& Message() const { return message; }
    const std::string& Condition() const { return condition; }
    const std::string& FileName() const { return fileName; }
    const std::string& Function() const { return function; }
    Int32 Line() const { return line; }
    UInt32 Code() const { return code; }

private:
    void Build(const char* condition, Int32 line, const char* file, const char* function,
               const char* message, UInt32 code);

    std::string message;
    std::string condition;
    std::string fileName;
    std::string function;
    std::string fullText;
    Int32 line = 0;
    UInt32 code = 0;
};

class BadAllocException : public Exception {
public:
    using Exception::Exception;
    const char* TypeName() const override;
};

// Printf-style formatting whose output is handed to `callback` in chunks of
// up to 512 characters; returns the number of characters produced.
using FormatCallback = char* (*)(const char* chunk, void* user, int length);
Int32 VFormatWithCallback(FormatCallback callback, void* user, const char* format, va_list arguments);

// Callback for VFormatWithCallback: appends the chunk to the std::string at `user`.
char* AppendFormattedChunk(const char* chunk, void* user, Int32 length);

const char* GetPlatformName();
const char* GetArchitectureName();

// Report of a failed check whose failure is not fatal. Does nothing.
void SoftAssertHook(const char* condition, Int32 line, const char* file, const char* function,
                    const char* message);

}  // namespace Common

namespace Uni {

class UnicodeException : public Common::Exception {
public:
    using Common::Exception::Exception;
    const char* TypeName() const override;
};

}  // namespace Uni
}  // namespace qel

// Throws ExceptionType when `cond` is false. The condition text and the
// source line are given explicitly so that the diagnostic shows fixed values.
#define QEL_CHECK_AT(cond, condText, line, ExceptionType, function, message, code)      \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            throw ExceptionType((condText), (line), __FILE__, (function), (message),    \
                                static_cast<::qel::Common::UInt32>(code));              \
        }                                                                               \
    } while (0)

// Same, with the condition's own text and the current line.
#define QEL_CHECK(cond, ExceptionType, function, message) \
    QEL_CHECK_AT(cond, #cond, __LINE__, ExceptionType, function, message, 0)

// Reports a failed non-fatal check to SoftAssertHook and carries on.
#define QEL_SOFT_CHECK_AT(cond, condText, line, function, message)                      \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            ::qel::Common::SoftAssertHook((condText), (line), __FILE__, (function),     \
                                          (message));                                   \
        }                                                                               \
    } while (0)
