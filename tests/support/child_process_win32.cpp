/*
 * Starts, talks to and ends the child processes that tests run beside themselves, and also holds
 * the child side of the lock holder. A LockHolderProcess starts this same program with the hold
 * variables set. In that child, a static initializer sees the variables before main, takes the
 * lock, writes one line and waits. The parent reads that line through ChildProcess::read_line, and
 * release() closes the child's input so the child exits.
 */
#include "support/child_process.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "library/library_lock.h"
#include "support/win32_process.h"

namespace qel::test {

namespace {

constexpr wchar_t k_hold_lock_variable[] = L"QEL_TEST_HOLD_LOCK";
constexpr wchar_t k_hold_seconds_variable[] = L"QEL_TEST_HOLD_SECONDS";

// Two calls: the first returns the size including the terminator (0 when the variable is absent),
// and the second returns the length without it, which trims the buffer.
std::optional<std::wstring> env_wide(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

// Clears the handle, so a second close (close_input and then the destructor) does nothing.
void close_handle(void*& h) {
    if (h != nullptr) ::CloseHandle(h);
    h = nullptr;
}

// The child side of LockHolderProcess: runs while this program's statics
// are set up, before main, and ends the process without running any test.
const bool g_lock_holder_child = [] {
    const auto root = env_wide(k_hold_lock_variable);
    if (!root) return false;
    // Waits at most one second, so a folder already locked elsewhere reports "refused" instead of
    // blocking.
    auto lock = take_library_lock(std::filesystem::path(*root), std::chrono::seconds(1));
    const char* line = lock.ok() ? "held\n" : "refused\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)),
                &written, nullptr);
    // Standard input ends when the parent closes its end (or is gone).
    std::atomic<bool> input_ended{false};
    // A blocking read cannot time out, so it runs on its own thread while the main loop checks the
    // deadline every 5 ms.
    std::thread([&] {
        char buf[256];
        DWORD r = 0;
        while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &r, nullptr) &&
               r > 0) {
        }
        input_ended = true;
    }).detach();
    const auto seconds = env_wide(k_hold_seconds_variable);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(seconds ? std::stoi(*seconds) : 3600);
    while (!input_ended && std::chrono::steady_clock::now() < deadline) ::Sleep(5);
    ::ExitProcess(0);  // the lock goes with the process
    return true;
}();

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const EnvOverrides& env, bool read_output) {
    StartedChild child;
    std::string why;
    if (!start_child(program, args, env, "", read_output, false, child, why)) {
        ADD_FAILURE() << why;
        return;
    }
    process_ = child.process;
    input_ = child.input;
    output_ = child.output;
}

ChildProcess::~ChildProcess() {
    // A zero-timeout wait returns WAIT_TIMEOUT only while the child still runs; killing it first
    // keeps the wait below from blocking.
    if (process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) kill();
    if (process_ != nullptr) wait();
    close_handle(input_);
    close_handle(output_);
    close_handle(process_);
}

// Reads blocks into pending_ and hands out one line at a time, dropping a trailing \r so CRLF
// output reads the same. Returns none when no output pipe was requested or the pipe yields no more
// bytes; text after the last newline is then not returned.
std::optional<std::string> ChildProcess::read_line() {
    while (true) {
        if (const auto eol = pending_.find('\n'); eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char buf[4096];
        DWORD r = 0;
        if (output_ == nullptr || !::ReadFile(output_, buf, sizeof buf, &r, nullptr) || r == 0)
            return std::nullopt;
        pending_.append(buf, r);
    }
}

void ChildProcess::close_input() { close_handle(input_); }

void ChildProcess::kill() {
    if (process_ != nullptr) ::TerminateProcess(process_, 137);
}

int ChildProcess::wait() {
    if (process_ == nullptr) return -1;
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

// GetModuleFileNameW returns the full buffer size when the path was cut off, so the buffer doubles
// until the result fits: 260 characters, then 520.
std::string this_program() {
    std::wstring self(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n < self.size()) {
            self.resize(n);
            return narrow(self);
        }
        self.resize(self.size() * 2);
    }
}

LockHolderProcess::LockHolderProcess(const std::filesystem::path& root,
                                     std::optional<std::chrono::seconds> hold)
    : child_(
          this_program(), {},
          [&] {
              EnvOverrides env{{narrow(k_hold_lock_variable), narrow(root.wstring())}};
              if (hold)
                  env.emplace_back(narrow(k_hold_seconds_variable), std::to_string(hold->count()));
              return env;
          }(),
          true) {
    (void)g_lock_holder_child;
    // Lines before ours (none are expected) are skipped.
    while (auto line = child_.read_line()) {
        if (*line == "held" || *line == "refused") {
            held_ = *line == "held";
            break;
        }
    }
}

// Closing input ends the child's reader thread, so the child exits and drops the lock; wait()
// returns only after that.
void LockHolderProcess::release() {
    child_.close_input();
    child_.wait();
}

}  // namespace qel::test
