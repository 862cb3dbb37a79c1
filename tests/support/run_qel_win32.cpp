// The Windows forms of run_program and RunningProgram: CreateProcessW, one
// thread per pipe.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_qel.h"
#include "support/win32_process.h"

namespace qel::test {

// Converts UTF-8 to UTF-16 in two calls: the first measures the length and the second writes the
// text. Empty text returns early because a zero length makes the call fail.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The same in the other direction, UTF-16 to UTF-8.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// Builds the block that CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT. Each entry ends with
// a NUL, and one more NUL ends the block.
std::wstring environment_block(const EnvOverrides& overrides) {
    std::vector<std::string> current;
    if (wchar_t* env = ::GetEnvironmentStringsW()) {
        // The system's block is a run of NUL-ended entries that ends at an empty one. Each entry
        // is turned into UTF-8 for child_environment.
        for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
            current.push_back(narrow(e));
        }
        ::FreeEnvironmentStringsW(env);
    }
    std::vector<std::wstring> entries;
    for (const std::string& e : child_environment(current, overrides)) entries.push_back(widen(e));
    // Windows expects the entries sorted by name without regard to case, and stable_sort keeps
    // equal names in their order. The search for '=' starts at 1 because some names, such as
    // "=C:", begin with '='.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         return ::_wcsicmp(a.substr(0, a.find(L'=', 1)).c_str(),
                                           b.substr(0, b.find(L'=', 1)).c_str()) < 0;
                     });
    std::wstring block;
    for (const std::wstring& e : entries) {
        block += e;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

std::string last_error_text() {
    // The code is read first, before any later call can change it.
    const DWORD code = ::GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The trailing whitespace is trimmed because system messages end with a line break. The result
    // reads "error <code> <message>".
    std::wstring text = n > 0 ? std::wstring(buffer, n) : L"";
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    return "error " + std::to_string(code) + " " + narrow(text);
}

namespace {

// Owns one handle. Null and INVALID_HANDLE_VALUE both count as none, so close may run twice.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void close() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = nullptr;
    }
    ~Handle() { close(); }
};

// A pipe whose `child` end is inheritable and whose `parent` end is not.
bool open_pipe(Handle& parent, Handle& child, bool child_reads) {
    // TRUE makes both ends inheritable. The parent's end is then made not inheritable, so a child
    // holds only its own end, and the parent sees the pipe end once that child's end closes.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return false;
    parent.h = child_reads ? write_end : read_end;
    child.h = child_reads ? read_end : write_end;
    return ::SetHandleInformation(parent.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

// An inheritable handle that discards what is written to it.
bool open_null(Handle& child) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Opened with write access only, since it serves as a child's standard output.
    child.h = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    return child.h != INVALID_HANDLE_VALUE;
}

// Reads the pipe `h` to its end.
void drain(HANDLE h, std::string& into) {
    // The loop ends when a read fails, as it does once every write end is closed, or when a read
    // returns 0 bytes.
    char buf[65536];
    DWORD r = 0;
    while (::ReadFile(h, buf, sizeof buf, &r, nullptr) && r > 0) into.append(buf, r);
}

// Child processes inherit every inheritable handle open when they start:
// the pipe ends of one run must not leak into a child that another thread
// starts at the same moment, or that child would hold them open.
std::mutex g_start_mutex;

}  // namespace

// Example: `C:\my dir\` becomes `"C:\my dir\\"`. The inner backslash stays single, while the
// trailing one is doubled so the closing quote is not escaped. `a"b` becomes `"a\"b"`.
std::wstring quote_argument(const std::wstring& arg) {
    // An argument with no space, tab, newline, vertical tab or quote goes unquoted. An empty
    // argument still needs quotes, or it would vanish.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped;
        // elsewhere they stand for themselves.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out.push_back(L'"');
    return out;
}

