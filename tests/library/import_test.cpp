#include "library/import_batch.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/import_args.h"
#include "library/import_prepare.h"
#include "library/index_rebuild.h"
#include "library/lap_file.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "support/child_process.h"
#include "support/drive.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/lock_holder.h"
#include "support/run_qel.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A short recording at a low tick rate: an out lap, `laps` timed laps and an
// unfinished one. `start_unix` makes it a recording of its own.
DriveSpec small_spec(std::int64_t start_unix, std::size_t laps = 2) {
    DriveSpec spec;
    spec.tick_rate = 10;
    spec.start_unix = start_unix;
    spec.lap_times_s.assign(laps, 60.0);
    spec.first_lap_pace_s = 60.0;
    spec.last_lap_pace_s = 60.0;
    return spec;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

LibraryStore open_store(const fs::path& root) {
    auto made = create_library_dirs(root);
    EXPECT_TRUE(made.ok());
    auto opened = open_library(made.value());
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().display());
    return std::move(opened.value().store);
}

// Runs one batch and returns its reports.
std::vector<ImportFileReport> run_batch(LibraryStore& store, std::vector<ImportEntry> entries) {
    std::vector<ImportFileReport> reports;
    auto done =
        import_batch(store, std::move(entries), [&](ImportFileReport r) -> Result<void, Error> {
            reports.push_back(std::move(r));
            return Ok{};
        });
    EXPECT_TRUE(done.ok());
    return reports;
}

// Imports everything below `folder` (found files) in batches of 20.
std::vector<ImportFileReport> import_folder(LibraryStore& store, const fs::path& folder) {
    auto files = find_ibt_files(folder);
    EXPECT_TRUE(files.ok());
    std::vector<ImportFileReport> all;
    std::vector<ImportEntry> batch;
    for (const fs::path& p : files.value()) {
        batch.push_back({p, false});
        if (batch.size() == 20) {
            for (auto& r : run_batch(store, std::move(batch))) all.push_back(std::move(r));
            batch.clear();
        }
    }
    for (auto& r : run_batch(store, std::move(batch))) all.push_back(std::move(r));
    return all;
}

const ImportFileResult& result_of(const ImportFileReport& report) {
    if (const auto* e = std::get_if<ImportFileError>(&report))
        ADD_FAILURE() << e->file << ": " << e->error;
    static const ImportFileResult empty;
    const auto* r = std::get_if<ImportFileResult>(&report);
    return r != nullptr ? *r : empty;
}

// Imports one file named directly, as its own batch.
ImportFileResult import_named(LibraryStore& store, const fs::path& path) {
    const auto reports = run_batch(store, {{path, true}});
    return reports.size() == 1 ? result_of(reports[0]) : ImportFileResult{};
}

std::vector<fs::path> files_with_extension(const fs::path& folder, const std::string& ext) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ext) out.push_back(e.path());
    return out;
}

// The library on disk is whole: index.json parses, every indexed lap opens
// strictly and holds its own lap, and no temporary file is left.
void expect_library_whole(const fs::path& root) {
    auto maps = read_index_file(library_index_path(root));
    ASSERT_TRUE(maps.ok()) << maps.error().display();
    ASSERT_TRUE(maps.value().has_value());
    for (const auto& [id, lap] : (*maps.value()).laps) {
        auto file = read_lap_file(lap_file_path(root, id));
        ASSERT_TRUE(file.ok()) << id << ": " << file.error().display();
        EXPECT_EQ(file.value().id, id);
    }
    EXPECT_TRUE(files_with_extension(library_laps_dir(root), ".tmp").empty());
    EXPECT_TRUE(files_with_extension(root, ".tmp").empty());
    EXPECT_EQ(files_with_extension(library_laps_dir(root), ".lap").size(),
              (*maps.value()).laps.size());
}

IndexMaps index_maps(const fs::path& root) {
    auto maps = read_index_file(library_index_path(root));
    EXPECT_TRUE(maps.ok() && maps.value().has_value());
    return maps.ok() && maps.value() ? *maps.value() : IndexMaps{};
}

struct Fixture {
    TempDir dir;
    fs::path root = dir / "lib";
    fs::path tel = dir / "tel";

