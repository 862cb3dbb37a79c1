// `qel watch` seen from outside: the built qel run on a temporary folder
// while the test copies, breaks, fixes and removes recordings in it, with
// short stable and retry times. The test reads the events as the run
// prints them and acts when the one it waits for has come (a file
// imported, a third attempt failed), never after a set time. Each run ends
// by its --exit-after deadline; a run whose deadline came before the events
// the test waits for, which only a busy machine does, is made again in
// fresh folders with twice the time, until a run longer than a minute
// shows a hang.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/import_batch.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "support/drive.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"
#include "telemetry/recording_reader.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::run_program;
using test::run_qel;
using test::RunningProgram;
using test::RunOutput;

std::string describe(const RunOutput& r) {
    return "exit " + std::to_string(r.exit_code) + "\n--- stdout\n" + r.out + "\n--- stderr\n" +
           r.err;
}

std::vector<json> events_of(const std::string& out) {
    std::vector<json> events;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) break;
        events.push_back(json::parse(out.substr(start, end - start)));
        start = end + 1;
    }
    return events;
}

std::vector<json> events_named(const std::vector<json>& events, const std::string& name) {
    std::vector<json> found;
    for (const auto& e : events)
        if (e["event"] == name) found.push_back(e);
    return found;
}

// Whether `line` is the JSON event `name`.
bool is_event(const std::string& line, const std::string& name) {
    const json e = json::parse(line, nullptr, false);
    return e.is_object() && e.contains("event") && e["event"] == name;
}

// Waits until the run has printed the JSON events `names` (a name given
// twice: two such events), in any order; false when its output ends first.
bool saw_events(RunningProgram& run, const std::vector<std::string>& names) {
    std::map<std::string, int> missing;
    for (const auto& name : names) ++missing[name];
    std::size_t left = names.size();
    return run
        .next_line([&](const std::string& line) {
            for (auto& [name, count] : missing) {
                if (count > 0 && is_event(line, name)) {
                    --count;
                    --left;
                }
            }
            return left == 0;
        })
        .has_value();
}

// Waits for a line of standard output (`error`: of standard error) that
// holds `text`; false when the output ends first.
bool saw_text(RunningProgram& run, const std::string& text, bool error = false) {
    const auto holds = [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    };
    return (error ? run.next_error_line(holds) : run.next_line(holds)).has_value();
}

// Whether the run's last line is its stop at the deadline, as text or JSON,
// in either language.
bool stopped_at_deadline(const RunOutput& r) {
    const std::size_t end = r.out.find_last_not_of("\r\n");
    if (r.exit_code != 0 || end == std::string::npos) return false;
    const std::string last = r.out.substr(r.out.find_last_of('\n', end) + 1);
    return last.find("time is up") != std::string::npos ||
           last.find("czas minął") != std::string::npos;
}

// Seconds as an option value: 4, 1.5.
std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

