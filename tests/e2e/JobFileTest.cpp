/*
 * Runs the worker on job files built here and checks how it validates them: on a bad job it prints
 * one error line on stdout, exits with status 1 and leaves the existing result file untouched; on
 * a good job over a blank page it writes the empty result. JobText builds a valid job from an
 * ordered member list plus edits, Expand fills `$` placeholders with fixture paths created once
 * per process, and RunJob seeds the result file before each run. The tests fix the order in which
 * keys are checked, which of duplicated keys counts, the format of decimal strings, and when image
 * and result-file errors are raised.
 */
#include "tests/e2e/WorkerProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::ErrorReport;
using e2e::RunWorker;
using e2e::WorkerRun;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::TempPath;
using testsupport::WriteAll;

// A result file that every failure before the write must leave as it is;
// longer than an empty result, so a success also shows the truncation.
const std::string kPreviousResult(300, 'x');

// One job member to add, change or remove; the key is compared with its case, so "Width" and
// "width" are different members.
struct Member {
    std::string key;
    std::optional<std::string> value;  // JSON text; none removes the member
};

// Searching resumes after the inserted text, so a `to` that contains `from` cannot loop;
// Replace("aa", "a", "ab") gives "abab".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A blank page: the platform reads it and finds nothing.
const std::string& BlankPage() {
    // Static, so the blank page is composed once and every test shares the same file.
    static const std::string page = testsupport::ComposePage(240, 120, {});
    return page;
}

const std::string& GarbageImage() {
    // Written once on first use: a .png file whose bytes are not an image at all, while EmptyImage
    // below has no bytes.
    static const std::string path = [] {
        const std::string p = TempPath(".png");
        WriteAll(p, "not an image");
        return p;
    }();
    return path;
}

const std::string& EmptyImage() {
    static const std::string path = [] {
        const std::string p = TempPath(".png");
        WriteAll(p, "");
        return p;
    }();
    return path;
}

// Each Scene takes fresh temporary paths, so one case's job or result file never feeds another.
struct Scene {
    std::string job = TempPath(".json");
    std::string result = TempPath(".result.json");
};

// $IMG, $GARBAGE, $EMPTY, $DIR, $OUT and $JOB stand for the scene's paths.
std::string Expand(const std::string& text, const Scene& scene) {
    // The same expansion is applied to the job text and to the expected message, so paths in both
    // match byte for byte.
    std::string s = Replace(text, "$IMG", BlankPage());
    s = Replace(s, "$GARBAGE", GarbageImage());
    s = Replace(s, "$EMPTY", EmptyImage());
    s = Replace(s, "$OUT", scene.result);
    s = Replace(s, "$JOB", scene.job);
    return Replace(s, "$DIR", TempDir());
}

// The required members, in the order in which they are read; an edit of a
// listed key replaces or removes it in place, any other key goes first.
std::string JobText(const std::vector<Member>& edits) {
    // An edit of a listed key overwrites its value in place, and an edit to std::nullopt drops it
    // at output time; unlisted edits keep their own order ahead of the required members, so
    // JobText({{"profile", "7"}}) gives {"profile": 7, "width": 240, ...}.
    std::vector<Member> members = {
        {"width", "240"},       {"height", "120"},          {"stride", "240"},
        {"dpi", "300"},         {"scalarW", "\"1\""},       {"scalarH", "\"1\""},
        {"bitmapPath", "\"$IMG\""}, {"resultPath", "\"$OUT\""},
    };
    std::vector<Member> front;
    for (const Member& edit : edits) {
        bool listed = false;
        for (Member& m : members) {
            if (m.key == edit.key) {
                m.value = edit.value;
                listed = true;
            }
        }
        if (!listed) front.push_back(edit);
    }
    front.insert(front.end(), members.begin(), members.end());
    std::string text = "{";
    for (const Member& m : front) {
        if (!m.value) continue;
        // A separator is written only once something besides the opening brace is in the text, so
        // removed members never leave stray commas.
        if (text.size() > 1) text += ", ";
        text += "\"" + m.key + "\": " + *m.value;
    }
    return text + "}";
}

// Runs a job text in a fresh scene whose result file already exists.
WorkerRun RunJob(const std::string& text, Scene& scene) {
    // The 300-byte seed lets failure cases prove the file was not touched and success cases prove
    // it was truncated and rewritten.
    WriteAll(scene.result, kPreviousResult);
    WriteAll(scene.job, Expand(text, scene));
    return RunWorker({scene.job});
}