    Fixture() { fs::create_directories(tel); }
    fs::path write(const std::string& name, const DriveSpec& spec) {
        fs::path path = tel / name;
        path.make_preferred();  // the form the library keeps: backslashes on Windows
        fs::create_directories(path.parent_path());
        write_drive_file(spec, path);
        return path;
    }
};

TEST(ImportBatch, EveryLapOnceThenUnchangedWithTheSameIndex) {
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.write("r" + std::to_string(i) + ".ibt", small_spec(1700000000 + i));
    LibraryStore store = open_store(f.root);
    auto reports = import_folder(store, f.tel);
    ASSERT_EQ(reports.size(), 3u);
    std::uint64_t laps = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const ImportFileResult& r = result_of(reports[i]);
        EXPECT_EQ(r.status, ImportStatus::Added);
        EXPECT_EQ(r.status_label, "imported");
        EXPECT_EQ(r.file, (f.tel / ("r" + std::to_string(i) + ".ibt")).string());
        EXPECT_GT(r.lap_count, 2u);
        EXPECT_EQ(r.added, r.lap_count);
        laps += r.lap_count;
    }
    EXPECT_EQ(store.laps.size(), laps);
    expect_library_whole(f.root);
    const std::string index = read_text(library_index_path(f.root));

    // Again, also from a freshly opened store: nothing is read or written.
    for (int pass = 0; pass < 2; ++pass) {
        LibraryStore again = pass == 0 ? std::move(store) : open_store(f.root);
        for (const auto& report : import_folder(again, f.tel)) {
            const ImportFileResult& r = result_of(report);
            EXPECT_EQ(r.status, ImportStatus::Unchanged);
            EXPECT_EQ(r.kept, r.lap_count);
        }
        EXPECT_EQ(read_text(library_index_path(f.root)), index);
        store = std::move(again);
    }
}

TEST(ImportBatch, CopyIsKeptByLongerVersionSupersedesModifiedIsUpdated) {
    Fixture f;
    const fs::path a = f.write("a/rec.ibt", small_spec(1700000100, 2));
    LibraryStore store = open_store(f.root);
    const auto first = import_named(store, a);
    ASSERT_EQ(first.status, ImportStatus::Added);

    // A copy at another path: recorded, but its laps stay with the first.
    fs::create_directories(f.tel / "b");
    fs::copy_file(a, f.tel / "b/rec.ibt");
    const auto copy = result_of(run_batch(store, {{f.tel / "b/rec.ibt", true}})[0]);
    EXPECT_EQ(copy.status, ImportStatus::Added);
    EXPECT_EQ(copy.lap_count, 0u);
    EXPECT_EQ(copy.kept_by, std::vector<std::string>{a.string()});
    EXPECT_EQ(store.laps.size(), first.lap_count);
    EXPECT_EQ(store.sources.size(), 2u);

    // A longer version of the recording takes the shared laps over.
    const fs::path longer = f.write("c/rec.ibt", small_spec(1700000100, 4));
    const auto more = result_of(run_batch(store, {{longer, true}})[0]);
    EXPECT_EQ(more.status, ImportStatus::Added);
    EXPECT_EQ(more.superseded, std::vector<std::string>{a.string()});
    EXPECT_EQ(more.added, more.lap_count);
    for (const auto& [id, lap] : store.laps) EXPECT_EQ(lap.source.text(), longer.string());
    expect_library_whole(f.root);

    // The first file rewritten with fewer laps: updated, the rest removed.
    DriveSpec shorter = small_spec(1700000200, 3);
    write_drive_file(shorter, longer);
    const auto updated0 = result_of(run_batch(store, {{longer, true}})[0]);
    EXPECT_EQ(updated0.status, ImportStatus::Updated);
    EXPECT_EQ(updated0.removed, more.lap_count);  // another recording: every old lap goes
    DriveSpec fewer = small_spec(1700000200, 1);
    write_drive_file(fewer, longer);
    const auto updated = result_of(run_batch(store, {{longer, true}})[0]);
    EXPECT_EQ(updated.status, ImportStatus::Updated);
    EXPECT_EQ(updated.status_label, "updated");
    // Every lap of the shorter drive has an identifier of the longer one.
    EXPECT_EQ(updated.kept, updated.lap_count);
    EXPECT_EQ(updated.added, 0u);
    EXPECT_EQ(updated.removed, updated0.lap_count - updated.lap_count);
    EXPECT_GT(updated.removed, 0u);
    expect_library_whole(f.root);
}

