/*
 * Runs a program for tests and collects its output. RunningProgram starts it, then two threads
 * drain stdout and stderr into buffers shared under a mutex and notify a condition variable.
 * next_line and next_error_line scan those buffers line by line, waiting up to the deadline fixed
 * at construction. finish waits for the process, joins both readers and takes the exit code.
 * child_environment builds the child's environment from the current one, and the remaining helpers
 * shape text for test expectations.
 */
#include "support/run_qel.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>

namespace qel::test {

namespace {

// Environment variable names are compared as the system does: exactly on
// POSIX, ignoring ASCII letter case on Windows.
bool same_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A-Z are lowered, by adding 32, so "Path" and "PATH" match.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& current,
                                           const EnvOverrides& overrides) {
    auto overridden = [&](std::string_view name) {
        // QEL_LANG is always dropped from the inherited environment; the child gets it only when
        // an override gives it a value.
        if (same_name(name, "QEL_LANG")) return true;
        for (const auto& o : overrides) {
            if (same_name(o.first, name)) return true;
        }
        return false;
    };
    std::vector<std::string> out;
    for (const std::string& entry : current) {
        // Windows keeps per-drive folders in entries named "=C:"; the name
        // ends at the first '=' after the first character.
        const std::size_t eq = entry.find('=', 1);
        // When an entry has no '=', eq is npos and the whole entry is taken as the name.
        if (!overridden(std::string_view(entry).substr(0, eq))) out.push_back(entry);
    }
    for (const auto& o : overrides) {
        // An override without a value only removes the variable.
        if (o.second) out.push_back(o.first + "=" + *o.second);
    }
    return out;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string json_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Only backslash and double quote are escaped; control characters pass through unchanged.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string absolute_text(std::string_view posix_form) {
#ifdef _WIN32
    // Turns "/tmp/a" into "C:\tmp\a".
    std::string out = "C:";
    for (const char c : posix_form) out.push_back(c == '/' ? '\\' : c);
    return out;
#else
    return std::string(posix_form);
#endif
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options)
    : deadline_(std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(options.timeout_s))) {
    process_ = start(program, args, options);
    // If start failed, both streams and the run are marked finished, so line reads return nullopt
    // and the destructor does nothing.
    if (!process_) {
        out_ended_ = err_ended_ = true;
        finished_ = true;
        return;
    }
    out_reader_ = std::thread(&RunningProgram::drain, this, true);
    err_reader_ = std::thread(&RunningProgram::drain, this, false);
}

RunningProgram::~RunningProgram() {
    // Kills and finishes a still running program, so both reader threads are joined; destroying a
    // joinable std::thread would call std::terminate.
    if (!finished_) {
        kill(*process_);
        finish();
    }
}

void RunningProgram::drain(bool out) {
    char buffer[65536];
    while (true) {
        const std::size_t n = read_some(*process_, out, buffer, sizeof buffer);
        // The lock is taken only after the blocking read, so readers never hold the mutex while
        // waiting for output.
        std::lock_guard lock(mutex_);
        if (n == 0) {
            (out ? out_ended_ : err_ended_) = true;
            changed_.notify_all();
            return;
        }
        (out ? output_.out : output_.err).append(buffer, n);
        changed_.notify_all();
    }
}

std::optional<std::string> RunningProgram::next_line(const LineTest& wanted) {
    return next_line_of(true, wanted);
}

std::optional<std::string> RunningProgram::next_error_line(const LineTest& wanted) {
    return next_line_of(false, wanted);
}

std::optional<std::string> RunningProgram::next_line_of(bool out, const LineTest& wanted) {
    std::unique_lock lock(mutex_);
    const std::string& text = out ? output_.out : output_.err;
    std::size_t& searched_to = out ? out_searched_to_ : err_searched_to_;
    const bool& ended = out ? out_ended_ : err_ended_;
    while (true) {
        // searched_to persists between calls, so each line is returned or skipped exactly once;
        // skipped lines are consumed.
        for (std::size_t eol; (eol = text.find('\n', searched_to)) != std::string::npos;) {
            std::string line = text.substr(searched_to, eol - searched_to);
            searched_to = eol + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (wanted(line)) return line;
        }
        // Checked after scanning, so lines that arrived before the end are still seen. A last line
        // without '\n' is never returned.
        if (ended) return std::nullopt;
        // Gives up only if the deadline passed with no new complete line and the stream is still
        // open; the program is then killed and the run marked as timed out.
        if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout &&
            text.find('\n', searched_to) == std::string::npos && !ended) {
            output_.timed_out = true;
            kill(*process_);
            return std::nullopt;
        }
    }
}

// A program that failed to start counts as ended.
bool RunningProgram::ended() { return !process_ || wait_until(*process_, {}); }

RunOutput RunningProgram::finish() {
    if (!finished_) {
        finished_ = true;
        // After the deadline the program is killed and waited for without limit, so both pipes
        // close and the reader joins below can return.
        if (!wait_until(*process_, deadline_)) {
            kill(*process_);
            wait_until(*process_, std::chrono::steady_clock::time_point::max());
            std::lock_guard lock(mutex_);
            output_.timed_out = true;
        }
        out_reader_.join();
        err_reader_.join();
        output_.exit_code = exit_code(*process_);
    }
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, and the same result again on later calls.
    return output_;
}

std::string run_text(const RunOutput& r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

}  // namespace qel::test