std::size_t lap_files_in(const fs::path& library) {
    std::size_t n = 0;
    if (!fs::is_directory(library / "laps")) return 0;
    for (const auto& entry : fs::directory_iterator(library / "laps"))
        if (entry.path().extension() == ".lap") ++n;
    return n;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A watched folder, a library and a staging folder for recordings.
class WatchCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stage_ = new TempDir();
        DriveSpec spec;
        spec.lap_times_s = {40.0, 41.0};
        spec.track_length_m = 2000.0;
        write_drive_file(spec, stage_->path() / "rec.ibt");
        DriveSpec other = spec;
        other.start_unix += 3600;
        write_drive_file(other, stage_->path() / "other.ibt");
    }
    static void TearDownTestSuite() {
        delete stage_;
        stage_ = nullptr;
    }

    fs::path recording() const { return stage_->path() / "rec.ibt"; }
    fs::path other_recording() const { return stage_->path() / "other.ibt"; }

    // Copies a staged recording into the folder under a new name, by a
    // rename, as a finished recording arrives.
    void arrive(const fs::path& staged, const fs::path& target) {
        const fs::path temp = target.parent_path() / (target.filename().string() + ".part");
        fs::copy_file(staged, temp, fs::copy_options::overwrite_existing);
        // Windows refuses to replace a file that another process has open,
        // even one opened to share deletion, as qel opens the file it is
        // trying to import: a writer tries again until qel has let go.
        const auto give_up = std::chrono::steady_clock::now() + test::k_hang_limit;
        std::error_code error;
        while (fs::rename(temp, target, error), error) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "cannot rename " << temp << " to " << target << ": "
                              << error.message();
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // Starts qel watch with `args` and the deadline `exit_after` (seconds)
    // in the background; `prefix` (a program and its arguments) runs qel.
    std::unique_ptr<RunningProgram> start_watch(std::vector<std::string> args, double exit_after,
                                                const test::EnvOverrides& env_overrides = {},
                                                const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> all(prefix.empty() ? prefix.begin() : prefix.begin() + 1,
                                     prefix.end());
        if (!prefix.empty()) all.push_back(QEL_BINARY);
        all.push_back("watch");
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--exit-after", seconds_text(exit_after)});
        // LeakSanitizer cannot work under ptrace: a sanitizer build run
        // through strace would fail at exit for that reason alone.
        test::EnvOverrides env = env_overrides;
        if (!prefix.empty()) env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        const double limit = exit_after + static_cast<double>(test::k_hang_limit.count());
        return std::make_unique<RunningProgram>(prefix.empty() ? QEL_BINARY : prefix.front(), all,
                                                test::RunOptions{env, std::nullopt, {}, limit});
    }

    // Runs `attempt` with a watch deadline of `first_s` seconds and, while
    // its run reached the deadline before what the test waits for (the
    // attempt calls cut_short), again with twice the time, each time with a
    // fresh watched folder and library (folder_, library_).
    template <class Attempt>
    void with_growing_deadline(double first_s, Attempt attempt) {
        const double last_s = static_cast<double>(test::k_hang_limit.count());
        for (double exit_after = first_s;; exit_after *= 2) {
            const fs::path place = dir_ / ("run" + std::to_string(++runs_));
            folder_ = place / "telemetry";
            library_ = place / "library";
            fs::create_directories(folder_);
            cut_short_ = false;
            attempt(exit_after);
            if (!cut_short_ || HasFatalFailure()) return;
            if (exit_after > last_s) {
                ADD_FAILURE() << "runs of up to " << exit_after
                              << " s all reached their deadline first";
                return;
            }
        }
    }

    // For a run whose output ended before the event that the test waits
    // for: an end at the deadline makes with_growing_deadline try again;
    // any other end fails the test.
    void cut_short(RunningProgram& run) {
        const RunOutput r = run.finish();
        cut_short_ = stopped_at_deadline(r);
        if (!cut_short_) ADD_FAILURE() << "the run ended early: " << describe(r);
    }

    static TempDir* stage_;
    TempDir dir_;
    fs::path folder_ = dir_ / "telemetry";
    fs::path library_ = dir_ / "library";
    int runs_ = 0;
    bool cut_short_ = false;
    void SetUp() override { fs::create_directories(folder_); }
};
TempDir* WatchCommand::stage_ = nullptr;

