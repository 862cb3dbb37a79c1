// The Windows forms of the platform layer against the system itself: a
// second process holding the lock or changing files, replacing a file that
// a reader holds open, the known folders, the command line, and output to a
// pipe and to a console.
//
// The second process is this test program started again with the
// environment variable QEL_PLATFORM_CHILD naming its role; the role runs
// before the test framework starts and ends the process.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/change_notifier.h"
#include "platform/file.h"
#include "platform/file_meta.h"
#include "platform/folder.h"
#include "platform/known_folder.h"
#include "platform/lock_file.h"
#include "platform/os_win32.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/win32_process.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const wchar_t* k_role_variable = L"QEL_PLATFORM_CHILD";
constexpr int k_no_console = 77;

// "Łódź ✓ 😀": two-, three- and four-byte characters.
const std::string k_text =
    "\xc5\x81\xc3\xb3"
    "d\xc5\xba \xe2\x9c\x93 \xf0\x9f\x98\x80\n";

std::wstring environment_value(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// Child roles. Each gets its argument from QEL_PLATFORM_CHILD_ARG and ends
// the process with its result.

// Holds the lock on the path, says so on standard output, and keeps it until
// standard input ends (or the process is killed).
int child_lock(const fs::path& path) {
    auto lock = LockFile::open(path);
    if (!lock) return 2;
    auto held = lock->try_lock();
    if (!held || !*held) return 3;
    if (!write_all(k_stdout_fd, "locked\n")) return 4;
    char byte;
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
    }
    return 0;
}

// Creates a.ibt, appends to it, renames it to b.ibt.
int child_change(const fs::path& folder) {
    { std::ofstream(folder / "a.ibt") << "one"; }
    { std::ofstream(folder / "a.ibt", std::ios::app) << "two"; }
    return ::MoveFileW((folder / "a.ibt").c_str(), (folder / "b.ibt").c_str()) ? 0 : 5;
}

// Writes the text to standard output in two writes cut inside a character;
// exit code 0 when written or when the reader has gone (then 10).
int child_write() {
    const std::size_t cut = 1;  // inside "Ł"
    auto first = write_all(k_stdout_fd, std::string_view(k_text).substr(0, cut));
    if (first) first = write_all(k_stdout_fd, std::string_view(k_text).substr(cut));
    if (first) return 0;
    return first.error().broken_pipe() ? 10 : 6;
}

// Writes the text to a console of its own in two writes cut inside a
// character and reads the console's cells back.
int child_console() {
    ::FreeConsole();
    if (!::AllocConsole()) return k_no_console;
    HANDLE screen =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return k_no_console;
    // Where the console itself cannot be written (a display-less Wine),
    // there is nothing to judge.
    DWORD probe = 0;
    if (!::WriteConsoleW(screen, L" ", 1, &probe, nullptr) ||
        !::SetConsoleCursorPosition(screen, COORD{0, 0}))
        return k_no_console;
    ::SetStdHandle(STD_OUTPUT_HANDLE, screen);
    const std::size_t cut = 12;  // inside the four-byte character
    auto first = write_all(k_stdout_fd, std::string_view(k_text).substr(0, cut));
    if (!first) return 1000 + first.error().code;
    auto second = write_all(k_stdout_fd, std::string_view(k_text).substr(cut));
    if (!second) return 2000 + second.error().code;
    const std::u16string expected = utf16_from_utf8(k_text.substr(0, k_text.size() - 1));
    std::wstring cells(expected.size(), L'\0');
    DWORD read = 0;
    if (!::ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()),
                                       COORD{0, 0}, &read))
        return k_no_console;
    return std::u16string(cells.begin(), cells.end()) == expected ? 0 : 8;
}

// Writes the arguments that qel reads from this process's command line,
// each ended by a zero byte.
int child_arguments() {
    std::string bytes;
    for (const std::string& a : command_line_arguments(0, nullptr)) {
        bytes += a;
        bytes.push_back('\0');
    }
    return write_all(k_stdout_fd, bytes) ? 0 : 11;
}

[[maybe_unused]] const int g_child_exit = [] {
    const std::wstring role = environment_value(k_role_variable);
    if (role.empty()) return 0;
    const fs::path arg = environment_value(L"QEL_PLATFORM_CHILD_ARG");
    int code = 1;
    if (role == L"lock") code = child_lock(arg);
    if (role == L"change") code = child_change(arg);
    if (role == L"write") code = child_write();
    if (role == L"console") code = child_console();
    if (role == L"arguments") code = child_arguments();
    ::ExitProcess(static_cast<UINT>(code));
}();

