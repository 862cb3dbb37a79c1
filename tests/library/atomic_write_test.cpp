/*
 * Tests the atomic file write: temp_path_for names a temporary file beside the target from the
 * target's name, the process id and a counter, write_file_atomic writes that file and renames it
 * over the target, and the sweep deletes leftover temporary files once they are stale. The tests
 * cover the name form and how names are recognised, whole replacement that leaves no temporary
 * file, errors named by the target path, the retry loop when the rename meets a folder, and which
 * entries the sweep leaves alone. Helpers read a file whole, list a folder sorted and back-date
 * modification times.
 */
#include "library/atomic_write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so bytes such as \x01 compare exactly and no line-ending translation
// happens.
std::string read_text(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

// Sorted, so comparisons with expected vectors do not depend on the order in which the directory
// is iterated.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's (or link's own) modification time to `age` before now.
void age_file(const fs::path& path, std::chrono::nanoseconds age) {
    // A failed ASSERT inside a void helper only returns from the helper, and the calling test goes
    // on.
    ASSERT_TRUE(test::set_modified_ago(path, age)) << path;
}

TEST(TempFileName, CounterAndForm) {
    const auto first = temp_path_for("/lib/index.json");
    const auto second = temp_path_for("/lib/laps/x.lap");
    const std::string pid = std::to_string(current_process_id());
    EXPECT_EQ(first.parent_path(), fs::path("/lib"));
    // rfind(..., 0) == 0 is a prefix test: the name must start with "index.json.<pid>.".
    ASSERT_EQ(first.filename().string().rfind("index.json." + pid + ".", 0), 0u);
    const std::string f = first.filename().string();
    const std::string s = second.filename().string();
    // Skips the target name, the pid and two dots. For "index.json" the prefix is 10, so
    // "index.json.<pid>.<n>.tmp" leaves "<n>.tmp", and stoull stops at the dot to give n.
    const auto counter_of = [&](const std::string& name, std::size_t prefix) {
        return std::stoull(name.substr(prefix + pid.size() + 2));
    };
    // One counter serves every target: the second call, for another folder and name, gets the
    // first call's counter plus one.
    EXPECT_EQ(counter_of(s, 5), counter_of(f, 10) + 1);
    EXPECT_TRUE(is_temp_file_name(f));
    // A path with no file name still gets a temporary name, with the fixed stem "plik.".
    EXPECT_EQ(temp_path_for("/").filename().string().rfind("plik.", 0), 0u);
}

// The accepted form is a non-empty stem that may hold dots, two all-digit fields each after a dot,
// then a lowercase ".tmp" at the very end; each rejected name breaks one of these rules.
TEST(TempFileName, Recognition) {
    for (const char* yes : {"a.1.2.tmp", "a.b.10.20.tmp", "index.json.4711.0.tmp"})
        EXPECT_TRUE(is_temp_file_name(yes)) << yes;
    for (const char* no : {".1.2.tmp", "a..2.tmp", "a.1..tmp", "a.1.2.TMP", "a.x.2.tmp",
                           "a.1.2.tmp.bak", "a.1.tmp", "tmp", ".tmp", "a.1.2tmp"})
        EXPECT_FALSE(is_temp_file_name(no)) << no;
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTempFile) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir / "index.json", "old").ok());
    ASSERT_TRUE(write_file_atomic(dir / "index.json", "new content").ok());
    EXPECT_EQ(read_text(dir / "index.json"), "new content");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.json"});

    // write_temp_file_from_vec leaves the temporary file for the caller, and rename_into_place
    // finishes the replacement.
    auto temp = write_temp_file_from_vec(dir / "x.lap", std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(temp.ok());
    EXPECT_TRUE(is_temp_file_name(temp->filename().string()));
    ASSERT_TRUE(rename_into_place(*temp, dir / "x.lap").ok());
    EXPECT_EQ(read_text(dir / "x.lap"), "\x01\x02\x03");

    // A target folder that does not exist: the create fails, named by target.
    auto missing = write_file_atomic(dir / "none" / "index.json", "x");
    ASSERT_FALSE(missing.ok());
    ASSERT_TRUE(missing.error().is<LibraryError::Write>());
    // The error names the target, not the temporary file that could not be created.
    EXPECT_EQ(missing.error().as<LibraryError::Write>().path, dir / "none" / "index.json");
}

