#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "support/hang_limit.h"
#include "support/run_qel.h"
#include "support/special_files.h"
#include "support/win32_process.h"

namespace qel::test {

namespace {

// The mount-point form of REPARSE_DATA_BUFFER (ntifs.h, which user-mode
// headers leave out): the substitute name the system follows ("\??\C:\x")
// and the print name shown to users, both in PathBuffer with their nulls.
struct MountPointReparseBuffer {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    WCHAR PathBuffer[1];
};

// The volume serial number and file index of what `path` leads to (links
// followed); none when it cannot be opened.
std::optional<std::pair<DWORD, std::uint64_t>> identity(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool leads_to(const std::filesystem::path& link, const std::filesystem::path& target) {
    const auto a = identity(link);
    return a && a == identity(target);
}

// Turns the empty folder `link` into a junction to `target`; false with
// `why` set when the system refuses (Wine 8: system error 50, not supported).
bool set_junction(const std::filesystem::path& target, const std::filesystem::path& link,
                  std::string& why) {
    const std::wstring print = std::filesystem::absolute(target).wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(WCHAR);
    std::vector<unsigned char> buffer(offsetof(MountPointReparseBuffer, PathBuffer) + names);
    auto* data = reinterpret_cast<MountPointReparseBuffer*>(buffer.data());
    data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    data->ReparseDataLength = static_cast<WORD>(
        buffer.size() - offsetof(MountPointReparseBuffer, SubstituteNameOffset));
    data->SubstituteNameOffset = 0;
    data->SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    data->PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    data->PrintNameLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    std::memcpy(data->PathBuffer, substitute.c_str(), (substitute.size() + 1) * sizeof(WCHAR));
    std::memcpy(data->PathBuffer + substitute.size() + 1, print.c_str(),
                (print.size() + 1) * sizeof(WCHAR));

    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "opening the folder: " + last_error_text();
        return false;
    }
    DWORD returned = 0;
    const bool ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                      nullptr) != 0;
    if (!ok) why = "FSCTL_SET_REPARSE_POINT: " + last_error_text();
    ::CloseHandle(h);
    return ok;
}

// The host system's path of a Windows path under Wine; none elsewhere.
std::optional<std::string> host_path(const std::filesystem::path& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return std::nullopt;
    char* unix_path = convert(std::filesystem::absolute(path).c_str());
    if (unix_path == nullptr) return std::nullopt;
    std::string text(unix_path);
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    return text;
}

// Starts a program of the host system (Wine starts a program named by its
// host path as a host process) with no handles of ours, then waits for
// `done` to hold, giving up only when a hang shows. Wine gives no real process handle for a
// host process (it may be signalled before the program has run, its exit
// code is meaningless), so the caller's condition on disk is the answer.
template <class Done>
bool run_host(const std::string& program, const std::vector<std::string>& args, Done done) {
    std::wstring command = quote_argument(widen(program));
    for (const std::string& a : args) command += L" " + quote_argument(widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + k_hang_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        ::Sleep(10);
    }
    return done();
}

}  // namespace

bool make_fifo(const std::filesystem::path&) { return false; }