// A child with its standard input and output on pipes, started with a
// command line of its quoted program path and then `arguments` as they are.
class Child {
public:
    Child(const std::wstring& role, const fs::path& arg, bool close_reader = false,
          const std::wstring& arguments = L"") {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE in_read, in_write, out_read, out_write;
        ::CreatePipe(&in_read, &in_write, &inherit, 0);
        ::CreatePipe(&out_read, &out_write, &inherit, 0);
        ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        input_ = win32::Handle(in_write);
        output_ = win32::Handle(out_read);
        if (close_reader) output_.reset();  // the child's reader is gone before it writes

        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\"" + arguments;
        ::SetEnvironmentVariableW(k_role_variable, role.c_str());
        ::SetEnvironmentVariableW(L"QEL_PLATFORM_CHILD_ARG", arg.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read;
        startup.hStdOutput = out_write;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info{};
        started_ = test::create_process(command.data(), true, 0, nullptr, nullptr, &startup, &info);
        ::SetEnvironmentVariableW(k_role_variable, nullptr);
        ::SetEnvironmentVariableW(L"QEL_PLATFORM_CHILD_ARG", nullptr);
        ::CloseHandle(in_read);
        ::CloseHandle(out_write);
        if (started_) {
            process_ = win32::Handle(info.hProcess);
            ::CloseHandle(info.hThread);
        }
    }
    ~Child() {
        if (process_.valid()) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), INFINITE);
        }
    }

    bool started() const { return started_; }

    // Everything the child writes to standard output until it closes it.
    std::string read_all() {
        std::string bytes;
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(output_.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
            bytes.append(buffer, n);
        return bytes;
    }

    std::string read_line() {
        std::string line;
        char c;
        DWORD n = 0;
        while (::ReadFile(output_.get(), &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
        return line;
    }

    void close_input() { input_.reset(); }
    void kill() { ::TerminateProcess(process_.get(), 9); }

    // The exit code, after waiting for the end.
    DWORD wait() {
        ::WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_.get(), &code);
        process_.reset();
        return code;
    }

private:
    bool started_ = false;
    win32::Handle process_, input_, output_;
};

// Tries the lock until it is granted (the system releases a dead process's
// locks shortly after it ends) or a hang shows.
bool lock_granted_soon(LockFile& lock) {
    const auto deadline = std::chrono::steady_clock::now() + test::k_hang_limit;
    while (true) {
        auto held = lock.try_lock();
        if (held && *held) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(WindowsLock, RefusedToASecondProcessUntilTheHolderEndsOrIsKilled) {
    TempDir dir;
    const fs::path path = dir / "index.lock";
    for (const bool killed : {false, true}) {
        Child holder(L"lock", path);
        ASSERT_TRUE(holder.started());
        ASSERT_EQ(holder.read_line(), "locked");

        auto lock = LockFile::open(path);
        ASSERT_TRUE(lock);
        auto held = lock->try_lock();
        ASSERT_TRUE(held);
        EXPECT_FALSE(*held) << "killed " << killed;

        if (killed) {
            holder.kill();
        } else {
            holder.close_input();
        }
        const DWORD code = holder.wait();
        EXPECT_EQ(code, killed ? 9u : 0u);
        EXPECT_TRUE(lock_granted_soon(*lock)) << "killed " << killed;
    }
}

TEST(WindowsLock, SecondHandleInOneProcessConflictsAndTheFileKeepsItsContent) {
    TempDir dir;
    const fs::path path = dir / "index.lock";
    { std::ofstream(path) << "kept"; }
    auto first = LockFile::open(path);
    auto second = LockFile::open(path);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first->try_lock());
    EXPECT_FALSE(*second->try_lock());
    *first = LockFile::open(path).value();  // the old handle is released and closed
    EXPECT_TRUE(*second->try_lock());
    auto bytes = read_whole_file(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "kept");
}

TEST(WindowsChangeNotifier, SeesCreateModifyAndRenameByAnotherProcess) {
    TempDir dir;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fs::path> paths;
    auto notifier = ChangeNotifier::create([&](ChangeResult r) {
        std::lock_guard lock(mutex);
        if (r) paths.insert(paths.end(), r->begin(), r->end());
        changed.notify_all();
    });
    ASSERT_TRUE(notifier);
    ASSERT_TRUE((*notifier)->watch(dir.path()));

    Child changer(L"change", dir.path());
    ASSERT_TRUE(changer.started());
    EXPECT_EQ(changer.wait(), 0u);

    const auto seen = [&](const fs::path& p) {
        return std::find(paths.begin(), paths.end(), p) != paths.end();
    };
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, test::k_hang_limit,
                                 [&] { return seen(dir / "a.ibt") && seen(dir / "b.ibt"); }));
}

