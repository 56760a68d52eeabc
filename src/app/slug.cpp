#include "app/slug.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vornik::app {
namespace {

bool keeps(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string slugify(std::string_view name) {
    std::string slug;
    slug.reserve(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += static_cast<char>(c);
        } else if (c >= 0x80 && keeps(c)) {
            slug.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        } else {
            // Also a malformed byte (c < 0): one dash, like any other character that is no
            // letter or number.
            slug += '-';
        }
    }
    size_t first = slug.find_first_not_of('-');
    if (first == std::string::npos) return "recipe";
    size_t last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1);
}

}  // namespace vornik::app
