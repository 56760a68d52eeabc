#include "core/json_de.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/hex_digit.h"

namespace vornik::json::de {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

Error message(std::string m) { return Error{std::move(m), 0, 0}; }

bool is_digit(std::optional<unsigned char> c) { return c && *c >= '0' && *c <= '9'; }

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

R<std::size_t> lookup(std::string_view s, Names names) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (s == names[k]) return k;
    return std::unexpected(unknown_variant(s, names));
}

// The array form: the tag first, then the fields.
R<Tagged> tagged_from_seq(SeqAccess& s, std::string_view tag, Names names) {
    auto first = s.next_element();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(missing_field(tag));
    auto kind = (*first)->variant_identifier(names);
    if (!kind) return std::unexpected(kind.error());
    Array rest;
    for (;;) {
        auto e = s.next_element();
        if (!e) return std::unexpected(e.error());
        if (!*e) break;
        auto v = (*e)->content();
        if (!v) return std::unexpected(v.error());
        rest.push_back(std::move(*v));
    }
    Tagged out;
    out.kind = *kind;
    out.taken = Value(std::move(rest));
    return out;
}

}  // namespace

// ---- error texts -------------------------------------------------------------

Error invalid_type(std::string_view found, std::string_view expected) {
    return message(fmt::format("invalid type: {}, expected {}", found, expected));
}
Error invalid_value(std::string_view found, std::string_view expected) {
    return message(fmt::format("invalid value: {}, expected {}", found, expected));
}
Error invalid_length(std::size_t n, std::string_view expected) {
    return message(fmt::format("invalid length {}, expected {}", n, expected));
}
Error missing_field(std::string_view key) { return message(fmt::format("missing field `{}`", key)); }
Error duplicate_field(std::string_view key) {
    return message(fmt::format("duplicate field `{}`", key));
}
Error unknown_variant(std::string_view got, Names allowed) {
    std::string list;
    if (allowed.size() == 1) {
        list = fmt::format("`{}`", allowed[0]);
    } else if (allowed.size() == 2) {
        list = fmt::format("`{}` or `{}`", allowed[0], allowed[1]);
    } else {
        list = "one of ";
        for (std::size_t k = 0; k < allowed.size(); ++k) {
            if (k) list += ", ";
            list += fmt::format("`{}`", allowed[k]);
        }
    }
    return message(fmt::format("unknown variant `{}`, expected {}", got, list));
}
std::string elements_in_sequence(std::size_t n) {
    return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

std::string found_bool(bool b) { return fmt::format("boolean `{}`", b ? "true" : "false"); }
std::string found_unsigned(uint64_t n) { return fmt::format("integer `{}`", n); }
std::string found_signed(int64_t n) { return fmt::format("integer `{}`", n); }
std::string found_float(double d) { return fmt::format("floating point `{}`", format_float(d)); }
std::string found_string(std::string_view s) {
    std::string out = "string \"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}
std::string found_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return found_bool(v.as_bool());
        case Value::Kind::uint: return found_unsigned(v.as_uint());
        case Value::Kind::sint: return found_signed(v.as_sint());
        case Value::Kind::real: return found_float(v.as_real());
        case Value::Kind::string: return found_string(v.as_string());
        case Value::Kind::array: return "sequence";
        case Value::Kind::object: return "map";
    }
    return "null";
}

std::string Number::found() const {
    switch (kind) {
        case Kind::u64: return found_unsigned(u);
        case Kind::i64: return found_signed(i);
        case Kind::f64: return found_float(f);
    }
    return {};
}

// ---- parsed values and content -----------------------------------------------

