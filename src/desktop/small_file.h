// Reading a whole file that must be small: a recipe, a setting. Only regular files are read,
// so a FIFO without a writer cannot block the caller and /dev/zero cannot fill its memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vornik {

// The most a recipe file may hold; nothing reads further into a larger one.
inline constexpr size_t kMaxRecipeFileBytes = size_t{4} << 20;

struct ReadFailure {
    int error = 0;        // the system's error number; 0 when the file is no regular file or too large
    std::string message;  // the system's description, or why the file was refused
};

// The file's bytes, or why it cannot be read: the system's text ("No such file or directory",
// "Is a directory", "File too large"); anything other than a regular file gives
// "Not a regular file". Opening never waits on a FIFO or a device.
std::expected<std::string, ReadFailure> read_small_file(const std::filesystem::path& path,
                                                        size_t max_bytes = kMaxRecipeFileBytes);

}  // namespace vornik