TEST(WindowsChangeNotifier, FileInFolderPlaceOrMissingFolderIsRefused) {
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    for (const fs::path& folder : {dir / "file", dir / "missing"}) {
        auto notifier = ChangeNotifier::create([](ChangeResult) {});
        ASSERT_TRUE(notifier);
        auto watched = (*notifier)->watch(folder);
        ASSERT_FALSE(watched);
        EXPECT_NE(watched.error().text.find(" about ["), std::string::npos) << watched.error().text;
    }
}

TEST(WindowsAtomicFile, ReplaceRefusedWhileAReaderHoldsTheTarget) {
    TempDir dir;
    const fs::path target = dir / "index.json";
    const fs::path temp = dir / "index.json.1.0.tmp";
    ASSERT_TRUE(create_new_file_whole(target, "old"));
    ASSERT_TRUE(create_new_file_whole(temp, "new"));
    EXPECT_FALSE(create_new_file_whole(temp, "again")) << "an existing file is never overwritten";

    {
        // A reader holding the target blocks the replacement while it is open.
        win32::Handle reader(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader.valid());
        auto refused = rename_file(temp, target);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().access_denied() || refused.error().busy())
            << refused.error().message();
    }
    ASSERT_TRUE(rename_file(temp, target));
    auto bytes = read_whole_file(target);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "new");
    EXPECT_TRUE(rename_file(temp, target).error().not_found());
}

TEST(WindowsFiles, NonAsciiNamesRoundTripThroughFoldersListingsAndReads) {
    TempDir dir;
    const fs::path folder = dir.path() / path_from_utf8(
                                             "\xc5\x81\xc3\xb3"
                                             "d\xc5\xba/sub");
    ASSERT_TRUE(create_folders(folder));
    ASSERT_TRUE(create_folders(folder)) << "an existing folder is success";
    const std::string name =
        "okr\xc4\x85\xc5\xbc"
        "enie.ibt";
    ASSERT_TRUE(create_new_file_whole(folder / path_from_utf8(name), "12345"));
    EXPECT_FALSE(create_folders(folder / path_from_utf8(name))) << "a file in the way";

    auto listing = list_folder(folder);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    const FolderEntry& entry = listing->front();
    EXPECT_FALSE(entry.error);
    EXPECT_EQ(entry.name.text(), name);
    EXPECT_EQ(entry.metadata.kind, FileKind::File);
    EXPECT_EQ(entry.metadata.size, 5u);

    auto bytes = read_whole_file(listed_path(folder, entry.name));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "12345");
    auto meta = file_metadata(listed_path(folder, entry.name));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mtime_unix_ns, entry.metadata.mtime_unix_ns);
    EXPECT_EQ(meta->kind, FileKind::File);
}

TEST(WindowsFiles, FolderIsNotReadAndMissingFileIsNotFound) {
    TempDir dir;
    EXPECT_FALSE(open_regular_file(dir.path()));
    auto missing = open_regular_file(dir / "missing.ibt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found()) << missing.error().message();
    auto through_missing = read_whole_file(dir / "no" / "x.ibt");
    ASSERT_FALSE(through_missing);
    EXPECT_TRUE(through_missing.error().not_found()) << through_missing.error().message();
    auto listing = list_folder(dir / "no");
    ASSERT_FALSE(listing);
    EXPECT_TRUE(listing.error().not_found()) << listing.error().message();
}

TEST(WindowsFiles, ReplacementGivesAFileANewVersion) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    ASSERT_TRUE(create_new_file_whole(target, "one"));
    const auto before = file_version(target);
    ASSERT_TRUE(before);
    EXPECT_EQ(file_version(target), before);
    ASSERT_TRUE(create_new_file_whole(dir / "t.tmp", "two"));
    ASSERT_TRUE(rename_file(dir / "t.tmp", target));
    const auto after = file_version(target);
    ASSERT_TRUE(after);
    EXPECT_NE(after->inode, before->inode);
    EXPECT_FALSE(file_version(dir / "missing"));
}

