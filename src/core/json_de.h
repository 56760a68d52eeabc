// The reading machinery under the record readers. A record reader asks a `Des` (one value
// to read) for strings, numbers, sequences and structures; three sources implement it:
//   - JSON text, read as it streams, whose errors carry the reader's position;
//   - an already parsed value (command arguments), whose errors carry none;
//   - the buffered body of a tagged record ("content"), which also takes a kind's
//     position as its tag and reports extra array elements in its own words.
// Errors are built here from the fixed formats of the record readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace vornik::json::de {

template <class T>
using R = std::expected<T, Error>;
using Res = std::expected<void, Error>;
using Names = std::span<const char* const>;

// ---- error texts -----------------------------------------------------------
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t n, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view got, Names allowed);
// "N element(s) in sequence"
std::string elements_in_sequence(std::size_t n);

// Found parts.
std::string found_bool(bool b);
std::string found_unsigned(uint64_t n);
std::string found_signed(int64_t n);
std::string found_float(double d);
std::string found_string(std::string_view s);
std::string found_of(const Value& v);

// A number as the reader saw it.
struct Number {
    enum class Kind { u64, i64, f64 } kind = Kind::u64;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
    std::string found() const;
};

class Des;

class MapAccess {
public:
    virtual ~MapAccess() = default;
    // The next key, or nullopt after the last entry.
    virtual R<std::optional<std::string>> next_key() = 0;
    // The value of the key just read.
    virtual R<Des*> next_value() = 0;
};

class SeqAccess {
public:
    virtual ~SeqAccess() = default;
    // The next element, or nullptr after the last one.
    virtual R<Des*> next_element() = 0;
};

// What to do with a map or a sequence; either may be absent (the value is then of the
// wrong type, reported with `expecting`).
struct Visitor {
    std::string_view expecting;
    std::function<Res(MapAccess&)> map;
    std::function<Res(SeqAccess&)> seq;
};

class TreeDes;

// The tag and the rest of a tagged record. The rest is read in place, never copied: copying
// it would copy every record nested inside it once per level.
struct Tagged {
    static constexpr std::size_t kNoTag = static_cast<std::size_t>(-1);
    std::size_t kind = 0;
    Value taken;                    // what a text reader took in: the whole object, or the
                                    // array's elements after the tag
    const Value* record = nullptr;  // a parsed value: the record itself, in place
    std::size_t tag_at = kNoTag;    // the member (or element) of the tag, left out of the body
    // The remaining members or elements, read as buffered content.
    TreeDes body() const;
    // How many elements follow the tag in the array form; 0 for an object.
    std::size_t extra_elements() const;
};

class Des {
public:
    virtual ~Des() = default;
    virtual R<std::string> string(std::string_view expecting) = 0;
    virtual R<bool> boolean() = 0;
    virtual R<Number> number(std::string_view expecting) = 0;
    // For optional values: true when the value is null (and then consumed).
    virtual R<bool> take_null() = 0;
    // A list: only an array.
    virtual Res seq(const Visitor& v) = 0;
    // A record: an object or an array.
    virtual Res structure(const Visitor& v) = 0;
    // A record with no array form: only an object.
    virtual Res map(const Visitor& v) = 0;
    // Any value, taken in whole.
    virtual R<Value> content() = 0;
    virtual Res ignore() = 0;
    // The name (or, for content, the position) of a kind; `names` in kind order.
    virtual R<std::size_t> variant_identifier(Names names) = 0;
    // A tagged record: finds the tag key (or the first element) and buffers the rest.
    virtual R<Tagged> tagged(std::string_view tag, Names names, std::string_view expecting) = 0;
    // Gives an error that has no position the reader's current one (text only).
    virtual Error fix(Error e) { return e; }
};

// A parsed value or buffered content.
class TreeDes final : public Des {
public:
    // `skip`: a member or element that is not there for the reader (a tagged record's tag).
    TreeDes(const Value& v, bool content, std::size_t skip = Tagged::kNoTag)
        : v_(&v), content_(content), skip_(skip) {}
    R<std::string> string(std::string_view expecting) override;
    R<bool> boolean() override;
    R<Number> number(std::string_view expecting) override;
    R<bool> take_null() override;
    Res seq(const Visitor& v) override;
    Res structure(const Visitor& v) override;
    Res map(const Visitor& v) override;
    R<Value> content() override;
    Res ignore() override;
    R<std::size_t> variant_identifier(Names names) override;
    R<Tagged> tagged(std::string_view tag, Names names, std::string_view expecting) override;

private:
    Res visit_array(const Visitor& v);
    Res visit_object(const Visitor& v);
    const Value* v_;
    bool content_;
    std::size_t skip_;
};

// JSON text, read as it streams.
class TextDes final : public Des {
public:
    explicit TextDes(std::string_view text) : s_(text) {}
    R<std::string> string(std::string_view expecting) override;
    R<bool> boolean() override;
    R<Number> number(std::string_view expecting) override;
    R<bool> take_null() override;
    Res seq(const Visitor& v) override;
    Res structure(const Visitor& v) override;
    Res map(const Visitor& v) override;
    R<Value> content() override;
    Res ignore() override;
    R<std::size_t> variant_identifier(Names names) override;
    R<Tagged> tagged(std::string_view tag, Names names, std::string_view expecting) override;
    Error fix(Error e) override;

    // A whole value for `parse`: like content, but a repeated key keeps its last value.
    R<Value> value();
    // Only whitespace may follow the value.
    Res end();

    // Cursor primitives, used by the text's map and sequence access.
    std::optional<unsigned char> ws();
    void eat() { ++i_; }
    Error error(std::string_view msg) const;       // at the reader's position
    Error peek_error(std::string_view msg) const;  // including the next byte
    R<std::string> parse_str();                    // after the opening quote
    Res parse_object_colon();

private:
    std::optional<unsigned char> peek() const {
        if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
        return std::nullopt;
    }
    Error position_error(std::string_view msg, std::size_t index) const;
    Res parse_ident(std::string_view rest);
    R<Number> parse_integer(bool positive);
    R<Number> parse_float(std::size_t start, bool positive, bool exponent_too_long);
    Res ignore_integer();
    R<std::string> scan_str(bool keep);
    Res parse_escape(std::string* out);  // out null: the string is skipped
    R<uint16_t> decode_hex_escape();
    Res ignore_str();
    Error peek_invalid_type(std::string_view expecting);
    Res end_seq();
    Res end_map();
    Res compound(const Visitor& v, bool arrays, bool objects);
    Res enter();  // one nesting level deeper, or "recursion limit exceeded"
    void leave() { ++remaining_depth_; }
    R<Value> any(bool keep_repeats);
    Res combine(Res visit, Res end);

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t remaining_depth_ = kMaxDepth + 1;
};

}  // namespace vornik::json::de
