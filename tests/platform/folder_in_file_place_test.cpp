// A folder where a file should be, met by each platform call that opens,
// locks, renames onto or deletes a path as a file: every one of them gives
// the folder error (`is_a_folder`), also on Windows, where the system says
// "access denied", and the folder and what it holds stay as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/lock_file.h"
#include "platform/os_error.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::read_text;

// The error of a call that should have failed, or nullopt when it succeeded.
template <typename T>
std::optional<OsError> error_of(const Result<T, OsError>& r) {
    if (r) return std::nullopt;
    return r.error();
}

TEST(FolderInFilePlace, EveryOpenLockRenameAndDeleteSaysIsAFolderNotAccessDenied) {
    struct Case {
        const char* name;
        // Acts on `folder` (a folder holding one file) with `file` (a
        // regular file beside it) at hand.
        std::function<std::optional<OsError>(const fs::path& folder, const fs::path& file)> call;
    } cases[] = {
        {"open for reading", [](const fs::path& folder,
                                const fs::path&) { return error_of(open_regular_file(folder)); }},
        {"read whole",
         [](const fs::path& folder, const fs::path&) { return error_of(read_whole_file(folder)); }},
        {"open the lock file",
         [](const fs::path& folder, const fs::path&) { return error_of(LockFile::open(folder)); }},
        {"rename a file onto it",
         [](const fs::path& folder, const fs::path& file) {
             return error_of(rename_file(file, folder));
         }},
        {"delete it as a file",
         [](const fs::path& folder, const fs::path&) { return error_of(remove_file(folder)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "index.json";
        const fs::path file = dir / "index.json.1.0.tmp";
        fs::create_directory(folder);
        { std::ofstream(folder / "kept") << "inside"; }
        { std::ofstream(file) << "new"; }

        const std::optional<OsError> error = c.call(folder, file);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->is_a_folder()) << error->message();
        EXPECT_FALSE(error->access_denied()) << error->message();
        EXPECT_EQ(*error, OsError::of_kind(OsErrorKind::IsAFolder));

        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(read_text(folder / "kept"), "inside");
        EXPECT_EQ(read_text(file), "new");
    }
}

}  // namespace
}  // namespace qel
