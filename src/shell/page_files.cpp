#include "shell/page_files.h"

#include <array>
#include <system_error>
#include <utility>

#include "core/hex_digit.h"

namespace vornik::shell {
namespace {

std::expected<std::string, std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return std::unexpected("Bad address");
        const int hi = hex_digit(s[i + 1]);
        const int lo = hex_digit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::unexpected("Bad address");
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The path part of an own-origin address, without query and fragment.
std::string_view address_path(std::string_view uri) {
    std::string_view rest = uri.substr(kOrigin.size());
    const std::size_t end = rest.find_first_of("?#");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& p) {
    auto r = root.begin();
    auto q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

}  // namespace

std::string page_address(std::string_view file) {
    std::string s(kOrigin);
    s += '/';
    s += file;
    return s;
}

bool is_own_address(std::string_view uri) {
    if (!uri.starts_with(kOrigin)) return false;
    const std::string_view rest = uri.substr(kOrigin.size());
    // "vornik://app.evil" or "vornik://app:1" is another origin.
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

std::expected<std::filesystem::path, std::string> resolve_page_file(const std::filesystem::path& root,
                                                                   std::string_view uri) {
    if (!is_own_address(uri)) return std::unexpected("Not a page of this program");
    auto decoded = percent_decode(address_path(uri));
    if (!decoded) return std::unexpected(decoded.error());
    std::string_view path = *decoded;
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return std::unexpected("Bad address");

    std::filesystem::path relative;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return std::unexpected("Bad address");
        if (segment.empty() && end != path.size()) return std::unexpected("Bad address");
        if (!segment.empty()) relative /= std::string(segment);
        start = end + 1;
    }
    if (relative.empty()) return std::unexpected("Bad address");

    std::error_code ec;
    const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
    if (ec) return std::unexpected("The pages folder is missing");
    const std::filesystem::path real = std::filesystem::canonical(real_root / relative, ec);
    if (ec) return std::unexpected("Not found");
    if (!is_within(real_root, real)) return std::unexpected("Not found");
    if (!std::filesystem::is_regular_file(real, ec)) return std::unexpected("Not found");
    return real;
}

std::string_view media_type_for(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const std::string ext = file.extension().string();
    for (const auto& [e, type] : kTypes) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

}  // namespace vornik::shell