TEST(ImportBatch, FoundFilesHonourExclusionsNamedFilesLiftThem) {
    Fixture f;
    const DriveSpec spec = small_spec(1700000300);
    const fs::path rec = f.write("rec.ibt", spec);
    const std::string recording = recording_id([&] {
        LibraryStore probe = open_store(f.dir / "probe");
        auto prepared = prepare_import(probe, rec, true, ExclusionSet{});
        return std::get<PreparedImport>(prepared.value()).record.session;
    }());
    LibraryStore store = open_store(f.root);
    write_text(library_settings_path(f.root),
               R"({"language": "pl", "excluded": [{"recording": ")" + recording +
                   R"(", "path": "/x.ibt", "label": "L", "excluded_unix": 5}]})");

    // Found twice: read once, then known from the cache without reading.
    for (int i = 0; i < 2; ++i) {
        const auto r = result_of(import_folder(store, f.tel)[0]);
        EXPECT_EQ(r.status, ImportStatus::Excluded);
        EXPECT_EQ(r.status_label, "skipped (excluded)");
        EXPECT_GT(r.record_count, 0u);
        EXPECT_EQ(store.excluded_files.size(), 1u);
        EXPECT_TRUE(store.laps.empty());
    }

    // Named directly: imported, and the exclusion is gone from settings.json.
    const auto named = result_of(run_batch(store, {{rec, true}})[0]);
    EXPECT_EQ(named.status, ImportStatus::Added);
    EXPECT_TRUE(named.exclusion_lifted);
    const std::string settings = read_text(library_settings_path(f.root));
    EXPECT_EQ(settings.find(recording), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"language\""), std::string::npos);
    EXPECT_TRUE(store.excluded_files.empty());
}

TEST(ImportBatch, UnreadableSettingsSkipFoundFilesOnly) {
    Fixture f;
    const fs::path a = f.write("a.ibt", small_spec(1700000400));
    const fs::path b = f.write("b.ibt", small_spec(1700000500));
    LibraryStore store = open_store(f.root);
    write_text(library_settings_path(f.root), "{broken");
    std::optional<Bilingual> unreadable;
    std::vector<ImportFileReport> reports;
    auto done = import_batch(
        store, {{a, false}, {b, true}},
        [&](ImportFileReport r) -> Result<void, Error> {
            reports.push_back(std::move(r));
            return Ok{};
        },
        &unreadable);
    ASSERT_TRUE(done.ok());
    ASSERT_EQ(reports.size(), 2u);
    const auto& skipped = result_of(reports[0]);
    EXPECT_EQ(skipped.status, ImportStatus::Skipped);
    ASSERT_TRUE(skipped.warning.has_value());
    EXPECT_EQ(skipped.warning->rfind("cannot read the exclusion list (", 0), 0u);
    EXPECT_EQ(result_of(reports[1]).status, ImportStatus::Added);
    EXPECT_TRUE(unreadable.has_value());  // the lifting check could not read it either
}

TEST(ImportBatch, ReadFailuresAreReportsInEntryOrder) {
    Fixture f;
    const fs::path good = f.write("good.ibt", small_spec(1700000600));
    write_text(f.tel / "bad.ibt", "not a recording");
    // What is not a file: a FIFO, or on Windows, which has none, a folder.
    const fs::path not_a_file =
        test::make_fifo(f.tel / "fifo.ibt") ? f.tel / "fifo.ibt" : f.tel / "folder.ibt";
    fs::create_directories(f.tel / "folder.ibt");
    const test::FolderLink loop(f.tel, f.tel / "loop");
    ASSERT_TRUE(loop.made());
    LibraryStore store = open_store(f.root);

    // The folder search lists the two recordings once each: it neither
    // opens what is not a file nor follows the loop back into the folder.
    auto found = find_ibt_files(f.tel);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), (std::vector<fs::path>{f.tel / "bad.ibt", good}));

    auto reports = run_batch(store, {{f.tel / "bad.ibt", true},
                                     {not_a_file, false},
                                     {good, false},
                                     {f.tel / "missing.ibt", true}});
    ASSERT_EQ(reports.size(), 4u);
    const auto* bad = std::get_if<ImportFileError>(&reports[0]);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->error.rfind("cannot import " + (f.tel / "bad.ibt").string(), 0), 0u);
    const auto* fifo = std::get_if<ImportFileError>(&reports[1]);
    ASSERT_NE(fifo, nullptr);
    EXPECT_EQ(fifo->error, not_a_file.string() + " is not a file");
    EXPECT_EQ(result_of(reports[2]).status, ImportStatus::Added);
    ASSERT_NE(std::get_if<ImportFileError>(&reports[3]), nullptr);
    expect_library_whole(f.root);
}

