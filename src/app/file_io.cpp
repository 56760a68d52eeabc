#include "app/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace vornik::app {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now, so a failure of close (delayed write errors) can be reported.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

// A short name of its own, not derived from the file's: a file name near the system's limit of
// 255 bytes must still have room for its temporary file.
constexpr std::string_view kTempPrefix = ".vornik-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempTagDigits = 16;

std::string temp_name() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return fmt::format("{}{:016x}{}", kTempPrefix, rng(), kTempSuffix);
}

}  // namespace

bool is_atomic_write_temp(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempTagDigits + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(kTempSuffix))
        return false;
    std::string_view tag = name.substr(kTempPrefix.size(), kTempTagDigits);
    return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void remove_stale_temp_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (is_atomic_write_temp(it->path().filename().string()) && it->is_regular_file(ignored))
            std::filesystem::remove(it->path(), ignored);
    }
}

std::string system_error_text(int error) { return std::system_category().message(error); }

std::expected<void, std::string> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = folder / temp_name();
        // 0666 under the umask, as a plain write of a new file would give.
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) return std::unexpected(system_error_text(errno));
    Fd fd(raw);
    auto fail = [&](int e) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(system_error_text(e));
    };
    if (auto written = write_all(fd.get(), text); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    // The data is on the disk before the name points at it, so not even a power cut leaves an
    // empty or partial file under the name; the folder itself is not synced (a cut may then
    // bring back the previous version, which is whole).
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    return {};
}

}  // namespace vornik::app