namespace {

class TreeSeq final : public SeqAccess {
public:
    TreeSeq(const Array& a, bool content, std::size_t skip)
        : a_(a), cur_(kNull, content), content_(content), skip_(skip) {}
    R<Des*> next_element() override {
        if (i_ == skip_) ++i_;
        if (i_ >= a_.size()) return nullptr;
        cur_ = TreeDes(a_[i_++], content_);
        ++taken_;
        return &cur_;
    }
    std::size_t taken() const { return taken_; }

private:
    static inline const Value kNull{};
    const Array& a_;
    TreeDes cur_;
    bool content_;
    std::size_t skip_;
    std::size_t i_ = 0;
    std::size_t taken_ = 0;
};

class TreeMap final : public MapAccess {
public:
    TreeMap(const Object& o, bool content, std::size_t skip)
        : o_(o), cur_(kNull, content), content_(content), skip_(skip) {}
    R<std::optional<std::string>> next_key() override {
        if (i_ == skip_) ++i_;
        if (i_ >= o_.size()) return std::optional<std::string>{};
        return std::optional<std::string>{o_[i_].key};
    }
    R<Des*> next_value() override {
        cur_ = TreeDes(o_[i_++].value, content_);
        ++taken_;
        return &cur_;
    }
    std::size_t taken() const { return taken_; }

private:
    static inline const Value kNull{};
    const Object& o_;
    TreeDes cur_;
    bool content_;
    std::size_t skip_;
    std::size_t i_ = 0;
    std::size_t taken_ = 0;
};

// The number of members or elements a reader sees when one of them is skipped.
template <class List>
std::size_t seen_size(const List& list, std::size_t skip) {
    return list.size() - (skip < list.size() ? 1 : 0);
}

}  // namespace

R<std::string> TreeDes::string(std::string_view expecting) {
    if (v_->is_string()) return v_->as_string();
    return std::unexpected(invalid_type(found_of(*v_), expecting));
}

R<bool> TreeDes::boolean() {
    if (v_->is_bool()) return v_->as_bool();
    return std::unexpected(invalid_type(found_of(*v_), "a boolean"));
}

R<Number> TreeDes::number(std::string_view expecting) {
    Number n;
    switch (v_->kind()) {
        case Value::Kind::uint: n.kind = Number::Kind::u64, n.u = v_->as_uint(); return n;
        case Value::Kind::sint: n.kind = Number::Kind::i64, n.i = v_->as_sint(); return n;
        case Value::Kind::real: n.kind = Number::Kind::f64, n.f = v_->as_real(); return n;
        default: return std::unexpected(invalid_type(found_of(*v_), expecting));
    }
}

R<bool> TreeDes::take_null() { return v_->is_null(); }

Res TreeDes::visit_array(const Visitor& v) {
    if (!v.seq) return std::unexpected(invalid_type("sequence", v.expecting));
    const auto& a = v_->as_array();
    const std::size_t size = seen_size(a, skip_);
    TreeSeq acc(a, content_, skip_);
    if (auto r = v.seq(acc); !r) return r;
    if (acc.taken() == size) return {};
    if (content_) return std::unexpected(invalid_length(size, elements_in_sequence(acc.taken())));
    return std::unexpected(invalid_length(size, "fewer elements in array"));
}

Res TreeDes::visit_object(const Visitor& v) {
    if (!v.map) return std::unexpected(invalid_type("map", v.expecting));
    const auto& o = v_->as_object();
    const std::size_t size = seen_size(o, skip_);
    TreeMap acc(o, content_, skip_);
    if (auto r = v.map(acc); !r) return r;
    if (acc.taken() == size) return {};
    if (content_)
        return std::unexpected(invalid_length(size, fmt::format("{} elements in map", acc.taken())));
    return std::unexpected(invalid_length(size, "fewer elements in map"));
}

Res TreeDes::seq(const Visitor& v) {
    if (v_->is_array()) return visit_array(v);
    return std::unexpected(invalid_type(found_of(*v_), v.expecting));
}

Res TreeDes::structure(const Visitor& v) {
    if (v_->is_array()) return visit_array(v);
    if (v_->is_object()) return visit_object(v);
    return std::unexpected(invalid_type(found_of(*v_), v.expecting));
}

Res TreeDes::map(const Visitor& v) {
    if (v_->is_object()) return visit_object(v);
    return std::unexpected(invalid_type(found_of(*v_), v.expecting));
}