TEST(ImportBatch, NonFiniteSessionLeavesNothingBehind) {
    Fixture f;
    DriveSpec spec = small_spec(1700000700);
    const fs::path rec = f.write("nan.ibt", spec);
    {
        // Session end time (disk sub-header at 112 + 16) made NaN.
        std::fstream io(rec, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(128);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        io.write(reinterpret_cast<const char*>(&nan), sizeof nan);
    }
    LibraryStore store = open_store(f.root);
    auto reports = run_batch(store, {{rec, true}});
    const auto* e = std::get_if<ImportFileError>(&reports[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->error.find("sessionEndTime (session end time) has the value NaN"),
              std::string::npos)
        << e->error;
    EXPECT_TRUE(files_with_extension(library_laps_dir(f.root), ".tmp").empty());
    EXPECT_TRUE(files_with_extension(library_laps_dir(f.root), ".lap").empty());
}

// The names in a folder, to see whether two names that differ only in
// letter case made two files there.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Two recordings in the telemetry folder whose names differ only in letter
// case.
struct CaseTwins : Fixture {
    fs::path upper = (tel / "Case.ibt").make_preferred();
    fs::path lower = (tel / "case.ibt").make_preferred();
    // False when the folder ignores letter case and so holds one file.
    bool write_twins(const DriveSpec& upper_spec, const DriveSpec& lower_spec) {
        write("Case.ibt", upper_spec);
        write("case.ibt", lower_spec);
        return names_in(tel).size() == 2;
    }
};
constexpr const char* k_one_file =
    "the folder ignores letter case: Case.ibt and case.ibt are one file";

TEST(ImportCase, TwinOfAnotherFileIsAnErrorAndLeavesTheSourceAlone) {
    CaseTwins f;
    if (!f.write_twins(small_spec(1700002000, 2), small_spec(1700003000, 3)))
        GTEST_SKIP() << k_one_file;
    const fs::path& upper = f.upper;
    const fs::path& lower = f.lower;
    const std::string clash = lower.string() + " has the same path, up to letter case, as " +
                              upper.string() + ", which is another file";

    // In one batch and in every later one, found or named: the first file
    // is the source, the other an error; nothing changes after the first.
    LibraryStore store = open_store(f.root);
    std::string index;
    for (int pass = 0; pass < 3; ++pass) {
        auto reports = pass < 2 ? import_folder(store, f.tel)
                                : run_batch(store, {{upper, true}, {lower, true}});
        ASSERT_EQ(reports.size(), 2u);
        const ImportFileResult& kept = result_of(reports[0]);
        EXPECT_EQ(kept.file, upper.string());
        EXPECT_EQ(kept.status, pass == 0 ? ImportStatus::Added : ImportStatus::Unchanged);
        EXPECT_GT(kept.lap_count, 0u);
        EXPECT_EQ(kept.lap_count, store.laps.size());
        const auto* error = std::get_if<ImportFileError>(&reports[1]);
        ASSERT_NE(error, nullptr) << pass;
        EXPECT_EQ(error->file, lower.string());
        EXPECT_EQ(error->error, clash);
        ASSERT_EQ(store.sources.size(), 1u);
        EXPECT_EQ(store.sources.begin()->second.path.text(), upper.string());
        if (pass == 0) index = read_text(library_index_path(f.root));
        EXPECT_EQ(read_text(library_index_path(f.root)), index) << pass;
    }
    expect_library_whole(f.root);

    // Prepared before another process imported its twin: refused at the
    // commit, its temporary laps deleted.
    CaseTwins g;
    ASSERT_TRUE(g.write_twins(small_spec(1700002000, 2), small_spec(1700003000, 3)));
    const fs::path& upper2 = g.upper;
    const fs::path& lower2 = g.lower;
    LibraryStore late = open_store(g.root);
    auto prepared = prepare_import(late, lower2, true, ExclusionSet{});
    ASSERT_TRUE(prepared.ok());
    ASSERT_TRUE(std::holds_alternative<PreparedImport>(prepared.value()));
    LibraryStore other = open_store(g.root);
    EXPECT_EQ(import_named(other, upper2).status, ImportStatus::Added);
    std::vector<std::pair<std::uint64_t, PreparedImport>> plans;
    plans.emplace_back(0, std::move(std::get<PreparedImport>(prepared.value())));
    CommitReport committed = commit_imports(late, std::move(plans), {}, {});
    ASSERT_EQ(committed.results.size(), 1u);
    ASSERT_FALSE(committed.results[0].second.ok());
    EXPECT_TRUE(committed.results[0].second.error().is<LibraryError::CaseClash>());
    ASSERT_EQ(late.sources.size(), 1u);
    EXPECT_EQ(late.sources.begin()->second.path.text(), upper2.string());
    expect_library_whole(g.root);
}

// The recording id of a file, read through a probe library.
std::string recording_of(Fixture& f, const fs::path& path) {
    LibraryStore probe = open_store(f.dir / "probe");
    auto prepared = prepare_import(probe, path, true, ExclusionSet{});
    if (!prepared.ok() || !std::holds_alternative<PreparedImport>(prepared.value())) return {};
    return std::get<PreparedImport>(prepared.value()).recording;
}

TEST(ImportCase, ExcludedTwinsDoNotShareTheCacheOfExcludedFiles) {
    CaseTwins f;
    if (!f.write_twins(small_spec(1700005000, 2), small_spec(1700006000, 2)))
        GTEST_SKIP() << k_one_file;
    const fs::path& upper = f.upper;
    const fs::path& lower = f.lower;
    // One size and one time: the cache of excluded files can tell the two
    // apart only by their paths.
    ASSERT_EQ(fs::file_size(upper), fs::file_size(lower));
    fs::last_write_time(lower, fs::last_write_time(upper));
    auto exclude = [&](const std::vector<fs::path>& files) {
        std::string list;
        for (const fs::path& file : files)
            list += std::string(list.empty() ? "" : ",") + R"({"recording": ")" +
                    recording_of(f, file) + R"("})";
        write_text(library_settings_path(f.root), R"({"excluded": [)" + list + "]}");
    };
    auto statuses = [&](LibraryStore& store) {
        std::vector<ImportStatus> out;
        for (const ImportFileReport& r : import_folder(store, f.tel))
            out.push_back(result_of(r).status);
        return out;
    };

    // Both excluded: each keeps its own status, and the cache stops changing.
    {
        LibraryStore store = open_store(f.root);
        exclude({upper, lower});
        std::string index;
        for (int pass = 0; pass < 3; ++pass) {
            EXPECT_EQ(statuses(store),
                      (std::vector<ImportStatus>{ImportStatus::Excluded, ImportStatus::Excluded}));
            if (pass == 0) index = read_text(library_index_path(f.root));
            EXPECT_EQ(read_text(library_index_path(f.root)), index) << pass;
        }
    }

    // Only the first excluded, and known from the cache: the other is read
    // and imported, not taken for the excluded one.
    fs::remove_all(f.root);
    LibraryStore store = open_store(f.root);
    exclude({upper});
    fs::rename(lower, f.dir / "away.ibt");
    EXPECT_EQ(statuses(store), std::vector<ImportStatus>{ImportStatus::Excluded});
    fs::rename(f.dir / "away.ibt", lower);
    EXPECT_EQ(statuses(store),
              (std::vector<ImportStatus>{ImportStatus::Excluded, ImportStatus::Added}));
}

