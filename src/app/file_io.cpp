#include "app/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace vornik::app {
namespace {

std::string os_error(int code) { return std::strerror(code); }

}  // namespace

std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path, std::size_t max) {
    // O_NONBLOCK: opening a FIFO without a writer must not hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(os_error(code));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("Not a regular file"));
    }
    if (static_cast<std::size_t>(st.st_size) > max) {
        ::close(fd);
        return std::unexpected(os_error(EFBIG));
    }
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            // The file may have grown since fstat; read on, but never past the limit.
            if (text.size() >= max + 1) break;
            text.resize(std::min(max + 1, text.size() + 4096));
        }
        const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(os_error(code));
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (have > max) return std::unexpected(os_error(EFBIG));
    text.resize(have);
    return text;
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t wrote = ::write(fd, data.data(), data.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (wrote == 0) return std::unexpected(std::string("failed to write whole buffer"));
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                                                   unsigned mode) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temp = dir / fmt::format(".{}.{:016x}.tmp", path.filename().string(), random());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(os_error(errno));
    auto fail = [&](std::string why) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(why));
    };
    if (auto w = write_all(fd, data); !w) return fail(w.error());
    if (::fsync(fd) != 0) return fail(os_error(errno));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error(code));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error(code));
    }
    // The rename itself survives a crash only once the folder is on disk too.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace vornik::app