R<Value> TreeDes::content() { return *v_; }

Res TreeDes::ignore() { return {}; }

R<std::size_t> TreeDes::variant_identifier(Names names) {
    if (v_->is_string()) return lookup(v_->as_string(), names);
    if (content_ && v_->kind() == Value::Kind::uint) {
        const auto k = v_->as_uint();
        if (k < names.size()) return static_cast<std::size_t>(k);
        return std::unexpected(invalid_value(
            found_unsigned(k), fmt::format("variant index 0 <= i < {}", names.size())));
    }
    return std::unexpected(invalid_type(found_of(*v_), "variant identifier"));
}

// Finds the tag of a record in place: the tag key of an object (once only), or the first
// element of an array. The rest stays where it is.
R<Tagged> TreeDes::tagged(std::string_view tag, Names names, std::string_view expecting) {
    if (!v_->is_array() && !v_->is_object())
        return std::unexpected(invalid_type(found_of(*v_), expecting));
    Tagged out;
    out.record = v_;
    if (v_->is_array()) {
        const auto& a = v_->as_array();
        if (a.empty()) return std::unexpected(missing_field(tag));
        auto k = TreeDes(a[0], content_).variant_identifier(names);
        if (!k) return std::unexpected(k.error());
        out.kind = *k;
        out.tag_at = 0;
        return out;
    }
    const auto& o = v_->as_object();
    for (std::size_t i = 0; i < o.size(); ++i) {
        if (o[i].key != tag) continue;
        if (out.tag_at != Tagged::kNoTag) return std::unexpected(duplicate_field(tag));
        auto k = TreeDes(o[i].value, content_).variant_identifier(names);
        if (!k) return std::unexpected(k.error());
        out.kind = *k;
        out.tag_at = i;
    }
    if (out.tag_at == Tagged::kNoTag) return std::unexpected(missing_field(tag));
    return out;
}

TreeDes Tagged::body() const { return TreeDes(record ? *record : taken, true, tag_at); }

std::size_t Tagged::extra_elements() const {
    const Value& v = record ? *record : taken;
    if (!v.is_array()) return 0;
    return seen_size(v.as_array(), tag_at);
}

// ---- JSON text -----------------------------------------------------------------

namespace {

class TextSeq final : public SeqAccess {
public:
    explicit TextSeq(TextDes& d) : d_(d) {}
    R<Des*> next_element() override {
        auto c = d_.ws();
        if (c == ']') return nullptr;
        if (c == ',' && !first_) {
            d_.eat();
            c = d_.ws();
        } else if (c) {
            if (!first_) return std::unexpected(d_.peek_error(kExpectedListCommaOrEnd));
            first_ = false;
        } else {
            return std::unexpected(d_.peek_error(kEofList));
        }
        if (c == ']') return std::unexpected(d_.peek_error(kTrailingComma));
        if (c) return &d_;
        return std::unexpected(d_.peek_error(kEofValue));
    }

private:
    TextDes& d_;
    bool first_ = true;
};

class TextMap final : public MapAccess {
public:
    explicit TextMap(TextDes& d) : d_(d) {}
    R<std::optional<std::string>> next_key() override {
        auto c = d_.ws();
        if (c == '}') return std::optional<std::string>{};
        if (c == ',' && !first_) {
            d_.eat();
            c = d_.ws();
        } else if (c) {
            if (!first_) return std::unexpected(d_.peek_error(kExpectedObjectCommaOrEnd));
            first_ = false;
        } else {
            return std::unexpected(d_.peek_error(kEofObject));
        }
        if (c == '"') {
            d_.eat();
            auto s = d_.parse_str();
            if (!s) return std::unexpected(s.error());
            return std::optional<std::string>{std::move(*s)};
        }
        if (c == '}') return std::unexpected(d_.peek_error(kTrailingComma));
        if (c) return std::unexpected(d_.peek_error(kKeyMustBeString));
        return std::unexpected(d_.peek_error(kEofValue));
    }
    R<Des*> next_value() override {
        if (auto r = d_.parse_object_colon(); !r) return std::unexpected(r.error());
        return &d_;
    }

private:
    TextDes& d_;
    bool first_ = true;
};

}  // namespace

