// File-system objects and process settings that only some systems have,
// for tests that use them where they exist and leave them out elsewhere.
//
// A FIFO exists on POSIX systems only: on Windows `make_fifo` makes nothing
// and says so, and a test drops the cases that need one. Symbolic links are
// the same under Wine.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace qel::test {

// Makes a FIFO at `path`; false (and no file) where the system has none.
// Fails the current test when the system has FIFOs but cannot make this one.
bool make_fifo(const std::filesystem::path& path);

// Makes a symbolic link at `link` to `target` (a folder link when
// `folder`); false where the system cannot (Wine has no symbolic links),
// and then a test drops the cases that need one. Fails the current test
// when a POSIX system cannot make it.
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

// Sets the modification time of `path` (of a link itself, not its target)
// to `age` before now; false when that fails.
bool set_modified_ago(const std::filesystem::path& path, std::chrono::nanoseconds age);

// Sets the environment variable `name` of this process to `value`, or
// removes it when `value` is nullopt.
void set_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace qel::test