TEST_F(WatchCommand, ImportsArrivingRecordingAndStopsAtDeadline) {
    with_growing_deadline(4, [&](double exit_after) {
        auto run = start_watch(
            {folder_.string(), "--library", library_.string(), "--stable-secs", "1", "--json"},
            exit_after);
        // The recording arrives once the folder is watched.
        if (!saw_events(*run, {"start"})) return cut_short(*run);
        arrive(recording(), folder_ / "a.ibt");
        if (!saw_events(*run, {"imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        const auto events = events_of(r.out);
        ASSERT_GE(events.size(), 4u) << r.out;

        const json& start = events.front();
        EXPECT_EQ(start["event"], "start");
        EXPECT_EQ(start["dir"], folder_.string());
        EXPECT_EQ(start["library"], fs::absolute(library_).string());
        EXPECT_NE(
            r.out.find("\"stable_secs\":1.0,\"poll_secs\":0.5,\"retry_secs\":[15.0,60.0,300.0],"
                       "\"library_warning\":null,\"settings_warning\":null}\n"),
            std::string::npos)
            << r.out;

        const auto ready = events_named(events, "ready");
        ASSERT_EQ(ready.size(), 1u) << r.out;
        EXPECT_EQ(ready[0]["path"], (folder_ / "a.ibt").string());
        EXPECT_EQ(ready[0]["size"], fs::file_size(recording()));
        const auto imported = events_named(events, "imported");
        ASSERT_EQ(imported.size(), 1u) << r.out;
        EXPECT_EQ(imported[0]["status"], "added");
        EXPECT_GT(imported[0]["lap_count"].get<int>(), 0);
        EXPECT_EQ(imported[0]["ids"].size(), imported[0]["lap_count"].get<std::size_t>());
        EXPECT_EQ(lap_files_in(library_), imported[0]["lap_count"].get<std::size_t>());

        EXPECT_EQ(events.back(), json::parse(R"({"event":"stop","reason":"time is up",)"
                                             R"("imported_files":1})"));
    });
}

TEST_F(WatchCommand, TextEventsInPolish) {
    with_growing_deadline(1.5, [&](double exit_after) {
        arrive(recording(), folder_ / "a.ibt");
        fs::last_write_time(folder_ / "a.ibt", fs::file_time_type::clock::now() - 60s);
        auto run =
            start_watch({folder_.string(), "--library", library_.string(), "--stable-secs", "0.5"},
                        exit_after, test::k_polish);
        if (!saw_text(*run, "zaimportowano: ")) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(
            r.out.rfind("Obserwuję folder " + folder_.string() + " (import po 0.5 s bez zmian", 0),
            0u)
            << r.out;
        EXPECT_NE(r.out.find("gotowy: " + (folder_ / "a.ibt").string() + " ("), std::string::npos);
        EXPECT_NE(r.out.find("zaimportowano: " + (folder_ / "a.ibt").string() + " — "),
                  std::string::npos);
        EXPECT_NE(r.out.find("Koniec (czas minął): zaimportowano 1 plik.\n"), std::string::npos);
    });
}

TEST_F(WatchCommand, BadOptionsFailBeforeAnythingIsCreated) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--stable-secs", "-1"}, "--stable-secs must be a non-negative number of seconds, got -1"},
        {{"--exit-after", "1e20"}, "--exit-after: 1e20 s is too much"},
        {{"--retry-secs", "15,"}, "--retry-secs: \"\" is not a number of seconds"},
        {{"--retry-secs", "nan"}, "--retry-secs must be a non-negative number of seconds, got NaN"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"watch", folder_.string(), "--library", library_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutput r = run_qel(args);
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(library_)) << c.error;
    }

    // Blanks around the items are allowed.
    const RunOutput r = run_qel({"watch", folder_.string(), "--library", library_.string(),
                                 "--retry-secs", " 10 , 20 ", "--exit-after", "0", "--json"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const auto events = events_of(r.out);
    ASSERT_EQ(events.size(), 2u) << r.out;
    EXPECT_EQ(events[0]["retry_secs"], json::parse("[10.0,20.0]"));
    EXPECT_EQ(events[1], json::parse(R"({"event":"stop","reason":"time is up",)"
                                     R"("imported_files":0})"));
}

TEST_F(WatchCommand, FolderDisabledInSettingsOrNotAFolder) {
    fs::create_directories(library_);
    write_text(library_ / "settings.json", R"({"watch_enabled": false})");
    RunOutput r = run_qel({"watch", "--library", library_.string(), "--exit-after", "0"});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.err, "error: telemetry folder watching is disabled in the settings (" +
                         (fs::absolute(library_) / "settings.json").string() +
                         ": watch_enabled = false); give the folder explicitly (qel watch "
                         "FOLDER) or enable watching in the settings\n");
    EXPECT_FALSE(fs::exists(library_ / "laps"));

    // The same settings with FOLDER given let the command run.
    r = run_qel({"watch", folder_.string(), "--library", library_.string(), "--exit-after", "0"});
    EXPECT_EQ(r.exit_code, 0) << describe(r);

    const fs::path file = dir_ / "plain.ibt";
    write_text(file, "x");
    const fs::path other_library = dir_ / "other";
    r = run_qel({"watch", file.string(), "--library", other_library.string()});
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.err, "error: folder " + file.string() + " does not exist or is not a folder\n");
    EXPECT_FALSE(fs::exists(other_library));
}

TEST_F(WatchCommand, BrokenRecordingRetriedThenImportedOnceFixed) {
    with_growing_deadline(5, [&](double exit_after) {
        const fs::path broken = folder_ / "broken.ibt";
        write_text(broken, std::string(4096, 'x'));
        fs::last_write_time(broken, fs::file_time_type::clock::now() - 60s);
        auto run = start_watch({folder_.string(), "--library", library_.string(), "--stable-secs",
                                "0.2", "--retry-secs", "0.2,0.4", "--json"},
                               exit_after);
        // Fixed (a new stamp) once the third attempt has failed, which schedules
        // no other.
        const bool third_failed =
            run->next_line([](const std::string& line) {
                   return is_event(line, "import_error") && json::parse(line)["attempt"] == 3;
               })
                .has_value();
        if (!third_failed) return cut_short(*run);
        arrive(recording(), broken);
        if (!saw_events(*run, {"imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const auto events = events_of(r.out);
        const auto errors = events_named(events, "import_error");
        ASSERT_EQ(errors.size(), 3u) << r.out;
        EXPECT_EQ(errors[0]["attempt"], 1);
        EXPECT_EQ(errors[0]["retry_in_secs"], 0.2);
        EXPECT_EQ(errors[1]["attempt"], 2);
        EXPECT_EQ(errors[1]["retry_in_secs"], 0.4);
        EXPECT_EQ(errors[2]["attempt"], 3);
        EXPECT_TRUE(errors[2]["retry_in_secs"].is_null());
        EXPECT_EQ(errors[0]["path"], broken.string());
        const std::string error = errors[0]["error"];
        EXPECT_EQ(error.rfind("cannot import " + broken.string() + ": ", 0), 0u) << error;
        const auto retries = events_named(events, "retry");
        ASSERT_EQ(retries.size(), 2u) << r.out;
        EXPECT_EQ(retries[0]["attempt"], 2);
        EXPECT_EQ(retries[1]["attempt"], 3);
        const auto imported = events_named(events, "imported");
        ASSERT_EQ(imported.size(), 1u) << r.out;
        EXPECT_EQ(events.back()["imported_files"], 1);
    });
}

TEST_F(WatchCommand, ImportErrorTextNamesTheNextAttempt) {
    with_growing_deadline(1.2, [&](double exit_after) {
        const fs::path broken = folder_ / "broken.ibt";
        write_text(broken, std::string(4096, 'x'));
        fs::last_write_time(broken, fs::file_time_type::clock::now() - 60s);
        auto run = start_watch({folder_.string(), "--library", library_.string(), "--stable-secs",
                                "0", "--retry-secs", "0"},
                               exit_after);
        if (!saw_text(*run, "; the next attempt only after the file changes", true))
            return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const std::string first = "import error: " + broken.string() + ": cannot import ";
        const std::size_t at = r.err.find(first);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; retry in 0 s\n", at), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; the next attempt only after the file changes\n", at),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("retrying import: " + broken.string() + " (attempt 2)\n"),
                  std::string::npos)
            << r.out;
    });
}

TEST_F(WatchCommand, ExcludedRecordingImportedOnceIncluded) {
    // The recording's identifier on the exclusion list.
    auto data = read_recording_in(Language::En, recording());
    ASSERT_TRUE(data.ok());
    const std::string id = recording_id(data->session);
    // The first deadline leaves the stable time, the 2 s settings check and
    // some slack.
    with_growing_deadline(4.5, [&](double exit_after) {
        fs::create_directories(library_);
        write_text(library_ / "settings.json",
                   R"({"excluded": [{"recording": ")" + id +
                       R"(", "path": "x.ibt", "label": "x", "excluded_unix": 1}]})");
        arrive(recording(), folder_ / "a.ibt");
        fs::last_write_time(folder_ / "a.ibt", fs::file_time_type::clock::now() - 60s);

        auto run = start_watch(
            {folder_.string(), "--library", library_.string(), "--stable-secs", "0.5", "--json"},
            exit_after);
        if (!saw_events(*run, {"excluded"})) return cut_short(*run);
        // Another process lifts the exclusion.
        const RunOutput include = run_qel(
            {"library", "include", "--library", library_.string(), (folder_ / "a.ibt").string()});
        ASSERT_EQ(include.exit_code, 0) << describe(include);
        if (!saw_events(*run, {"imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const auto events = events_of(r.out);
        ASSERT_EQ(events_named(events, "excluded").size(), 1u) << r.out;
        EXPECT_EQ(events_named(events, "excluded")[0]["path"], (folder_ / "a.ibt").string());
        ASSERT_EQ(events_named(events, "imported").size(), 1u) << r.out;
        EXPECT_EQ(events.back()["imported_files"], 1);
        EXPECT_LT(std::find(events.begin(), events.end(), events_named(events, "excluded")[0]),
                  std::find(events.begin(), events.end(), events_named(events, "imported")[0]));
    });
}

TEST_F(WatchCommand, CaseTwinOfAnImportedFileIsAnImportError) {
    arrive(recording(), folder_ / "Case.ibt");
    arrive(other_recording(), folder_ / "case.ibt");
    if (std::distance(fs::directory_iterator(folder_), fs::directory_iterator()) != 2)
        GTEST_SKIP() << "the folder ignores letter case (as under Wine): Case.ibt and case.ibt "
                        "are one file";
    with_growing_deadline(1.5, [&](double exit_after) {
        arrive(recording(), folder_ / "Case.ibt");
        arrive(other_recording(), folder_ / "case.ibt");
        for (const char* name : {"Case.ibt", "case.ibt"})
            fs::last_write_time(folder_ / name, fs::file_time_type::clock::now() - 60s);
        const std::string upper = (folder_ / "Case.ibt").string();
        const std::string lower = (folder_ / "case.ibt").string();

        // Twice: the first file is imported, then unchanged; the other is an
        // error each time and changes nothing. No retry within the run.
        std::string index;
        for (const char* status : {"added", "unchanged"}) {
            SCOPED_TRACE(status);
            auto run = start_watch({folder_.string(), "--library", library_.string(),
                                    "--stable-secs", "0", "--retry-secs", "3600", "--json"},
                                   exit_after);
            if (!saw_events(*run, {"imported", "import_error"})) return cut_short(*run);
            const RunOutput r = run->finish();
            ASSERT_EQ(r.exit_code, 0) << describe(r);
            const auto events = events_of(r.out);
            const auto imported = events_named(events, "imported");
            ASSERT_EQ(imported.size(), 1u) << r.out;
            EXPECT_EQ(imported[0]["path"], upper);
            EXPECT_EQ(imported[0]["status"], status);
            const auto errors = events_named(events, "import_error");
            ASSERT_EQ(errors.size(), 1u) << r.out;
            EXPECT_EQ(errors[0]["path"], lower);
            EXPECT_EQ(errors[0]["error"], lower + " has the same path, up to letter case, as " +
                                              upper + ", which is another file");
            EXPECT_EQ(errors[0]["attempt"], 1);
            EXPECT_EQ(lap_files_in(library_), imported[0]["lap_count"].get<std::size_t>());
            std::ifstream in(library_ / "index.json", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            if (index.empty()) index = text;
            EXPECT_EQ(text, index);
            EXPECT_EQ(json::parse(text)["sources"].size(), 1u);
        }
    });
}

TEST_F(WatchCommand, FolderRemovedAndRecreated) {
#ifdef _WIN32
    GTEST_SKIP()
        << "a watched folder deleted under Wine gives no change notification; not tried on Windows";
#else
    with_growing_deadline(4.5, [&](double exit_after) {
        auto run = start_watch(
            {folder_.string(), "--library", library_.string(), "--stable-secs", "0.3", "--json"},
            exit_after);
        if (!saw_events(*run, {"start"})) return cut_short(*run);
        fs::remove_all(folder_);
        // Back once the watch has told of the folder's loss.
        if (!saw_events(*run, {"error"})) return cut_short(*run);
        fs::create_directories(folder_);
        arrive(recording(), folder_ / "a.ibt");
        if (!saw_events(*run, {"imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const auto events = events_of(r.out);
        const auto errors = events_named(events, "error");
        ASSERT_EQ(errors.size(), 1u) << r.out;
        EXPECT_EQ(errors[0]["message"].get<std::string>().rfind(
                      "cannot read folder " + folder_.string() + ": ", 0),
                  0u)
            << r.out;
        EXPECT_EQ(events_named(events, "imported").size(), 1u) << r.out;
    });
#endif
}

TEST_F(WatchCommand, PollingWhenNotificationsUnavailable) {
#ifdef _WIN32
    GTEST_SKIP() << "the fault comes from strace, which traces Linux processes (inotify) only";
#endif
    // strace makes the notifier's creation fail in the child, as when the
    // system's limit of notifier instances is reached.
    const RunOutput which = run_program("/bin/sh", {"-c", "command -v strace"});
    if (which.exit_code != 0) GTEST_SKIP() << "strace is not installed";
    const std::string strace = which.out.substr(0, which.out.find('\n'));
    with_growing_deadline(2.5, [&](double exit_after) {
        auto run = start_watch(
            {folder_.string(), "--library", library_.string(), "--stable-secs", "0.3", "--json"},
            exit_after, {},
            {strace, "-f", "-o", "/dev/null", "-e",
             "inject=inotify_init1:error=EMFILE"});  // seam: strace's own syntax
        // The recording arrives once the folder is watched, by polling alone.
        if (!saw_events(*run, {"warning"})) return cut_short(*run);
        arrive(recording(), folder_ / "a.ibt");
        if (!saw_events(*run, {"imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const auto events = events_of(r.out);
        ASSERT_GE(events.size(), 3u) << r.out;
        EXPECT_EQ(events[1]["event"], "warning");
        EXPECT_EQ(
            events[1]["message"],
            "cannot enable system notifications about changes in folder " + folder_.string() +
                " (Too many open files (os error 24)); watching it only by polling every 0.5 s");
        EXPECT_EQ(events_named(events, "imported").size(), 1u) << r.out;
    });
}

TEST_F(WatchCommand, ClosedOutputEndsQuietly) {
    arrive(recording(), folder_ / "a.ibt");
    const RunOutput r = test::run_reading_first_line(
        QEL_BINARY, {"watch", folder_.string(), "--library", library_.string(), "--stable-secs",
                     "0", "--exit-after", "2"});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out.rfind("Watching folder ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(WatchCommand, WatchAndLibraryImportTogetherAddEachLapOnce) {
    with_growing_deadline(2, [&](double exit_after) {
        arrive(recording(), folder_ / "a.ibt");
        arrive(other_recording(), folder_ / "b.ibt");
        auto run = start_watch(
            {folder_.string(), "--library", library_.string(), "--stable-secs", "0", "--json"},
            exit_after);
        // The same files imported by this process meanwhile, under the same lock.
        auto root = create_library_dirs(library_);
        ASSERT_TRUE(root.ok());
        for (int round = 0; round < 3; ++round) {
            auto opened = open_library(*root);
            ASSERT_TRUE(opened.ok());
            const BatchOutcome batch = run_import_batch(
                opened->store,
                {ImportEntry{folder_ / "a.ibt", true}, ImportEntry{folder_ / "b.ibt", true}});
            for (const auto& slot : batch.slots) EXPECT_TRUE(slot.ok());
        }
        if (!saw_events(*run, {"imported", "imported"})) return cut_short(*run);
        const RunOutput r = run->finish();
        ASSERT_EQ(r.exit_code, 0) << describe(r);

        // Every lap of both recordings is in the library once.
        std::map<std::string, std::size_t> laps_by_path;
        for (const auto& e : events_named(events_of(r.out), "imported"))
            laps_by_path[e["path"]] = e["lap_count"].get<std::size_t>();
        ASSERT_EQ(laps_by_path.size(), 2u) << r.out;
        const std::size_t expected = laps_by_path.begin()->second + laps_by_path.rbegin()->second;
        EXPECT_EQ(lap_files_in(library_), expected);
        std::ifstream index(library_ / "index.json");
        const json doc = json::parse(index);
        EXPECT_EQ(doc["laps"].size(), expected);
        EXPECT_EQ(doc["sources"].size(), 2u);
    });
}

}  // namespace
}  // namespace qel
