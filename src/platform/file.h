// Whole-file reads and file metadata.
//
// `read_whole_file` accepts regular files only: a folder, FIFO or device
// fails with an OS error (EISDIR, or EINVAL for other kinds) instead of
// blocking or reading forever. The bytes land in one buffer that is not
// zero-filled first; recordings reach hundreds of MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
        : data_(std::move(data)), size_(size) {}

    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(data_.get()), size_};
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

Result<FileBytes, OsError> read_whole_file(const std::filesystem::path& path);

// The display text of a path: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace qel