DeviceNamedFile::DeviceNamedFile(const std::filesystem::path& path) {
    // Not std::filesystem::absolute: GetFullPathNameW turns NUL.ibt into \\.\NUL.
    std::filesystem::path full = path.is_absolute() ? path : std::filesystem::current_path() / path;
    long_path_ = L"\\\\?\\" + full.make_preferred().wstring();
    HANDLE h = ::CreateFileW(long_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    made_ = ::WriteFile(h, "x", 1, &written, nullptr) != 0;
    ::CloseHandle(h);
}

DeviceNamedFile::~DeviceNamedFile() { ::DeleteFileW(long_path_.c_str()); }

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder) {
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    // Wine reports success and makes nothing: the link itself must be there.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FolderLink::FolderLink(const std::filesystem::path& target, const std::filesystem::path& link)
    : link_(link) {
    std::string why;
    if (!::CreateDirectoryW(link.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot make the folder " << link << ": " << last_error_text();
        return;
    }
    if (set_junction(target, link, why) && leads_to(link, target)) {
        form_ = Form::Junction;
        return;
    }
    ::RemoveDirectoryW(link.c_str());
    const auto host_target = host_path(target);
    const auto host_link = host_path(link);
    if (host_target && host_link) {
        if (run_host("/bin/ln", {"-s", "--", *host_target, *host_link},
                     [&] { return leads_to(link, target); })) {
            form_ = Form::HostLink;
            return;
        }
        why += "; the host's ln -s made no link either";
    }
    ADD_FAILURE() << "cannot make " << link << " a link to " << target << ": " << why;
}

FolderLink::~FolderLink() {
    switch (form_) {
        case Form::Junction:
            ::RemoveDirectoryW(link_.c_str());  // the junction, not its target's content
            break;
        case Form::HostLink:
            // Wine would delete through the link: the host removes it.
            if (const auto host_link = host_path(link_)) {
                run_host("/bin/rm", {"-f", "--", *host_link}, [&] {
                    return ::GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES;
                });
            }
            break;
        case Form::None:
        case Form::Link:
            break;
    }
}

MappedDrive::MappedDrive(const std::filesystem::path& target) : target_(target) {
    // Under Wine the host's path of C:\ is ".../dosdevices/c:/".
    std::optional<std::string> dosdevices = host_path(L"C:\\");
    if (dosdevices)
        dosdevices = dosdevices->substr(0, dosdevices->rfind('/', dosdevices->size() - 2));
    const auto host_target = host_path(target);
    // From Y down: the letters least likely to be in use; one that leads
    // anywhere, or is defined, is passed by.
    for (char letter = 'Y'; letter >= 'M' && !made(); --letter) {
        const std::string drive = std::string(1, letter) + ":";
        const std::wstring wide_drive = widen(drive);
        const std::wstring root = wide_drive + L"\\";
        wchar_t defined[MAX_PATH];
        if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES ||
            ::QueryDosDeviceW(wide_drive.c_str(), defined, MAX_PATH) != 0)
            continue;
        if (dosdevices && host_target) {
            // ln refuses a link that exists: a letter another test program
            // took meanwhile is passed by.
            const std::string link = *dosdevices + "/" + char(letter - 'A' + 'a') + ":";
            if (run_host("/bin/ln", {"-s", "--", *host_target, link},
                         [&] { return leads_to(root, target); })) {
                form_ = Form::HostLink;
                host_link_ = link;
                drive_ = drive;
            }
        } else if (::DefineDosDeviceW(0, wide_drive.c_str(), target.c_str())) {
            if (leads_to(root, target)) {
                form_ = Form::Defined;
                drive_ = drive;
            } else {
                ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                                   wide_drive.c_str(), target.c_str());
            }
        }
    }
    if (!made())
        why_ = "no drive letter from M: to Y: could be made to lead to " + path_to_utf8(target);
}

MappedDrive::~MappedDrive() {
    const std::wstring root = widen(drive_) + L"\\";
    switch (form_) {
        case Form::Defined:
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                               widen(drive_).c_str(), target_.c_str());
            break;
        case Form::HostLink:
            run_host("/bin/rm", {"-f", "--", host_link_},
                     [&] { return ::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; });
            break;
        case Form::None: break;
    }
}

bool set_modified_ago(const std::filesystem::path& path, std::chrono::nanoseconds age) {
    // FILETIME: 100 ns units since 1601-01-01.
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) -
        age.count() / 100;
    const FILETIME at{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    // Opening the reparse point itself sets a link's own time; the backup
    // flag lets folders be opened.
    HANDLE h = ::CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(h, nullptr, &at, &at) != 0;
    ::CloseHandle(h);
    return ok;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    // Both the process environment and the C runtime's copy, which getenv
    // reads.
    ::SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace qel::test
