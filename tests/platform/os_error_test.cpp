#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace qel {
namespace {

// Each kind with the predicate that must recognise it.
struct KindCase {
    const char* name;
    OsErrorKind kind;
    std::function<bool(const OsError&)> is;
};

std::vector<KindCase> kind_cases() {
    return {
        {"NotFound", OsErrorKind::NotFound, [](const OsError& e) { return e.not_found(); }},
        {"NotAFolder", OsErrorKind::NotAFolder, [](const OsError& e) { return e.not_a_folder(); }},
        {"IsAFolder", OsErrorKind::IsAFolder, [](const OsError& e) { return e.is_a_folder(); }},
        {"AccessDenied", OsErrorKind::AccessDenied,
         [](const OsError& e) { return e.access_denied(); }},
        {"NoSpace", OsErrorKind::NoSpace, [](const OsError& e) { return e.no_space(); }},
        {"Busy", OsErrorKind::Busy, [](const OsError& e) { return e.busy(); }},
        {"TooManyOpenFiles", OsErrorKind::TooManyOpenFiles,
         [](const OsError& e) { return e.too_many_open_files(); }},
        {"BrokenPipe", OsErrorKind::BrokenPipe, [](const OsError& e) { return e.broken_pipe(); }},
        {"OutOfMemory", OsErrorKind::OutOfMemory,
         [](const OsError& e) { return e.out_of_memory(); }},
        {"NotARegularFile", OsErrorKind::NotARegularFile,
         [](const OsError& e) { return e.not_regular_file; }},
    };
}

// A kind made with the platform's code is recognised by its own predicate
// and by no other one, so a test that injects it meets the code's branch.
TEST(OsErrorKinds, EachKindAnswersOnlyItsOwnPredicate) {
    const auto cases = kind_cases();
    for (const KindCase& made : cases) {
        const OsError error = OsError::of_kind(made.kind);
        for (const KindCase& asked : cases) {
            EXPECT_EQ(asked.is(error), &asked == &made) << made.name << " asked " << asked.name;
        }
    }
    // The watch limit: inotify says it with "no space"; Windows has none.
#ifdef _WIN32
    EXPECT_FALSE(OsError::of_kind(OsErrorKind::NoSpace).watch_limit());
#else
    EXPECT_TRUE(OsError::of_kind(OsErrorKind::NoSpace).watch_limit());
#endif
}

// The system's text with the code after it, also where the system has none
// of its own (a folder opened as a file on Windows).
TEST(OsErrorKinds, SystemKindsHaveATextAndTheCode) {
    for (const KindCase& c : kind_cases()) {
        if (c.kind == OsErrorKind::NotARegularFile) continue;
        const OsError error = OsError::of_kind(c.kind);
        const std::string code = " (os error " + std::to_string(error.code) + ")";
        const std::string text = error.message();
        ASSERT_GT(text.size(), code.size()) << c.name;
        EXPECT_EQ(text.substr(text.size() - code.size()), code) << c.name;
        EXPECT_NE(text.rfind("Unknown error", 0), 0u) << c.name << ": " << text;
    }
}

TEST(OsErrorKinds, MadeTextsAnswerNoPredicate) {
    for (const OsError& error : {OsError::other("no document"), OsError{}}) {
        for (const KindCase& c : kind_cases()) EXPECT_FALSE(c.is(error)) << c.name;
        EXPECT_FALSE(error.watch_limit());
    }
}

// A thread that cannot be made reports a generic (errno) code: on Windows
// that number means another error, so its text is the library's.
TEST(OsErrorFromErrorCode, GenericCodesKeepTheirOwnText) {
    const std::error_code again = std::make_error_code(std::errc::resource_unavailable_try_again);
    const OsError error = OsError::from_error_code(again);
#ifdef _WIN32
    EXPECT_EQ(error.message(), again.message());
#else
    EXPECT_EQ(error.message(), OsError{again.value()}.message());
#endif
    const OsError system =
        OsError::from_error_code({OsError::of_kind(OsErrorKind::NotFound).code, std::system_category()});
    EXPECT_TRUE(system.not_found()) << system.message();
}

}  // namespace
}  // namespace qel