Error TextDes::position_error(std::string_view msg, std::size_t index) const {
    const auto head = s_.substr(0, index);
    const auto nl = head.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const auto line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    return Error{std::string(msg), line, index - line_start};
}

Error TextDes::error(std::string_view msg) const { return position_error(msg, i_); }

Error TextDes::peek_error(std::string_view msg) const {
    return position_error(msg, std::min(s_.size(), i_ + 1));
}

Error TextDes::fix(Error e) {
    if (e.has_position()) return e;
    auto p = error(e.message);
    return p;
}

std::optional<unsigned char> TextDes::ws() {
    while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++i_;
    }
    return peek();
}

Res TextDes::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= s_.size()) return std::unexpected(error(kEofValue));
        if (s_[i_++] != expected) return std::unexpected(error(kExpectedIdent));
    }
    return {};
}

Res TextDes::parse_object_colon() {
    auto c = ws();
    if (c == ':') {
        eat();
        return {};
    }
    if (c) return std::unexpected(peek_error(kExpectedColon));
    return std::unexpected(peek_error(kEofObject));
}

Res TextDes::enter() {
    if (--remaining_depth_ == 0) return std::unexpected(peek_error(kRecursionLimit));
    return {};
}

Res TextDes::combine(Res visit, Res end) {
    if (!visit) return visit;
    return end;
}

Res TextDes::end_seq() {
    auto c = ws();
    if (c == ']') {
        eat();
        return {};
    }
    if (c == ',') {
        eat();
        if (ws() == ']') return std::unexpected(peek_error(kTrailingComma));
        return std::unexpected(peek_error(kTrailingCharacters));
    }
    if (c) return std::unexpected(peek_error(kTrailingCharacters));
    return std::unexpected(peek_error(kEofList));
}

Res TextDes::end_map() {
    auto c = ws();
    if (c == '}') {
        eat();
        return {};
    }
    if (c == ',') return std::unexpected(peek_error(kTrailingComma));
    if (c) return std::unexpected(peek_error(kTrailingCharacters));
    return std::unexpected(peek_error(kEofObject));
}

Res TextDes::end() {
    if (ws()) return std::unexpected(peek_error(kTrailingCharacters));
    return {};
}

// ---- numbers -------------------------------------------------------------------

// The first digit (or the minus sign) was at `start`; the integer digits have been read.
// Reads the fraction and exponent and converts the whole text.
R<Number> TextDes::parse_float(std::size_t start, bool positive, bool) {
    while (is_digit(peek())) eat();
    const std::size_t int_end = i_;
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) {
            if (peek()) return std::unexpected(peek_error(kInvalidNumber));
            return std::unexpected(peek_error(kEofValue));
        }
        while (is_digit(peek())) eat();
    }
    const std::size_t mant_end = i_;
    bool exp_negative = false;
    int64_t exp_value = 0;  // saturated
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') {
            exp_negative = peek() == '-';
            eat();
        }
        if (i_ >= s_.size()) return std::unexpected(error(kEofValue));
        const auto c = static_cast<unsigned char>(s_[i_++]);
        if (c < '0' || c > '9') return std::unexpected(error(kInvalidNumber));
        exp_value = c - '0';
        while (is_digit(peek())) {
            exp_value = std::min<int64_t>(exp_value * 10 + (s_[i_] - '0'), 1'000'000'000);
            eat();
        }
    }
    // Where the first significant digit stands, as a power of ten (for telling a too
    // large number from one too small to be anything but zero).
    const std::size_t digits_start = positive ? start : start + 1;
    int64_t magnitude = 0;
    bool all_zero = true;
    std::size_t lead = 0;  // leading zeros before the first significant digit
    for (std::size_t k = digits_start; k < mant_end; ++k) {
        if (s_[k] == '.') continue;
        if (s_[k] != '0') {
            all_zero = false;
            break;
        }
        ++lead;
    }
    magnitude = static_cast<int64_t>(int_end - digits_start) - static_cast<int64_t>(lead) - 1 +
                (exp_negative ? -exp_value : exp_value);

    Number n;
    n.kind = Number::Kind::f64;
    if (all_zero) {
        n.f = positive ? 0.0 : -0.0;
        return n;
    }
    double d = 0;
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range || !std::isfinite(d)) {
        if (magnitude > 0) return std::unexpected(error(kNumberOutOfRange));
        n.f = positive ? 0.0 : -0.0;
        return n;
    }
    if (ec != std::errc() || ptr != last) return std::unexpected(error(kInvalidNumber));
    n.f = d;
    return n;
}