TEST(ImportCase, ExcludedTwinFoundAfterItsTwinWasPreparedIsOnlyExcluded) {
    CaseTwins f;
    if (!f.write_twins(small_spec(1700007000, 2), small_spec(1700008000, 2)))
        GTEST_SKIP() << k_one_file;
    LibraryStore store = open_store(f.root);
    write_text(library_settings_path(f.root),
               R"({"excluded": [{"recording": ")" + recording_of(f, f.upper) + R"("}]})");

    // The named twin is prepared first, then imported, then unchanged; the
    // excluded file found beside it is excluded every time and keeps its
    // entry in the cache of excluded files.
    std::string index;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        auto reports = run_batch(store, {{f.upper, false}, {f.lower, true}});
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(result_of(reports[0]).status, ImportStatus::Excluded);
        EXPECT_EQ(result_of(reports[1]).status,
                  pass == 0 ? ImportStatus::Added : ImportStatus::Unchanged);
        ASSERT_EQ(store.excluded_files.size(), 1u);
        EXPECT_EQ(store.excluded_files.begin()->second.path, path_text_of(f.upper));
        if (pass == 0) index = read_text(library_index_path(f.root));
        EXPECT_EQ(read_text(library_index_path(f.root)), index);
    }
    expect_library_whole(f.root);
}

