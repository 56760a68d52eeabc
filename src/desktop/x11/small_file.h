// Reading a whole file that must be small: a recipe, a setting. Only regular files are read,
// so a FIFO without a writer cannot block the caller and /dev/zero cannot fill its memory.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace vornik {

// The most a recipe file may hold.
inline constexpr size_t kMaxRecipeFileBytes = size_t{4} << 20;

// The file's bytes, or the system's reason why it cannot be read ("No such file or directory",
// "Is a directory", "File too large"); anything other than a regular file gives
// "Not a regular file".
std::expected<std::string, std::string> read_small_file(const std::string& path,
                                                        size_t max_bytes = kMaxRecipeFileBytes);

}  // namespace vornik