R<Number> TextDes::parse_integer(bool positive) {
    const std::size_t start = positive ? i_ : i_ - 1;
    if (i_ >= s_.size()) return std::unexpected(error(kEofValue));
    const auto c = static_cast<unsigned char>(s_[i_++]);
    uint64_t significand = 0;
    if (c == '0') {
        if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        significand = c - '0';
        while (is_digit(peek())) {
            const uint64_t digit = s_[i_] - '0';
            constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
            if (significand > kMax / 10 || (significand == kMax / 10 && digit > kMax % 10))
                return parse_float(start, positive, false);
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        return std::unexpected(error(kInvalidNumber));
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return parse_float(start, positive, false);
    Number n;
    if (positive) {
        n.kind = Number::Kind::u64;
        n.u = significand;
    } else if (significand != 0 && significand <= (uint64_t{1} << 63)) {
        n.kind = Number::Kind::i64;
        n.i = significand == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                 : -static_cast<int64_t>(significand);
    } else {
        // Below the smallest integer, and "-0": neither has an integer form, so both are
        // floats ("-0" is -0.0 and no unsigned field takes it).
        n.kind = Number::Kind::f64;
        n.f = -static_cast<double>(significand);
    }
    return n;
}

// Skipped numbers are checked for their form only.
Res TextDes::ignore_integer() {
    const auto c = i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0;
    ++i_;
    if (i_ > s_.size()) i_ = s_.size();
    if (c == '0') {
        if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek())) eat();
    } else {
        return std::unexpected(error(kInvalidNumber));
    }
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
        while (is_digit(peek())) eat();
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const auto d = i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0;
        if (i_ < s_.size()) ++i_;
        if (d < '0' || d > '9') return std::unexpected(error(kInvalidNumber));
        while (is_digit(peek())) eat();
    }
    return {};
}

// ---- strings -------------------------------------------------------------------

R<uint16_t> TextDes::decode_hex_escape() {
    if (i_ + 4 > s_.size()) {
        i_ = s_.size();
        return std::unexpected(error(kEofString));
    }
    // All four are taken before any is looked at: a bad one points past the escape.
    const std::size_t first = i_;
    i_ += 4;
    uint16_t n = 0;
    for (std::size_t k = first; k < first + 4; ++k) {
        const int h = hex_digit(s_[k]);
        if (h < 0) return std::unexpected(error(kInvalidEscape));
        n = static_cast<uint16_t>((n << 4) + h);
    }
    return n;
}

Res TextDes::parse_escape(std::string* out) {
    if (i_ >= s_.size()) return std::unexpected(error(kEofString));
    const char ch = s_[i_++];
    char simple = 0;
    switch (ch) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return std::unexpected(error(kInvalidEscape));
    }
    if (simple) {
        if (out) *out += simple;
        return {};
    }
    auto n1 = decode_hex_escape();
    if (!n1) return std::unexpected(n1.error());
    // A skipped string only needs its escapes well formed: what they stand for is never used.
    if (!out) return {};
    uint32_t cp = *n1;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error(kLoneSurrogate));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i_ >= s_.size()) return std::unexpected(error(kEofString));
        if (s_[i_++] != '\\') return std::unexpected(error(kEndOfHexEscape));
        if (i_ >= s_.size()) return std::unexpected(error(kEofString));
        if (s_[i_++] != 'u') return std::unexpected(error(kEndOfHexEscape));
        auto n2 = decode_hex_escape();
        if (!n2) return std::unexpected(n2.error());
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error(kLoneSurrogate));
        cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000;
    }
    if (out) append_utf8(*out, cp);
    return {};
}