TEST(ImportCase, RenamedInLetterCaseOrLinkedIsTheSameSource) {
    Fixture f;
    const fs::path upper = f.write("Case.ibt", small_spec(1700004000, 2));
    LibraryStore store = open_store(f.root);
    ASSERT_EQ(import_named(store, upper).status, ImportStatus::Added);
    const std::size_t laps = store.laps.size();

    // Renamed in letter case only: the stored path is gone, the file is the
    // source it was.
    const fs::path lower = f.tel / "case.ibt";
    fs::rename(upper, lower);
    if (names_in(f.tel) != std::set<std::string>{"case.ibt"})
        GTEST_SKIP() << "the rename kept the old letter case (as under Wine)";
    const ImportFileResult renamed = result_of(import_folder(store, f.tel)[0]);
    EXPECT_EQ(renamed.file, lower.string());
    EXPECT_EQ(renamed.status, ImportStatus::Unchanged);
    EXPECT_EQ(renamed.lap_count, laps);
    EXPECT_EQ(store.sources.size(), 1u);

    // A link in the other spelling names the same file.
    if (!test::make_symlink(lower, upper)) GTEST_SKIP() << "no symbolic links on this system";
    for (const ImportFileReport& report : import_folder(store, f.tel))
        EXPECT_EQ(result_of(report).status, ImportStatus::Unchanged);
    EXPECT_EQ(store.sources.size(), 1u);
    EXPECT_EQ(store.laps.size(), laps);
}

#ifndef _WIN32
// Runs `body` in a child process and returns its pid.
template <class F>
pid_t fork_child(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return pid;
}

int wait_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

TEST(ImportBatch, LockHeldElsewhereFailsTheBatchAndWritesNothing) {
    Fixture f;
    const fs::path a = f.write("a.ibt", small_spec(1700000800));
    const fs::path b = f.write("b.ibt", small_spec(1700000900));
    const fs::path c = f.write("c.ibt", small_spec(1700001000));
    LibraryStore store = open_store(f.root);
    run_batch(store, {{a, true}});
    const std::string index = read_text(library_index_path(f.root));
    write_drive_file(small_spec(1700000800, 3), a);  // changed: must be committed again

    // Held until the batch has given up, however long the batch takes.
    test::LockHolder holder(f.root);
    ASSERT_TRUE(holder.held());
    auto reports = run_batch(store, {{a, true}, {b, false}, {c, false}});
    holder.kill();
    holder.release();

    ASSERT_EQ(reports.size(), 3u);
    const std::string locked = "the library is busy in another process: lock " +
                               library_lock_path(f.root).string() + " was not released within 10 s";
    for (const auto& report : reports) {
        const auto* e = std::get_if<ImportFileError>(&report);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->error, locked);
    }
    EXPECT_EQ(read_text(library_index_path(f.root)), index);
    expect_library_whole(f.root);
}

// The fault tests below run real imports in child processes: forked from
// this one on POSIX, qel.exe on Windows (which has no fork).
#ifdef _WIN32
using ImportChild = std::unique_ptr<test::ChildProcess>;
constexpr int k_kill_window_us = 1500000;  // a Wine process takes longer to start

ImportChild start_import(const fs::path& root, const fs::path& folder) {
    return std::make_unique<test::ChildProcess>(
        QEL_BINARY,
        std::vector<std::string>{"library", "import", "--library", root.string(), folder.string()});
}
int wait_import(ImportChild& child) { return child->wait(); }
void kill_import(ImportChild& child) {
    child->kill();
    child->wait();
}
#else
using ImportChild = pid_t;
constexpr int k_kill_window_us = 400000;