TEST(WindowsFiles, LinksAreListedAsLinksAndFollowedByMetadata) {
    TempDir dir;
    { std::ofstream(dir / "file") << "12345"; }
    fs::create_directory(dir / "sub");
    const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!::CreateSymbolicLinkW((dir / "link").c_str(), (dir / "file").c_str(), unprivileged) ||
        !::CreateSymbolicLinkW((dir / "sublink").c_str(), (dir / "sub").c_str(),
                               unprivileged | SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        ::GetFileAttributesW((dir / "link").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links cannot be made here (Wine reports success, makes none)";

    auto listing = list_folder(dir.path());
    ASSERT_TRUE(listing);
    std::map<std::string, FileKind> kinds;
    for (const FolderEntry& e : *listing) kinds[e.name.text()] = e.metadata.kind;
    EXPECT_EQ(kinds["file"], FileKind::File);
    EXPECT_EQ(kinds["sub"], FileKind::Folder);
    EXPECT_EQ(kinds["link"], FileKind::Link);
    EXPECT_EQ(kinds["sublink"], FileKind::Link);

    auto file = file_metadata(dir / "link");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 5u);
    auto folder = file_metadata(dir / "sublink");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FileKind::Folder);
}

TEST(WindowsFiles, AbsolutePathsAreNormalisedByTextButAVerbatimPathIsKept) {
    const struct {
        const wchar_t* given;
        const wchar_t* expected;
    } cases[] = {
        {LR"(C:\Laps\..\Data\A.ibt)", LR"(C:\Data\A.ibt)"},
        {LR"(C:/x/./y/)", LR"(C:\x\y)"},
        {LR"(C:\x\rec.ibt. .)", LR"(C:\x\rec.ibt)"},
        {LR"(C:\)", LR"(C:\)"},
        {LR"(\\server\share\a\..\b)", LR"(\\server\share\b)"},
        // The root keeps its separator, a share's as a drive's.
        {LR"(\\server\share\)", LR"(\\server\share\)"},
        {LR"(\\server\share\a\\)", LR"(\\server\share\a)"},
        {LR"(\\.\C:\x\..\y\)", LR"(\\.\C:\y)"},
        // A verbatim path is the exact name: nothing resolved or dropped.
        {LR"(\\?\C:\x\rec.ibt.)", LR"(\\?\C:\x\rec.ibt.)"},
        {LR"(\\?\C:\x\Season 2024. \)", LR"(\\?\C:\x\Season 2024. \)"},
        {LR"(\\?\C:\x\d\..\rec.ibt)", LR"(\\?\C:\x\d\..\rec.ibt)"},
        {LR"(\\?\UNC\server\share\.\a)", LR"(\\?\UNC\server\share\.\a)"},
        // With a "/" it is a device path, which the system processes.
        {LR"(//?/C:/x/rec.ibt.)", LR"(\\?\C:\x\rec.ibt)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(absolute_or_given(fs::path(c.given)).native(), c.expected);
    EXPECT_TRUE(absolute_or_given(fs::path("rel")).is_absolute());
    EXPECT_TRUE(absolute_or_given(fs::path()).empty());
}

TEST(WindowsPaths, LongPathsReachTheSystemVerbatimAgainstTheCurrentFolder) {
    const std::wstring name(300, L'n');
    const std::wstring here = L"\\\\?\\" + (fs::current_path() / name).native();
    EXPECT_EQ(win32::system_path(fs::path(name)), here);
    EXPECT_EQ(win32::system_path(fs::path(L"short.ibt")), L"short.ibt");
    // The system's own processing, before the prefix: trailing dots and
    // spaces dropped, a trailing separator kept, "/" made "\", device
    // forms of a drive made verbatim, other devices left to the system.
    const std::wstring drive = L"C:\\" + name;
    const struct {
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        {name + L". .", here},
        {name + L"\\", here + L"\\"},
        {name + L".\\x", here + L"\\x"},
        {L"C:/" + name, L"\\\\?\\" + drive},
        {L"\\\\.\\" + drive, L"\\\\?\\" + drive},
        {L"//?/" + drive, L"\\\\?\\" + drive},
        {L"\\\\.\\pipe\\" + name, L"\\\\.\\pipe\\" + name},
        {L"\\\\?\\C:\\a\\..\\" + name + L".", L"\\\\?\\C:\\a\\..\\" + name + L"."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::system_path(fs::path(c.path)), c.expected) << fs::path(c.path);
    // A new folder's limit is 12 characters shorter.
    const std::wstring folder = L"C:\\" + std::wstring(250, L'n');
    EXPECT_EQ(win32::system_path(fs::path(folder)), folder);
    EXPECT_EQ(win32::system_path(fs::path(folder), win32::PathUse::NewFolder), L"\\\\?\\" + folder);
}

TEST(WindowsKnownFolders, LocalAppDataDocumentsAndProfileAreAbsolute) {
    for (KnownFolder folder :
         {KnownFolder::LocalAppData, KnownFolder::Documents, KnownFolder::Profile}) {
        const auto path = known_folder(folder);
        ASSERT_TRUE(path) << static_cast<int>(folder);
        EXPECT_TRUE(path->is_absolute()) << path->string();
    }
}

TEST(WindowsCommandLine, ArgumentsAreWhatTheCommandLineSpellsByTheWindowsRules) {
    const wchar_t unpaired[] = {L' ', L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    const struct {
        std::wstring line;  // after the quoted program path
        std::vector<std::string> args;
    } cases[] = {
        {L"", {}},
        {L"   ", {}},
        {L" info \t a.ibt ", {"info", "a.ibt"}},
        {LR"( "with space" "" x "")", {"with space", "", "x", ""}},
        // Backslashes are plain unless they stand before a quote.
        {LR"( C:\tele\ "C:\tele\\" a\\\"b a\\b)",
         {R"(C:\tele\)", R"(C:\tele\)", R"(a\"b)", R"(a\\b)"}},
        {LR"( "C:\Program Files\qel\")", {R"(C:\Program Files\qel")"}},
        // Two quotes inside a quoted part: one literal quote, still quoted.
        {LR"( a"b"" c d)", {R"(ab" c d)"}},
        {LR"( """")", {R"(")"}},
        {L" \u0141\u00f3d\u017a/okr\u0105\u017cenie.ibt \U0001F600",
         {"\xc5\x81\xc3\xb3"
          "d\xc5\xba/okr\xc4\x85\xc5\xbc"
          "enie.ibt",
          "\xf0\x9f\x98\x80"}},
        // An unpaired surrogate is kept (in the generalized UTF-8 form), so
        // that a path given so names the very same file.
        {unpaired,
         {"a\xed\xa0\x80"
          "b"}},
    };
    for (const auto& c : cases) {
        const std::string shown = utf8_from_utf16(std::u16string(c.line.begin(), c.line.end()),
                                                  UnpairedSurrogate::Replace);
        Child child(L"arguments", {}, false, c.line);
        ASSERT_TRUE(child.started()) << shown;
        const std::string bytes = child.read_all();
        EXPECT_EQ(child.wait(), 0u) << shown;
        std::vector<std::string> args;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            if (end == std::string::npos) break;
            args.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(args, c.args) << "command line tail: [" << shown << "]";
    }
}

TEST(WindowsOutput, PipeGetsUtf8BytesAndAClosedPipeIsAGoneReader) {
    {
        Child writer(L"write", {});
        ASSERT_TRUE(writer.started());
        EXPECT_EQ(writer.read_all(), k_text);
        EXPECT_EQ(writer.wait(), 0u);
    }
    {
        Child writer(L"write", {}, /*close_reader=*/true);
        ASSERT_TRUE(writer.started());
        EXPECT_EQ(writer.wait(), 10u);
    }
}

TEST(WindowsOutput, ConsoleShowsCharactersWholeAcrossWrites) {
    Child writer(L"console", {});
    ASSERT_TRUE(writer.started());
    const DWORD code = writer.wait();
    if (code == k_no_console) GTEST_SKIP() << "no console can be made here";
    EXPECT_EQ(code, 0u);
}

TEST(WindowsEnvironment, UnpairedSurrogateBecomesReplacementCharacter) {
    const wchar_t value[] = {L' ', L'p', static_cast<wchar_t>(0xD800), L'l', 0};
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QEL_TEST_VALUE", value));
    EXPECT_EQ(get_env("QEL_TEST_VALUE"), std::optional<std::string>(" p\xef\xbf\xbdl"));
    ::SetEnvironmentVariableW(L"QEL_TEST_VALUE", L"");
    EXPECT_EQ(get_env("QEL_TEST_VALUE"), std::optional<std::string>(""));
    ::SetEnvironmentVariableW(L"QEL_TEST_VALUE", nullptr);
    EXPECT_EQ(get_env("QEL_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace qel

#endif  // _WIN32