R<std::string> TextDes::parse_str() { return scan_str(true); }

// A control character fails with the reader past it when the text is kept, and before it
// when the string is only skipped.
R<std::string> TextDes::scan_str(bool keep) {
    std::string out;
    std::size_t run = i_;
    for (;;) {
        if (i_ >= s_.size()) return std::unexpected(error(kEofString));
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') {
            out.append(s_.substr(run, i_ - run));
            ++i_;
            if (!valid_utf8(out)) return std::unexpected(error(kInvalidCodePoint));
            return out;
        }
        if (c == '\\') {
            out.append(s_.substr(run, i_ - run));
            ++i_;
            if (auto r = parse_escape(keep ? &out : nullptr); !r) return std::unexpected(r.error());
            run = i_;
            continue;
        }
        if (c < 0x20) {
            if (keep) ++i_;
            return std::unexpected(error(kControlCharacter));
        }
        ++i_;
    }
}

Res TextDes::ignore_str() {
    auto s = scan_str(false);
    if (!s) return std::unexpected(s.error());
    return {};
}

// ---- values by kind ------------------------------------------------------------

Error TextDes::peek_invalid_type(std::string_view expecting) {
    const auto c = peek().value_or(0);
    Error err;
    switch (c) {
        case 'n':
            eat();
            if (auto r = parse_ident("ull"); !r) return r.error();
            err = invalid_type("null", expecting);
            break;
        case 't':
            eat();
            if (auto r = parse_ident("rue"); !r) return r.error();
            err = invalid_type(found_bool(true), expecting);
            break;
        case 'f':
            eat();
            if (auto r = parse_ident("alse"); !r) return r.error();
            err = invalid_type(found_bool(false), expecting);
            break;
        case '-': {
            eat();
            auto n = parse_integer(false);
            if (!n) return n.error();
            err = invalid_type(n->found(), expecting);
            break;
        }
        case '"': {
            eat();
            auto s = parse_str();
            if (!s) return s.error();
            err = invalid_type(found_string(*s), expecting);
            break;
        }
        case '[': err = invalid_type("sequence", expecting); break;
        case '{': err = invalid_type("map", expecting); break;
        default:
            if (c >= '0' && c <= '9') {
                auto n = parse_integer(true);
                if (!n) return n.error();
                err = invalid_type(n->found(), expecting);
                break;
            }
            return peek_error(kExpectedValue);
    }
    return fix(std::move(err));
}

R<std::string> TextDes::string(std::string_view expecting) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (c == '"') {
        eat();
        return parse_str();
    }
    return std::unexpected(peek_invalid_type(expecting));
}

R<std::size_t> TextDes::variant_identifier(Names names) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (c == '"') {
        eat();
        auto s = parse_str();
        if (!s) return std::unexpected(s.error());
        auto k = lookup(*s, names);
        if (!k) return std::unexpected(fix(k.error()));
        return k;
    }
    return std::unexpected(peek_invalid_type("variant identifier"));
}

R<bool> TextDes::boolean() {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (c == 't' || c == 'f') {
        eat();
        if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
        return c == 't';
    }
    return std::unexpected(peek_invalid_type("a boolean"));
}

R<Number> TextDes::number(std::string_view expecting) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (c == '-') {
        eat();
        return parse_integer(false);
    }
    if (is_digit(c)) return parse_integer(true);
    return std::unexpected(peek_invalid_type(expecting));
}