void ExpectFailure(const std::string& text, const std::string& message) {
    Scene scene;
    const WorkerRun run = RunJob(text, scene);
    // The worker must print exactly the error report, with the message's placeholders filled from
    // the same scene, and nothing on stderr.
    EXPECT_EQ(run.out, ErrorReport(Expand(message, scene)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    const std::vector<char> result = ReadAll(scene.result);
    EXPECT_EQ(std::string(result.begin(), result.end()), kPreviousResult);
}

void ExpectEmptyResult(const std::string& text) {
    Scene scene;
    const WorkerRun run = RunJob(text, scene);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::vector<char> result = ReadAll(scene.result);
    // A success must replace the seeded content with exactly the empty result text.
    EXPECT_EQ(std::string(result.begin(), result.end()), e2e::kEmptyResult);
}

std::string KeyMessage(const std::string& key, const std::string& what) {
    return "Malformed input JSON: \"" + key + "\" " + what;
}

TEST(JobFile, TextThatIsNotOneObjectIsMalformed) {
    // Each text fails as a whole document: empty or blank input, a non-object value, two objects,
    // unterminated or trailing-comma objects, comments, single quotes, and a NUL byte in front.
    // All report the job file's path.
    const std::string texts[] = {
        "",
        " \n\t ",
        "[]",
        "\"job\"",
        "42",
        "null",
        "{} {}",
        "{\"width\": 1",
        "{\"width\": 1,}",
        "/* note */ {}",
        "{'width': 1}",
        std::string("\0{}", 3),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ExpectFailure(text, "Malformed input JSON \"$JOB\"");
    }
}

TEST(JobFile, EveryRequiredKeyIsReportedWhenMissing) {
    // An empty object reports "width", the first required key in reading order.
    ExpectFailure("{}", KeyMessage("width", "entry is missing"));
    for (const char* key :
         {"width", "height", "stride", "dpi", "scalarW", "scalarH", "bitmapPath", "resultPath"}) {
        SCOPED_TRACE(key);
        ExpectFailure(JobText({{key, std::nullopt}}), KeyMessage(key, "entry is missing"));
    }
}

TEST(JobFile, BadValuesNameTheirKey) {
    struct Case {
        std::vector<Member> edits;
        std::string message;
    };
    const std::string wrongType = "has wrong type";
    const std::string notPositive = "cannot be 0 or negative";
    // Integer keys take only JSON integers within their range, so 1.0, 1e2 and numbers past the
    // range are wrong types; searchTypeGroups rejects -1 and 4294967296, while 4294967295 is
    // accepted further down. Signed keys are checked for sign after type, so -2147483648 fits and
    // is then not positive. The scalar keys must be strings, and their text is checked for format
    // and then for sign.
    const Case cases[] = {
        {{{"searchTypeGroups", "-1"}}, KeyMessage("searchTypeGroups", wrongType)},
        {{{"searchTypeGroups", "4294967296"}}, KeyMessage("searchTypeGroups", wrongType)},
        {{{"searchTypeGroups", "1.0"}}, KeyMessage("searchTypeGroups", wrongType)},
        {{{"searchDirections", "null"}}, KeyMessage("searchDirections", wrongType)},
        {{{"searchDirections", "\"7\""}}, KeyMessage("searchDirections", wrongType)},
        {{{"profile", "\"1\""}}, KeyMessage("profile", wrongType)},
        {{{"profile", "2147483648"}}, KeyMessage("profile", wrongType)},
        {{{"profile", "0"}}, KeyMessage("profile", notPositive)},
        {{{"profile", "-1"}}, KeyMessage("profile", notPositive)},
        {{{"outputFormat", "-1"}}, KeyMessage("outputFormat", wrongType)},
        {{{"outputFormat", "true"}}, KeyMessage("outputFormat", wrongType)},
        {{{"width", "null"}}, KeyMessage("width", wrongType)},
        {{{"width", "\"10\""}}, KeyMessage("width", wrongType)},
        {{{"width", "10.0"}}, KeyMessage("width", wrongType)},
        {{{"width", "1e2"}}, KeyMessage("width", wrongType)},
        {{{"width", "3000000000"}}, KeyMessage("width", wrongType)},
        {{{"width", "0"}}, KeyMessage("width", notPositive)},
        {{{"width", "-3"}}, KeyMessage("width", notPositive)},
        {{{"height", "[]"}}, KeyMessage("height", wrongType)},
        {{{"height", "-2147483648"}}, KeyMessage("height", notPositive)},
        {{{"stride", "{}"}}, KeyMessage("stride", wrongType)},
        {{{"stride", "0"}}, KeyMessage("stride", notPositive)},
        {{{"dpi", "false"}}, KeyMessage("dpi", wrongType)},
        {{{"dpi", "-300"}}, KeyMessage("dpi", notPositive)},
        {{{"scalarW", "2.5"}}, KeyMessage("scalarW", wrongType)},
        {{{"scalarH", "1"}}, KeyMessage("scalarH", wrongType)},
        {{{"scalarH", "\"x\""}}, KeyMessage("scalarH", "has wrong format")},
        {{{"scalarH", "\"-1\""}}, KeyMessage("scalarH", notPositive)},
        {{{"bitmapPath", "5"}}, KeyMessage("bitmapPath", wrongType)},
        {{{"bitmapPath", "null"}}, KeyMessage("bitmapPath", wrongType)},
        {{{"resultPath", "[\"$OUT\"]"}}, KeyMessage("resultPath", wrongType)},
        // Names compare with their case.
        {{{"width", std::nullopt}, {"Width", "240"}}, KeyMessage("width", "entry is missing")},
    };
    for (const Case& c : cases) {
        const std::string text = JobText(c.edits);
        SCOPED_TRACE(text);
        ExpectFailure(text, c.message);
    }
}

// Keys are read in a fixed order, not in the file's order, so the missing "width" is found before
// the bad "dpi" placed first.
TEST(JobFile, KeyOrderBeatsFileOrder) {
    // A bad "dpi" first in the file, no "width": the missing "width" counts.
    ExpectFailure(
        "{\"dpi\": 0, \"height\": 120, \"stride\": 240, \"scalarW\": \"1\", \"scalarH\": \"1\", "
        "\"bitmapPath\": \"$IMG\", \"resultPath\": \"$OUT\"}",
        KeyMessage("width", "entry is missing"));
    // The empty "scalarH" would fail on format, but "scalarW" is read first and fails as not
    // positive.
    ExpectFailure(
        "{\"scalarH\": \"\", \"scalarW\": \"0\", \"width\": 240, \"height\": 120, \"stride\": 240, "
        "\"dpi\": 300, \"bitmapPath\": \"$IMG\", \"resultPath\": \"$OUT\"}",
        KeyMessage("scalarW", "cannot be 0 or negative"));
    // The image is read only once its key is reached.
    ExpectFailure(
        "{\"bitmapPath\": \"$DIR/missing.png\", \"width\": 240, \"height\": 0, \"stride\": 240, "
        "\"dpi\": 300, \"scalarW\": \"1\", \"scalarH\": \"1\", \"resultPath\": \"$OUT\"}",
        KeyMessage("height", "cannot be 0 or negative"));
}

// Each key is checked before the one after it, whatever the file's order:
// one row per pair of neighbours, both bad, the later one first in the file.
TEST(JobFile, EachKeyIsCheckedBeforeTheNext) {
    // The full reading order, optional keys first, then the required ones as JobText lists them.
    const char* const order[] = {"searchTypeGroups", "searchDirections", "profile", "outputFormat",
                                 "width",            "height",           "stride",  "dpi",
                                 "scalarW",          "scalarH",          "bitmapPath", "resultPath"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        const std::string earlier = order[i], later = order[i + 1];
        // Both neighbours are removed from the rest and put back as null ahead of it, the later
        // one first; for "width" and "height" this gives {"height": null, "width": null, "stride":
        // 240, ...} and the error must name "width". The size check joins the rest only when it
        // holds any member.
        const std::string rest = JobText({{earlier, std::nullopt}, {later, std::nullopt}});
        const std::string text = "{\"" + later + "\": null, \"" + earlier + "\": null" +
                                 (rest.size() > 2 ? ", " + rest.substr(1) : "}");
        SCOPED_TRACE(text);
        ExpectFailure(text, KeyMessage(earlier, "has wrong type"));
    }
}

// Only the first "width" is read: 0 then 240 fails, 240 then -1 succeeds.
TEST(JobFile, FirstOfDuplicatedKeysCounts) {
    ExpectFailure(Replace(JobText({}), "\"width\": 240", "\"width\": 0, \"width\": 240"),
                  KeyMessage("width", "cannot be 0 or negative"));
    ExpectEmptyResult(Replace(JobText({}), "\"width\": 240", "\"width\": 240, \"width\": -1"));
}

TEST(JobFile, DecimalStringsFollowTheNumberRules) {
    // Accepted forms include a leading blank, a plus sign, a bare leading or trailing point,
    // exponents, and 1e-310, which is tiny but still above zero.
    for (const char* good : {"2.5", " 2.5", "+2.5", ".5", "5.", "2e3", "1E-3", "1e-310"}) {
        SCOPED_TRACE(good);
        ExpectEmptyResult(JobText({{"scalarW", std::string("\"") + good + "\""}}));
    }
    // A trailing blank, a comma, empty or blank text, incomplete or overflowing exponents, hex,
    // inf, nan and stray points are format errors.
    for (const char* bad : {"2.5 ", "2,5", "", "  ", "abc", "1e", "1e+", "1e999", "-1e999", "0x10", "inf",
                            "nan", ".", "-", "1.2.3"}) {
        SCOPED_TRACE(bad);
        ExpectFailure(JobText({{"scalarW", std::string("\"") + bad + "\""}}),
                      KeyMessage("scalarW", "has wrong format"));
    }
    // Zero, negative zero, negatives and 1e-999, which underflows to zero, parse but are rejected
    // as not positive.
    for (const char* notPositive : {"0", "-0", "-2", "1e-999"}) {
        SCOPED_TRACE(notPositive);
        ExpectFailure(JobText({{"scalarW", std::string("\"") + notPositive + "\""}}),
                      KeyMessage("scalarW", "cannot be 0 or negative"));
    }
}

TEST(JobFile, AcceptedValuesAndIgnoredMembers) {
    // Valid jobs include the largest searchTypeGroups value, optional keys within range, and
    // unknown members, even a nested one with a "width" inside or a differently cased "Width",
    // which are ignored.
    const std::vector<Member> accepted[] = {
        {},
        {{"searchTypeGroups", "4294967295"}, {"searchDirections", "7"}},
        {{"profile", "7"}},
        {{"profile", "2"}, {"outputFormat", "2"}},
        {{"comment", "{\"width\": 0, \"list\": [1, null]}"}, {"Width", "-5"}},
    };
    for (const std::vector<Member>& edits : accepted) {
        const std::string text = JobText(edits);
        SCOPED_TRACE(text);
        ExpectEmptyResult(text);
    }
    // Escapes in a path are resolved; a NUL byte ends the job text.
    ExpectEmptyResult(Replace(JobText({}), "\"$IMG\"", "\"" + Replace(BlankPage(), "/", "\\/") + "\""));
    ExpectEmptyResult(JobText({}) + std::string("\0 trailing", 10));
}

TEST(JobFile, ImageFailuresComeBeforeLaterKeys) {
    struct Case {
        std::vector<Member> edits;
        std::string message;
    };
    // Image errors come from reading "bitmapPath" and the page itself, so they win over a missing
    // "resultPath" read later and over a result directory that does not exist.
    const Case cases[] = {
        {{{"bitmapPath", "\"$DIR/missing.png\""}, {"resultPath", std::nullopt}},
         "Cannot open input file \"$DIR/missing.png\": No such file or directory"},
        {{{"bitmapPath", "\"\""}}, "Cannot open input file \"\": No such file or directory"},
        {{{"bitmapPath", "\"$DIR/\xff.png\""}}, e2e::BadUtf8StartDiagnostic()},
        // A NUL inside a path names no file, not the file before it.
        {{{"bitmapPath", "\"$IMG\\u0000.txt\""}}, "Cannot open input file \"$IMG\\u0000.txt\": Invalid argument"},
        {{{"bitmapPath", "\"$IMG\xc0\x80.txt\""}}, "Cannot open input file \"$IMG\xc0\x80.txt\": Invalid argument"},
        {{{"bitmapPath", "\"$GARBAGE\""}}, "Could not create bitmap image"},
        {{{"bitmapPath", "\"$EMPTY\""}}, "Could not create bitmap image"},
        // The page is decoded and searched before the result file is opened.
        {{{"bitmapPath", "\"$GARBAGE\""}, {"resultPath", "\"$DIR/no-such-dir/result.json\""}},
         "Could not create bitmap image"},
    };
    for (const Case& c : cases) {
        const std::string text = JobText(c.edits);
        SCOPED_TRACE(text);
        ExpectFailure(text, c.message);
    }
}

TEST(JobFile, ResultFileFailuresComeAfterTheRead) {
    struct Case {
        std::string path;
        std::string message;
    };
    // These paths fail only after the page is read; "/dev/full" opens but fails on the write.
    const Case cases[] = {
        {"$DIR/no-such-dir/result.json",
         "Cannot open output file \"$DIR/no-such-dir/result.json\": No such file or directory"},
        {"", "Cannot open output file \"\": No such file or directory"},
        {"$DIR", "Cannot open output file \"$DIR\": Is a directory"},
        {"/dev/full", "Cannot write output file \"/dev/full\": No space left on device"},
        {"$DIR/\xfe-result.json", e2e::BadUtf8StartDiagnostic()},
        // The result file before the NUL is left as it is.
        {"$OUT\\u0000.txt", "Cannot open output file \"$OUT\\u0000.txt\": Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectFailure(JobText({{"resultPath", "\"" + c.path + "\""}}), c.message);
    }
    // The result path that fails conversion must leave no file behind in the temporary directory.
    EXPECT_NE(access((TempDir() + "/\xfe-result.json").c_str(), F_OK), 0);
}

}  // namespace
