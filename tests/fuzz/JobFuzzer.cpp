// Fuzz target: the input is a job file's text. It goes through the job
// reader (which also reads the page image file that "bitmapPath" names; the
// seeds name tests/fuzz/fixtures/page.png, relative to the repository's
// root, where the fuzzing and the replay run) and through the JSON
// document's getters, for the job's keys and for every member name of the
// text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include <rapidjson/document.h>

#include "Common/JsonDocument.h"
#include "Common/StringView.h"
#include "Glyphward/wrapper/BarcodeJob.h"

namespace {

using qel::Common::Int32;
using qel::Common::JsonDocument;
using qel::Common::StringView;
using qel::Common::UInt32;

int jobFd = -1;
std::string jobPath;

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

volatile uint32_t sink;
const char kMarker[] = "?";

// Every getter for one name; answers must agree with each other and with the
// member that rapidjson finds.
void QueryName(const JsonDocument& document, const StringView& name) {
    const bool has = document.HasMember(name);
    const rapidjson::Value& member = document.GetMember(name);
    if (!has && !member.IsNull()) Fail("GetMember found a member that HasMember denies");
    if (has && !document.IsObject()) Fail("HasMember on a root that is no object");

    Int32 i = 0x5A5A5A5A;
    const bool isInt = document.GetInt(name, i);
    if (isInt != member.IsInt()) Fail("GetInt disagrees with the member's type");
    if (isInt ? i != member.GetInt() : i != 0x5A5A5A5A) Fail("GetInt stored a wrong value");

    UInt32 u = 0xA5A5A5A5;
    const bool isUint = document.GetUint(name, u);
    if (isUint != member.IsUint()) Fail("GetUint disagrees with the member's type");
    if (isUint ? u != member.GetUint() : u != 0xA5A5A5A5) Fail("GetUint stored a wrong value");
    if (isInt && isUint && UInt32(i) != u) Fail("GetInt and GetUint disagree");

    StringView view(kMarker, 1);
    const bool isString = document.GetString(name, view);
    if (isString != member.IsString()) Fail("GetString disagrees with the member's type");
    if (isString) {
        if (view.length != member.GetStringLength()) Fail("GetString gave a wrong length");
        if (view.length == 0 ? view.data != nullptr : view.data == nullptr) {
            Fail("GetString view breaks the null-when-empty rule");
        }
        uint32_t sum = 0;
        for (UInt32 k = 0; k < view.length; ++k) sum += uint8_t(view.data[k]);
        sink = sum;
    } else if (view.data != kMarker || view.length != 1) {
        Fail("GetString stored a view while answering false");
    }
}

const char* const kKeys[] = {"searchTypeGroups", "searchDirections", "profile", "outputFormat",
                             "width", "height", "stride", "dpi", "scalarW", "scalarH",
                             "bitmapPath", "resultPath", "", "Width"};

void QueryDocument(const std::string& text) {
    const JsonDocument document(text);
    const bool isObject = document.IsObject();
    if (document.ErrorMessage() != nullptr && isObject) Fail("parse error with an object root");
    if (document.ErrorOffset() > text.size()) Fail("parse error offset beyond the text");
    for (const char* key : kKeys) QueryName(document, StringView(key, UInt32(std::strlen(key))));

    // Every member name of the text, found through rapidjson itself.
    rapidjson::Document names;
    names.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (!names.HasParseError() && names.IsObject()) {
        if (!isObject) Fail("the document missed an object root");
        for (auto m = names.MemberBegin(); m != names.MemberEnd(); ++m) {
            const StringView name(m->name.GetString(), m->name.GetStringLength());
            if (!document.HasMember(name)) Fail("a member name was not found");
            QueryName(document, name);
        }
    }
}

// The job reader's answer: a filled job or one of its messages.
void ReadJob(const JsonDocument& document) {
    glyphward::BarcodeJob job;
    try {
        glyphward::ParseJob(job, jobPath);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (!StartsWith(message, "Malformed input JSON") &&
            !StartsWith(message, "Cannot open input file \"") &&
            !StartsWith(message, "Cannot read input file \"") && !StartsWith(message, "Exception: ")) {
            Fail("unexpected job reader message", message);
        }
        return;
    }
    if (!document.IsObject()) Fail("a job was read from a text without an object root");
    if (job.GetWidth() <= 0 || job.GetHeight() <= 0 || job.GetStride() <= 0 || job.GetDpi() <= 0 ||
        job.GetProfile() <= 0) {
        Fail("a job with a value that is not positive");
    }
    Int32 width = 0;
    if (!document.GetInt(StringView("width", 5), width) || width != job.GetWidth()) {
        Fail("the job's width is not the text's first width");
    }
    uint32_t sum = 0;
    const char* image = job.GetImageData();
    for (qel::Common::UInt64 k = 0; k < job.GetImageSize(); ++k) sum += uint8_t(image[k]);
    sum += uint32_t(job.GetResultPath().size());
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The job file is unlinked at once and reached through its descriptor,
    // so nothing is left behind however the process ends.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/glyphward-fuzz-job-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    jobFd = mkstemp(buffer.data());
    if (jobFd < 0) Fail("cannot make the job file");
    unlink(buffer.data());
    jobPath = "/proc/self/fd/" + std::to_string(jobFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ftruncate(jobFd, 0) != 0 ||
        (size != 0 && pwrite(jobFd, data, size, 0) != static_cast<ssize_t>(size))) {
        Fail("cannot write the job file");
    }
    QueryDocument(text);
    const JsonDocument document(text);
    ReadJob(document);
    return 0;
}