R<bool> TextDes::take_null() {
    if (ws() != 'n') return false;
    eat();
    if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
    return true;
}

// An array (when `arrays`) or an object (when `objects`) handed to the visitor; anything else
// is of the wrong type.
Res TextDes::compound(const Visitor& v, bool arrays, bool objects) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    Res r;
    if ((c == '[' && arrays) || (c == '{' && objects)) {
        if (auto e = enter(); !e) return e;
        eat();
        if (c == '[') {
            TextSeq acc(*this);
            r = v.seq ? v.seq(acc) : Res(std::unexpected(invalid_type("sequence", v.expecting)));
            leave();
            r = combine(std::move(r), end_seq());
        } else {
            TextMap acc(*this);
            r = v.map ? v.map(acc) : Res(std::unexpected(invalid_type("map", v.expecting)));
            leave();
            r = combine(std::move(r), end_map());
        }
    } else {
        r = std::unexpected(peek_invalid_type(v.expecting));
    }
    if (!r) return std::unexpected(fix(r.error()));
    return r;
}

Res TextDes::seq(const Visitor& v) { return compound(v, true, false); }

Res TextDes::structure(const Visitor& v) { return compound(v, true, true); }

Res TextDes::map(const Visitor& v) { return compound(v, false, true); }

R<Tagged> TextDes::tagged(std::string_view tag, Names names, std::string_view expecting) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (c != '[' && c != '{') {
        if (c == 'n' || c == 't' || c == 'f' || c == '-' || c == '"' || is_digit(c))
            return std::unexpected(peek_invalid_type(expecting));
        return std::unexpected(peek_error(kExpectedValue));
    }
    Tagged out;
    if (c == '{') {
        // The object is taken in whole before its tag is looked at, so an error in the tag
        // points past the object, as every error in its fields does.
        auto whole = any(true);
        if (!whole) return std::unexpected(whole.error());
        auto found = TreeDes(*whole, false).tagged(tag, names, expecting);
        if (!found) return std::unexpected(fix(found.error()));
        out.kind = found->kind;
        out.tag_at = found->tag_at;
        out.taken = std::move(*whole);
        return out;
    }
    Res r;
    if (auto e = enter(); !e) return std::unexpected(e.error());
    eat();
    TextSeq acc(*this);
    auto t = tagged_from_seq(acc, tag, names);
    if (t) out = std::move(*t);
    else r = std::unexpected(t.error());
    leave();
    r = combine(std::move(r), end_seq());
    if (!r) return std::unexpected(fix(r.error()));
    return out;
}

R<Value> TextDes::content() { return any(true); }

R<Value> TextDes::value() { return any(false); }

