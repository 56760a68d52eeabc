// Which file of the pages folder a vornik:// address names, and how it is served.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornik::shell {

// Pages live at vornik://app/<file>; the origin of every page is vornik://app.
inline constexpr std::string_view kScheme = "vornik";
inline constexpr std::string_view kOrigin = "vornik://app";

// Sent with every response of the scheme: pages reach nothing beyond their own origin, and
// the command channel is the message handler, which needs no network source.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

// The address of a page by its file name ("index.html" gives "vornik://app/index.html").
std::string page_address(std::string_view file);

// True for addresses of our own origin only (scheme and host compared exactly).
bool is_own_address(std::string_view uri);

// The file under `root` that `uri` names. The path is percent-decoded once; empty means
// index.html; query and fragment are dropped. Refused: another origin, "." or ".." segments,
// NUL or backslash, and anything whose real path (symbolic links followed) leaves `root`.
// The error is a short sentence for the 404 body.
std::expected<std::filesystem::path, std::string> resolve_page_file(const std::filesystem::path& root,
                                                                   std::string_view uri);

// The media type of a served file by its extension ("application/octet-stream" otherwise).
std::string_view media_type_for(const std::filesystem::path& file);

}  // namespace vornik::shell
