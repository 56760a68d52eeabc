// The one JSON value type of the program (files, command arguments, replies, AI answers),
// its text reader and its two writers: pretty (files) and compact (pages).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vornik::json {

// Arrays and objects nest at most this deep, the outermost being level 1.
inline constexpr std::size_t kMaxDepth = 127;

class Value;
struct Member;
using Array = std::vector<Value>;
// Members keep their order; the writers write them as they stand.
using Object = std::vector<Member>;

class Value {
public:
    enum class Kind { null, boolean, uint, sint, real, string, array, object };

    // Defined below, once Member is complete (constructors need its destructor).
    Value();
    Value(std::nullptr_t);  // NOLINT(google-explicit-constructor)
    Value(bool b);          // NOLINT(google-explicit-constructor)
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T n);                  // NOLINT(google-explicit-constructor)
    Value(double d);             // NOLINT(google-explicit-constructor)
    Value(std::string s);        // NOLINT(google-explicit-constructor)
    Value(std::string_view s);   // NOLINT(google-explicit-constructor)
    Value(const char* s);        // NOLINT(google-explicit-constructor)
    Value(Array a);              // NOLINT(google-explicit-constructor)
    Value(Object o);             // NOLINT(google-explicit-constructor)
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    // Integers: uint holds every integer >= 0, sint every negative one.
    bool is_integer() const { return kind() == Kind::uint || kind() == Kind::sint; }
    bool is_number() const { return is_integer() || kind() == Kind::real; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    bool as_bool() const { return std::get<bool>(v_); }
    uint64_t as_uint() const { return std::get<uint64_t>(v_); }
    int64_t as_sint() const { return std::get<int64_t>(v_); }
    double as_real() const { return std::get<double>(v_); }
    // Any number as a double.
    double as_double() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // The first member named `key`, or nullptr (also when this is no object).
    const Value* find(std::string_view key) const;
    // Objects: appends the member (keeps order). Turns a null value into an object first.
    Value& set(std::string key, Value v);
    // Arrays: appends the element. Turns a null value into an array first.
    Value& push(Value v);

    bool operator==(const Value& o) const;

private:
    std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
Value::Value(T n) {
    if constexpr (std::signed_integral<T>) {
        if (n < 0) {
            v_ = static_cast<int64_t>(n);
            return;
        }
    }
    v_ = static_cast<uint64_t>(n);
}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Compact form: no whitespace at all.
std::string to_compact(const Value& v);
// Pretty form: two spaces per level, one member or element per line, "[]" and "{}" when
// empty, no line feed after the last character.
std::string to_pretty(const Value& v);
void write_compact(std::string& out, const Value& v);
void write_pretty(std::string& out, const Value& v, std::size_t indent = 0);

// The writers' float form: shortest text that reads back; plain notation with ".0" for
// whole numbers when the first digit's decimal exponent is in [-5, 15], otherwise
// 1.5e+20 / 1e-6; "null" when not finite.
std::string format_float(double d);
void append_float(std::string& out, double d);
// Appends `s` between double quotes, escaping only what JSON requires.
void append_quoted(std::string& out, std::string_view s);

// A reading failure. Errors of a text read carry a line (from 1) and a column (bytes of
// that line up to and including the byte where the reader stopped); others have line 0.
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
    bool has_position() const { return line != 0; }
    // "{message}" or "{message} at line {line} column {column}".
    std::string display() const;
    bool operator==(const Error&) const = default;
};

// Reads exactly one JSON value (whitespace around it allowed). A key that comes twice in
// one object keeps its first place and its last value.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace vornik::json