R<Value> TextDes::any(bool keep_repeats) {
    const auto c = ws();
    if (!c) return std::unexpected(peek_error(kEofValue));
    switch (*c) {
        case 'n':
            eat();
            if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
            return Value();
        case 't':
            eat();
            if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
            return Value(true);
        case 'f':
            eat();
            if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
            return Value(false);
        case '"': {
            eat();
            auto s = parse_str();
            if (!s) return std::unexpected(s.error());
            return Value(std::move(*s));
        }
        case '[': {
            if (auto e = enter(); !e) return std::unexpected(e.error());
            eat();
            TextSeq acc(*this);
            Array a;
            Res r;
            for (;;) {
                auto el = acc.next_element();
                if (!el) {
                    r = std::unexpected(el.error());
                    break;
                }
                if (!*el) break;
                auto v = any(keep_repeats);
                if (!v) {
                    r = std::unexpected(v.error());
                    break;
                }
                a.push_back(std::move(*v));
            }
            leave();
            r = combine(std::move(r), end_seq());
            if (!r) return std::unexpected(fix(r.error()));
            return Value(std::move(a));
        }
        case '{': {
            if (auto e = enter(); !e) return std::unexpected(e.error());
            eat();
            TextMap acc(*this);
            Object o;
            std::unordered_map<std::string, std::size_t> index;
            Res r;
            for (;;) {
                auto key = acc.next_key();
                if (!key) {
                    r = std::unexpected(key.error());
                    break;
                }
                if (!*key) break;
                if (auto colon = acc.next_value(); !colon) {
                    r = std::unexpected(colon.error());
                    break;
                }
                auto v = any(keep_repeats);
                if (!v) {
                    r = std::unexpected(v.error());
                    break;
                }
                if (!keep_repeats) {
                    auto [it, fresh] = index.try_emplace(**key, o.size());
                    if (!fresh) {
                        o[it->second].value = std::move(*v);
                        continue;
                    }
                }
                o.push_back(Member{std::move(**key), std::move(*v)});
            }
            leave();
            r = combine(std::move(r), end_map());
            if (!r) return std::unexpected(fix(r.error()));
            return Value(std::move(o));
        }
        default: break;
    }
    if (*c == '-' || is_digit(c)) {
        const bool positive = *c != '-';
        if (!positive) eat();
        auto n = parse_integer(positive);
        if (!n) return std::unexpected(n.error());
        switch (n->kind) {
            case Number::Kind::u64: return Value(n->u);
            case Number::Kind::i64: return Value(n->i);
            case Number::Kind::f64: return Value(n->f);
        }
    }
    return std::unexpected(peek_error(kExpectedValue));
}

// Skipping follows the same grammar without building anything; it keeps the nesting limit.
Res TextDes::ignore() {
    std::string stack;  // the open frames outside the innermost, '[' or '{'
    std::optional<char> enclosing;
    for (;;) {
        const auto c = ws();
        if (!c) return std::unexpected(peek_error(kEofValue));
        std::optional<char> frame;
        switch (*c) {
            case 'n':
                eat();
                if (auto r = parse_ident("ull"); !r) return r;
                break;
            case 't':
                eat();
                if (auto r = parse_ident("rue"); !r) return r;
                break;
            case 'f':
                eat();
                if (auto r = parse_ident("alse"); !r) return r;
                break;
            case '-':
                eat();
                if (auto r = ignore_integer(); !r) return r;
                break;
            case '"':
                eat();
                if (auto r = ignore_str(); !r) return r;
                break;
            case '[':
            case '{':
                if (enclosing) {
                    stack += *enclosing;
                    enclosing.reset();
                }
                if (stack.size() + 1 >= remaining_depth_)
                    return std::unexpected(peek_error(kRecursionLimit));
                eat();
                frame = static_cast<char>(*c);
                break;
            default:
                if (is_digit(c)) {
                    if (auto r = ignore_integer(); !r) return r;
                    break;
                }
                return std::unexpected(peek_error(kExpectedValue));
        }
        bool accept_comma = false;
        char fr = 0;
        if (frame) {
            fr = *frame;
        } else if (enclosing) {
            accept_comma = true;
            fr = *enclosing;
            enclosing.reset();
        } else if (!stack.empty()) {
            accept_comma = true;
            fr = stack.back();
            stack.pop_back();
        } else {
            return {};
        }
        for (;;) {
            const auto d = ws();
            if (d == ',' && accept_comma) {
                eat();
                break;
            }
            if ((d == ']' && fr == '[') || (d == '}' && fr == '{')) {
                eat();
                if (stack.empty()) return {};
                fr = stack.back();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (d) {
                if (accept_comma)
                    return std::unexpected(
                        peek_error(fr == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
                break;
            }
            return std::unexpected(peek_error(fr == '[' ? kEofList : kEofObject));
        }
        if (fr == '{') {
            const auto q = ws();
            if (q == '"') {
                eat();
            } else if (q) {
                return std::unexpected(peek_error(kKeyMustBeString));
            } else {
                return std::unexpected(peek_error(kEofObject));
            }
            if (auto r = ignore_str(); !r) return r;
            if (auto r = parse_object_colon(); !r) return r;
        }
        enclosing = fr;
    }
}

}  // namespace vornik::json::de