TEST(AtomicWrite, RenameOntoFolderRetriesThenFailsAndDeletesTemp) {
    TempDir dir;
    // A non-empty folder at the target makes every rename attempt fail.
    fs::create_directories(dir / "index.json" / "inside");
    const auto start = std::chrono::steady_clock::now();
    auto r = write_file_atomic(dir / "index.json", "x");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<LibraryError::Write>());
    EXPECT_EQ(r.error().as<LibraryError::Write>().path, dir / "index.json");
    // Told as a folder on both systems, not as "access denied" (Windows).
    EXPECT_TRUE(r.error().as<LibraryError::Write>().source.is_a_folder())
        << r.error().as<LibraryError::Write>().source.message();
    // The pauses between the attempts alone take 0.9 s; then it gives up.
    EXPECT_GE(took, 0.89);
    // The upper bound allows the pauses plus the test hang limit, so a loop that never gave up
    // would fail here.
    EXPECT_LT(took, 0.9 + static_cast<double>(test::k_hang_limit.count()));
    // After the last failed attempt the temporary file is deleted, and only the folder remains.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.json"});

    // A temporary file that is gone fails at once: sooner than the pauses of
    // the retries alone, the one bound that tells the two apart.
    const auto quick = std::chrono::steady_clock::now();
    // The source does not exist, so the error is not_found and no retry pause is taken.
    auto gone = rename_into_place(dir / "x.1.2.tmp", dir / "target");
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().as<LibraryError::Write>().source.not_found());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - quick).count(),
              0.89);
}

// Checks the rules the sweep keeps: 599 s is kept and 600 s is deleted, a future date is kept, the
// uppercase TMP and the plain name are not temporary names, the stale file in the laps subfolder
// is deleted, and a folder with a temporary name is kept; that gives the count of 2.
TEST(TempSweep, DeletesOnlyStaleRegularTempFiles) {
    using std::chrono::seconds;
    TempDir dir;
    fs::create_directories(dir / "laps");
    const auto make = [&](const fs::path& p, std::chrono::nanoseconds age) {
        std::ofstream(p) << "x";
        age_file(p, age);
    };
    make(dir / "index.json.1.1.tmp", seconds(599));
    make(dir / "index.json.1.2.tmp", seconds(600));
    make(dir / "index.json.1.3.tmp", -seconds(3600));  // dated in the future
    make(dir / "index.json.1.4.TMP", seconds(7200));
    make(dir / "index.json", seconds(7200));
    make(dir / "laps" / "a.lap.1.5.tmp", seconds(7200));
    fs::create_directory(dir / "dir.1.6.tmp");
    age_file(dir / "dir.1.6.tmp", seconds(7200));
    std::vector<std::string> kept{"dir.1.6.tmp",        "index.json",         "index.json.1.1.tmp",
                                  "index.json.1.3.tmp", "index.json.1.4.TMP", "laps"};

    EXPECT_EQ(sweep_library_temp_files(dir.path()), 2u);
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_TRUE(names_in(dir / "laps").empty());
    // A folder that does not exist sweeps nothing and returns 0 instead of failing.
    EXPECT_EQ(sweep_temp_files(dir / "none", seconds(600)), 0u);
}

// A symbolic link with a stale temporary name is left in place, and so is its target.
TEST(TempSweep, StaleLinkIsKept) {
    using std::chrono::seconds;
    TempDir dir;
    std::ofstream(dir / "index.json") << "x";
    age_file(dir / "index.json", seconds(7200));
    // Skipped where links cannot be made, since the case cannot be built there.
    if (!test::make_symlink(dir / "index.json", dir / "link.1.7.tmp"))
        GTEST_SKIP() << "no symbolic links here (Windows without the privilege, Wine)";
    age_file(dir / "link.1.7.tmp", seconds(7200));

    EXPECT_EQ(sweep_library_temp_files(dir.path()), 0u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"index.json", "link.1.7.tmp"}));
}

}  // namespace
}  // namespace qel
