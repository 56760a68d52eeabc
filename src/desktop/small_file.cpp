#include "desktop/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vornik {
namespace {

ReadFailure failure(int err) { return ReadFailure{err, std::system_category().message(err)}; }
// Refused by us, not by the system: no error number, the system's words.
ReadFailure too_large() { return ReadFailure{0, std::system_category().message(EFBIG)}; }

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::expected<std::string, ReadFailure> read_small_file(const std::filesystem::path& path, size_t max_bytes) {
    // Non-blocking, so that opening a FIFO nobody writes to returns at once.
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) return std::unexpected(failure(errno));
    struct stat st {};
    if (fstat(f.fd, &st) != 0) return std::unexpected(failure(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(failure(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{0, "Not a regular file"});
    if (st.st_size < 0 || size_t(st.st_size) > max_bytes) return std::unexpected(too_large());
    std::string text;
    text.resize(std::min(size_t(st.st_size) + 1, max_bytes + 1));  // one byte more shows a file that grew meanwhile
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(f.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(failure(errno));
        if (n == 0) break;
        got += size_t(n);
        if (got > max_bytes) return std::unexpected(too_large());
        if (got == text.size()) text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    text.resize(got);
    return text;
}

}  // namespace vornik