// Tries CreateProcessW up to five times, sleeping 100, 200, 300 and then 400 ms between tries, but
// only while it fails with ERROR_INTERNAL_ERROR. Any other failure returns false at once, leaving
// the error for last_error_text.
bool create_process(wchar_t* command_line, bool inherit_handles, unsigned long flags,
                    void* environment, const wchar_t* cwd, void* startup_info,
                    void* process_info) {
    constexpr int k_attempts = 5;
    for (int attempt = 1;; ++attempt) {
        if (::CreateProcessW(nullptr, command_line, nullptr, nullptr, inherit_handles ? TRUE : FALSE,
                             flags, environment, cwd, static_cast<STARTUPINFOW*>(startup_info),
                             static_cast<PROCESS_INFORMATION*>(process_info))) {
            return true;
        }
        const bool set_up_failed = ::GetLastError() == ERROR_INTERNAL_ERROR;  // seam: the test's own CreateProcessW
        if (!set_up_failed || attempt == k_attempts) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
}

// The folder of this_program(), separator included, followed by `name`. With no separator in the
// path, the result is `name` alone.
std::string program_beside_tests(const std::string& name) {
    const std::string self = this_program();
    const std::size_t slash = self.find_last_of("\\/");
    return self.substr(0, slash == std::string::npos ? 0 : slash + 1) + name;
}

// On success the parent's ends move into `child`. The child's ends close when their Handle objects
// go out of scope, so the parent sees end of file once the child ends. An output that is not
// captured goes to NUL; an error that is not captured goes to this process's standard error.
bool start_child(const std::string& program, const std::vector<std::string>& args,
                 const EnvOverrides& env, const std::string& cwd, bool capture_output,
                 bool capture_error, StartedChild& child, std::string& why) {
    std::wstring command_line = quote_argument(widen(program));
    for (const std::string& a : args) command_line += L" " + quote_argument(widen(a));
    std::wstring env_block = environment_block(env);
    const std::wstring wide_cwd = widen(cwd);

    Handle in, out, err, child_in, child_out, child_err;
    PROCESS_INFORMATION pi{};
    // The lock is held from the first pipe until CreateProcessW returns, so no child started by
    // another thread inherits these inheritable ends.
    std::lock_guard<std::mutex> lock(g_start_mutex);
    if (!open_pipe(in, child_in, true) ||
        (capture_output ? !open_pipe(out, child_out, false) : !open_null(child_out)) ||
        (capture_error && !open_pipe(err, child_err, false))) {
        why = "CreatePipe: " + last_error_text();
        return false;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in.h;
    si.hStdOutput = child_out.h;
    si.hStdError = capture_error ? child_err.h : ::GetStdHandle(STD_ERROR_HANDLE);
    if (!create_process(command_line.data(), true, CREATE_UNICODE_ENVIRONMENT, env_block.data(),
                        wide_cwd.empty() ? nullptr : wide_cwd.c_str(), &si, &pi)) {
        why = "CreateProcessW " + program + ": " + last_error_text();
        return false;
    }
    ::CloseHandle(pi.hThread);
    child.process = pi.hProcess;
    // exchange leaves null behind, so the Handle destructors do not close what `child` now owns. A
    // stream that is not captured hands over null.
    child.input = std::exchange(in.h, nullptr);
    child.output = std::exchange(out.h, nullptr);
    child.error = std::exchange(err.h, nullptr);
    return true;
}

namespace {

// The parent's ends of a child started with every standard stream on a pipe.
struct PipedChild {
    Handle process, in, out, err;
};

// Starts `program` so; false (and the current test failed) when it cannot.
bool start_piped(const std::string& program, const std::vector<std::string>& args,
                 const EnvOverrides& env, const std::string& cwd, PipedChild& piped) {
    StartedChild child;
    std::string why;
    if (!start_child(program, args, env, cwd, true, true, child, why)) {
        ADD_FAILURE() << why;
        return false;
    }
    piped.process.h = child.process;
    piped.in.h = child.input;
    piped.out.h = child.output;
    piped.err.h = child.error;
    return true;
}

// Waits for the end, killing a child still running after `timeout_s`.
void wait_or_kill(HANDLE process, double timeout_s, RunOutput& result) {
    // A negative timeout becomes 0, which only checks. Example: 0.5 s waits 500 ms.
    const auto timeout_ms = static_cast<DWORD>(std::max(0.0, timeout_s * 1000.0));
    if (::WaitForSingleObject(process, timeout_ms) == WAIT_TIMEOUT) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, INFINITE);
        result.timed_out = true;
    }
}

// The exit code of a process that has ended.
void take_exit_code(HANDLE process, RunOutput& result) {
    DWORD code = 0;
    // When the call fails, exit_code keeps its earlier value.
    if (::GetExitCodeProcess(process, &code)) result.exit_code = static_cast<int>(code);
}

}  // namespace

RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    RunOutput result;
    PipedChild child;
    if (!start_piped(program, args, options.env, options.cwd, child)) return result;
    // Standard input is written and both outputs are read on threads of
    // their own, so a child that fills one pipe never blocks the others.
    const std::string input = options.stdin_text.value_or("");
    // Writes in pieces of at most 64 KiB. It closes the input when done or when a write fails, so
    // the child sees the end of its input.
    std::thread writer([&] {
        std::size_t written = 0;
        while (written < input.size()) {
            DWORD w = 0;
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 65536));
            if (!::WriteFile(child.in.h, input.data() + written, chunk, &w, nullptr)) break;
            written += w;
        }
        child.in.close();
    });
    std::thread out_reader(drain, child.out.h, std::ref(result.out));
    std::thread err_reader(drain, child.err.h, std::ref(result.err));
    // The readers are joined only after the wait. A child that has ended or been killed has
    // released its ends, so the reads finish.
    wait_or_kill(child.process.h, options.timeout_s, result);
    writer.join();
    out_reader.join();
    err_reader.join();
    take_exit_code(child.process.h, result);
    return result;
}

// The process handle and the parent's two read ends; standard input is closed at the start.
struct RunningProgram::Process {
    Handle process, out, err;
};

std::shared_ptr<RunningProgram::Process> RunningProgram::start(const std::string& program,
                                                               const std::vector<std::string>& args,
                                                               const RunOptions& options) {
    auto process = std::make_shared<Process>();
    PipedChild child;
    if (!start_piped(program, args, options.env, options.cwd, child)) return nullptr;
    child.in.close();  // an empty standard input
    process->process.h = std::exchange(child.process.h, nullptr);
    process->out.h = std::exchange(child.out.h, nullptr);
    process->err.h = std::exchange(child.err.h, nullptr);
    return process;
}

std::size_t RunningProgram::read_some(Process& process, bool out, char* buffer, std::size_t size) {
    DWORD n = 0;
    // A failed read, as when the child has closed its end, counts as the end.
    if (!::ReadFile((out ? process.out : process.err).h, buffer, static_cast<DWORD>(size), &n,
                    nullptr))
        return 0;
    return n;
}

bool RunningProgram::wait_until(Process& process, std::chrono::steady_clock::time_point until) {
    const auto now = std::chrono::steady_clock::now();
    DWORD wait_ms = 0;
    // time_point::max() waits without limit, and an `until` already past waits 0 ms. The rest of
    // the time is rounded up, so the wait does not end just before `until`. It is also kept below
    // INFINITE, so a long wait is not taken as no limit.
    if (until == std::chrono::steady_clock::time_point::max()) {
        wait_ms = INFINITE;
    } else if (until > now) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        wait_ms = static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    }
    // Any result but a timeout counts as ended.
    return ::WaitForSingleObject(process.process.h, wait_ms) != WAIT_TIMEOUT;
}

void RunningProgram::kill(Process& process) { ::TerminateProcess(process.process.h, 1); }

int RunningProgram::exit_code(Process& process) {
    // A RunOutput is used only to reuse take_exit_code; -1 stays when the code cannot be read.
    RunOutput result;
    take_exit_code(process.process.h, result);
    return result.exit_code;
}

RunOutput run_reading_first_line(const std::string& program, const std::vector<std::string>& args) {
    RunOutput result;
    PipedChild child;
    if (!start_piped(program, args, {}, "", child)) return result;
    child.in.close();  // an empty standard input
    std::thread err_reader(drain, child.err.h, std::ref(result.err));
    char c = 0;
    DWORD r = 0;
    // Reads one byte at a time, so nothing past the first newline is taken from the pipe. The
    // newline itself is kept in `out`.
    while (c != '\n' && ::ReadFile(child.out.h, &c, 1, &r, nullptr) && r == 1)
        result.out.push_back(c);
    child.out.close();  // the reader is gone; the program's next write fails
    // The limit is 60 s, the same as RunOptions' default.
    wait_or_kill(child.process.h, 60.0, result);
    err_reader.join();
    take_exit_code(child.process.h, result);
    return result;
}

}  // namespace qel::test
