/*
 * Windows forms of the process facilities. `write_all` sends console output through
 * `write_console`, which converts UTF-8 to UTF-16 and holds a cut trailing sequence in a
 * per-stream `ConsoleStream` until the next write. Other handles get the bytes through
 * `win32::write_whole`. Arguments come from the split wide command line with the program part
 * dropped. An environment value is read into a buffer that grows until it fits.
 */
#include "platform/process.h"

#include <algorithm>
#include <mutex>

#include "platform/command_line_split.h"
#include "platform/os_win32.h"
#include "platform/utf16.h"

namespace qel {

namespace {

// What a console stream holds back between writes: the start of a UTF-8
// sequence that the next write completes.
struct ConsoleStream {
    std::mutex mutex;
    std::string pending;
};

ConsoleStream& console_stream(int fd) {
    // One stream each for standard output and error; `write_all` only passes 1 or 2.
    static ConsoleStream out, err;
    return fd == k_stderr_fd ? err : out;
}

Result<void, OsError> write_console(HANDLE handle, ConsoleStream& stream, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(stream.mutex);
    // The moved-from string is cleared explicitly, since its state after a move is unspecified.
    std::string text = std::move(stream.pending);
    stream.pending.clear();
    text.append(bytes);
    // Example: with "E2 82" pending and "AC" arriving, the whole text is written. If the bytes
    // instead end in "E2 82", those two bytes stay pending.
    const std::size_t whole = complete_utf8_prefix(text);
    stream.pending = text.substr(whole);
    text.resize(whole);
    const std::u16string wide = utf16_from_utf8(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        // Consoles take bounded writes; a part never ends between the two
        // halves of a surrogate pair.
        std::size_t count = std::min<std::size_t>(wide.size() - done, 8192);
        // If a chunk would end on a high surrogate with more text following, that unit moves to
        // the next chunk so the pair is written together.
        if (done + count < wide.size() && wide[done + count - 1] >= 0xD800 &&
            wide[done + count - 1] <= 0xDBFF)
            --count;
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count), &written,
                             nullptr))
            return Err{OsError::last()};
        // Without this check, a write of zero units would repeat forever.
        if (written == 0) return Err{OsError::other("failed to write whole buffer")};
        // `written` counts UTF-16 units, the same unit as `done`.
        done += written;
    }
    return Ok{};
}

}  // namespace

void ignore_sigpipe() {}

std::vector<std::string> command_line_arguments(int, char**) {
    const wchar_t* line = ::GetCommandLineW();
    const std::wstring_view wide(line ? line : L"");
    std::vector<std::u16string> parts = split_command_line(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
    std::vector<std::string> args;
    // Part 0 is the program and is skipped. Keep lets an argument naming a file with an unpaired
    // surrogate rebuild that exact path.
    for (std::size_t i = 1; i < parts.size(); ++i)
        args.push_back(utf8_from_utf16(parts[i], UnpairedSurrogate::Keep));
    return args;
}

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = win32::wide_from_utf8(name);
    std::wstring value(64, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (needed == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set and empty
        }
        // On success the count excludes the null and is below the buffer size. When the buffer is
        // too small, the count includes the null. Example: a 100-character value with the 64-unit
        // buffer returns 101; after resizing, the second call returns 100.
        if (needed < value.size()) {
            value.resize(needed);
            return win32::utf8_from_wide(value);
        }
        value.resize(needed);  // too small: `needed` counts the terminating null
    }
}

Result<void, OsError> write_all(int fd, std::string_view bytes) {
    if (fd != k_stdout_fd && fd != k_stderr_fd) return Err{OsError{ERROR_INVALID_HANDLE}};
    HANDLE handle = ::GetStdHandle(fd == k_stdout_fd ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return Err{OsError{ERROR_INVALID_HANDLE}};
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test for console
    // output.
    if (::GetConsoleMode(handle, &mode)) return write_console(handle, console_stream(fd), bytes);
    return win32::write_whole(handle, bytes);
}

}  // namespace qel
