// Small, careful file reads and writes for the program's own files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornik::app {

inline constexpr std::size_t kMaxSmallFile = 4 * 1024 * 1024;

// The whole content of a regular file of at most `max` bytes; anything else (a folder, a
// FIFO, a device, a larger file) is refused without reading it. Failures are the system's
// description of the error.
std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                        std::size_t max = kMaxSmallFile);

// Writes every byte, retrying interrupted writes.
std::expected<void, std::string> write_all(int fd, std::string_view data);

// Replaces `path` with `data` so that a reader, or a crash, sees the old content or the new,
// never a part: a temporary file in the same folder, flushed, then renamed over it.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                                                   unsigned mode);

}  // namespace vornik::app
