// Files read by the program, and file metadata.
//
// A recording is never read whole: `open_regular_file` opens it once and
// `ReadOnlyFile::read_at` reads the parts the caller asks for with positioned
// reads (pread), so the reader holds a few MiB of it at a time whatever the
// file's size. Only regular files are opened: a folder fails with an error
// that `is_a_folder` and a FIFO, socket or device with
// `OsError::not_a_regular_file`, and the open
// itself is non-blocking, so a FIFO without a writer cannot hang us. There is no memory mapping: a
// file that shrinks under a mapping kills the process (SIGBUS), while a positioned read of a shrunk
// file simply returns fewer bytes.
//
// Windows form: CreateFileW for reading with the share modes read, write
// and delete (a writer may replace or delete the file while we read it),
// ReadFile at an offset given in an OVERLAPPED structure. A folder cannot be
// opened that way (the system says access denied; a folder found at the path
// then is reported as one), and a reserved device name (NUL, con.ibt, see
// platform/folder.h) or a handle that is not a disk file is not a regular
// file. Windows takes no read-ahead advice after the open, so
// `advise_sequential` does nothing there.
//
// Test hook: `set_read_fault` makes the positioned reads that reach a given
// byte fail with a given OS error (`OsError::of_kind`), so a read error in
// the middle of a file can be produced where permissions cannot (tests run
// as root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/result.h"
#include "platform/os_error.h"
#include "platform/owned_handle.h"

namespace qel {

// Bytes held in memory, in one buffer (a recording handed to the parser by a
// caller that has its bytes already).
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
        : data_(std::move(data)), size_(size) {}

    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// One regular file open for reading; closed when it goes out of scope.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;  // no file

    bool is_open() const { return file_.valid(); }
    // The length when the file was opened (fstat).
    std::uint64_t size() const { return size_; }

    // Reads out.size() bytes at `offset`, or fewer when the file ends before
    // (it may have shrunk since it was opened); returns how many were read.
    Result<std::size_t, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Tells the system the file will be read from start to end (read-ahead).
    // Only advice: a refusal changes nothing.
    void advise_sequential() const;

private:
    friend Result<ReadOnlyFile, OsError> open_regular_file(const std::filesystem::path& path);
    // One positioned read of at most out.size() bytes; 0 at the end of file.
    Result<std::size_t, OsError> read_some(std::uint64_t offset, std::span<std::uint8_t> out) const;

    explicit ReadOnlyFile(OwnedHandle file) : file_(std::move(file)) {}

    OwnedHandle file_;
    std::uint64_t size_ = 0;
};

// Opens a regular file for positioned reads and takes its length.
Result<ReadOnlyFile, OsError> open_regular_file(const std::filesystem::path& path);

// Reads a whole regular file into memory, in one buffer: the small files of
// the library (index.json, settings.json). Not for recordings. Memory that
// cannot be had for the content is the error `OsError::no_memory`, never an
// exception.
Result<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// Test hook: while set, every positioned read whose range holds byte `at`
// fails with `error`; reads of other ranges are untouched.
struct ReadFault {
    std::uint64_t at = 0;
    OsError error;
};
void set_read_fault(std::optional<ReadFault> fault);

}  // namespace qel
