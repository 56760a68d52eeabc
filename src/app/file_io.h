// Reading and writing the small files the application keeps and exchanges (recipes), so that a
// FIFO or a huge file cannot hang or exhaust a reader and a crash never leaves half a file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/small_file.h"

namespace vornik::app {

// Replaces the file's content in one step: the text goes to a new file beside it, reaches the
// disk, and is then renamed over the path. Readers see the old content or the new, never a
// part. The failure is the system's description.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text);

// Writes every byte to the descriptor, retrying interrupted writes. The failure is the
// system's description, or "failed to write whole buffer" when a write makes no progress.
std::expected<void, std::string> write_all(int fd, std::string_view data);

// Whether a file name is one of the temporary files write_file_atomically makes.
bool is_atomic_write_temp(std::string_view file_name);

// Removes the temporary files a write left behind when the program was killed during it.
void remove_stale_temp_files(const std::filesystem::path& folder);

// The system's description of an error number.
std::string system_error_text(int error);

}  // namespace vornik::app