ImportChild start_import(const fs::path& root, const fs::path& folder) {
    return fork_child([&] {
        LibraryStore store = open_store(root);
        for (const auto& r : import_folder(store, folder)) (void)result_of(r);
    });
}
int wait_import(ImportChild& pid) { return wait_child(pid); }
void kill_import(ImportChild& pid) {
    kill(pid, SIGKILL);
    wait_child(pid);
}
#endif

// Recordings in `folders` folders of `per_folder` each, all distinct.
std::vector<fs::path> write_folders(Fixture& f, int folders, int per_folder) {
    std::vector<fs::path> out;
    for (int d = 0; d < folders; ++d) {
        out.push_back(f.tel / ("d" + std::to_string(d)));
        for (int i = 0; i < per_folder; ++i)
            f.write("d" + std::to_string(d) + "/r" + std::to_string(i) + ".ibt",
                    small_spec(1700100000 + d * 1000 + i, 1 + (i % 3)));
    }
    return out;
}

// The index of a clean import of the whole telemetry folder.
IndexMaps clean_import(Fixture& f) {
    const fs::path root = f.dir / "clean";
    LibraryStore store = open_store(root);
    import_folder(store, f.tel);
    return index_maps(root);
}

TEST(ImportFaults, TwoImportsOfOneFolderAtOnceEqualOne) {
    Fixture f;
    write_folders(f, 1, 6);
    open_store(f.root);
    std::vector<ImportChild> children;
    for (int i = 0; i < 2; ++i) children.push_back(start_import(f.root, f.tel));
    for (ImportChild& child : children) EXPECT_EQ(wait_import(child), 0);
    expect_library_whole(f.root);
    EXPECT_EQ(index_maps(f.root), clean_import(f));
}

TEST(ImportFaults, FourImportsOfDisjointFoldersAtOnceKeepEverything) {
    Fixture f;
    const auto folders = write_folders(f, 4, 3);
    open_store(f.root);
    std::vector<ImportChild> children;
    for (const fs::path& folder : folders) children.push_back(start_import(f.root, folder));
    for (ImportChild& child : children) EXPECT_EQ(wait_import(child), 0);
    expect_library_whole(f.root);
    EXPECT_EQ(index_maps(f.root), clean_import(f));
}

// Kills an import at a random moment, then imports again: the library is
// the same as a clean import, and a rebuild from its lap files finds nothing
// to warn about.
void kill_and_heal(std::uint32_t seed, int runs) {
    Fixture f;
    write_folders(f, 2, 6);
    const IndexMaps clean = clean_import(f);
    std::mt19937 random(seed);
    for (int run = 0; run < runs; ++run) {
        const fs::path root = f.dir / ("lib" + std::to_string(run));
        open_store(root);
        ImportChild child = start_import(root, f.tel);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % k_kill_window_us));
        kill_import(child);

        LibraryStore store = open_store(root);
        for (const auto& r : import_folder(store, f.tel)) (void)result_of(r);
        EXPECT_EQ(index_maps(root), clean) << "seed " << seed << " run " << run;
        // The killed import's lock goes with its process.
        auto lock = take_library_lock(root, test::k_hang_limit);
        ASSERT_TRUE(lock.ok());
        auto rebuilt = rebuild_index(store, lock.value());
        ASSERT_TRUE(rebuilt.ok());
        EXPECT_TRUE(rebuilt.value().warnings.empty());
        EXPECT_TRUE(rebuilt.value().marked_for_reimport.empty());
        // Temporary files of the killed import are left to the sweep (600 s).
        for (const fs::path& dir : {root, library_laps_dir(root)})
            for (const fs::path& tmp : files_with_extension(dir, ".tmp")) fs::remove(tmp);
        expect_library_whole(root);
    }
}

// A few seeded runs here; QEL_IMPORT_KILL_RUNS=N runs N more with seeds of
// the clock, for a longer manual search.
TEST(ImportFaults, KilledImportIsHealedByTheNextOne) {
    kill_and_heal(17, 4);
    if (const char* more = std::getenv("QEL_IMPORT_KILL_RUNS")) {
        const auto seed =
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        SCOPED_TRACE("seed " + std::to_string(seed));
        kill_and_heal(seed, std::atoi(more));
    }
}

}  // namespace
}  // namespace qel
