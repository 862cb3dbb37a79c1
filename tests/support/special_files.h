// File-system objects and process settings that only some systems have,
// for tests that use them where they exist and skip (GTEST_SKIP, with the
// reason) where they do not.
//
// - A FIFO exists on POSIX systems only; Windows has none in a folder.
// - A symbolic link that the system lists as a link: POSIX always; Windows
//   with the privilege or Developer Mode (CreateSymbolicLinkW); Wine 8
//   reports success and makes none.
// - A second path to a folder (`FolderLink`), which every system can make:
//   a symbolic link on POSIX; on Windows an NTFS junction (a mount-point
//   reparse point, no privilege needed), listed as a link; Wine 8 refuses
//   junctions (system error 50, not supported), so there it is a symbolic link of the
//   host system, made by the host's `ln`, which Wine shows as a plain
//   folder with the identity (volume and file index) of the folder it
//   leads to. Either way a folder search that follows it meets the target
//   folder again, which is what the cycle tests need.
// - A path that is not valid Unicode: bytes that are not UTF-8 on POSIX,
//   an unpaired surrogate in the UTF-16 of a Windows path.
// - A name that ends in a dot or a space ("Season 2024.", "trail "), as WSL,
//   git and Linux shares make them: any name on POSIX; on Windows only
//   through the verbatim form of its path (`exact_form`), since the system
//   drops such a dot or space from a plain path. `ExactNames` removes them
//   again.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// Makes a FIFO at `path`; false (and no file) where the system has none.
// Fails the current test when the system has FIFOs but cannot make this one.
bool make_fifo(const std::filesystem::path& path);

// Makes a symbolic link at `link` to `target` (a folder link when `folder`)
// that the system lists as a link; false where it cannot (see above). Fails
// the current test when a POSIX system cannot make it.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder = false);

#ifdef _WIN32
// A regular file of one byte at `path` whose name is a reserved device name
// (NUL.ibt, con.ibt), made through the `\\?\` form of the path, which takes
// the name as it is (a plain path opens the device), and removed the same
// way when it goes out of scope: std::filesystem::remove_all of its folder
// never ends under Wine. Declare it after the TempDir that holds it.
class DeviceNamedFile {
public:
    explicit DeviceNamedFile(const std::filesystem::path& path);
    ~DeviceNamedFile();
    DeviceNamedFile(const DeviceNamedFile&) = delete;
    DeviceNamedFile& operator=(const DeviceNamedFile&) = delete;

    // False when the system refused to make it.
    bool made() const { return made_; }

private:
    std::wstring long_path_;
    bool made_ = false;
};
#endif

// `link` made a second path to the existing folder `target` by what the
// system has (see above), removed again when the object ends: the link
// only, never what it leads to (deleting through a Windows junction or a
// host link under Wine would reach the target, and a recursive removal of a
// folder that holds a loop would never end). Declare it after the TempDir
// that holds it. When none can be made the current test fails and `made()`
// is false.
class FolderLink {
public:
    FolderLink(const std::filesystem::path& target, const std::filesystem::path& link);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

    bool made() const { return form_ != Form::None; }

private:
    enum class Form { None, Link, Junction, HostLink };
    std::filesystem::path link_;
    Form form_ = Form::None;
};

// A drive letter that leads to the existing folder `target`, for this
// process and the programs it starts, removed again when the object ends:
// on Windows by DefineDosDeviceW (what `subst` does); under Wine, where
// such a definition reaches no files, by a link of the host system in the
// prefix's dosdevices folder (made by the host's `ln`, as Wine's own drive
// links are). POSIX has no drive letters: none is made there, and `why()`
// says why, for the test's skip.
class MappedDrive {
public:
    explicit MappedDrive(const std::filesystem::path& target);
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    bool made() const { return form_ != Form::None; }
    // The drive, "X:"; empty when none was made.
    const std::string& drive() const { return drive_; }
    const std::string& why() const { return why_; }

private:
    enum class Form { None, Defined, HostLink };
    std::filesystem::path target_;
    std::string drive_;
    std::string why_;
    std::string host_link_;
    Form form_ = Form::None;
};

// The form of the absolute path `absolute` (UTF-8) that reaches every name
// below it exactly as written: "\\?\" before it on Windows, the path itself
// on POSIX.
std::string exact_form(const std::string& absolute);

// Files and folders made under names that the system reaches only as
// written (see above), removed in the reverse order of their making when the
// object ends, however the test ends: std::filesystem::remove_all of a
// folder that holds one never ends under Wine. Declare it after the TempDir
// that holds them.
class ExactNames {
public:
    ExactNames() = default;
    ~ExactNames();
    ExactNames(const ExactNames&) = delete;
    ExactNames& operator=(const ExactNames&) = delete;

    // Takes the path (its text in `exact_form`) to remove, and gives it back.
    std::string operator()(const std::string& path);

private:
    std::vector<std::string> paths_;
};

// The path `before`, one unit that is not Unicode (the byte 0xFF on POSIX,
// the unpaired surrogate U+D800 on Windows), then `after`; its display text
// (path_to_utf8) has U+FFFD in that place on either system.
std::filesystem::path not_unicode_path(std::string_view before, std::string_view after);

// Sets the modification time of `path` (of a link itself, not its target)
// to `age` before now; false when that fails.
bool set_modified_ago(const std::filesystem::path& path, std::chrono::nanoseconds age);

// Sets the environment variable `name` of this process to `value`, or
// removes it when `value` is nullopt.
void set_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace qel::test
