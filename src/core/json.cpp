#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/json_de.h"

namespace vornik::json {

double Value::as_double() const {
    switch (kind()) {
        case Kind::uint: return static_cast<double>(as_uint());
        case Kind::sint: return static_cast<double>(as_sint());
        case Kind::real: return as_real();
        default: return 0;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& m : as_object())
        if (m.key == key) return &m.value;
    return nullptr;
}

Value& Value::set(std::string key, Value v) {
    if (is_null()) v_ = Object{};
    as_object().push_back(Member{std::move(key), std::move(v)});
    return *this;
}

Value& Value::push(Value v) {
    if (is_null()) v_ = Array{};
    as_array().push_back(std::move(v));
    return *this;
}

bool Value::operator==(const Value& o) const { return v_ == o.v_; }

// ---- floats ------------------------------------------------------------------

void append_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Shortest digits that read back, in scientific form: d[.ddd]e±XX.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    if (negative) out += '-';
    if (exponent >= -5 && exponent <= 15) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(std::abs(exponent));
}

std::string format_float(double d) {
    std::string s;
    append_float(s, d);
    return s;
}

// ---- strings -----------------------------------------------------------------

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\b': esc = "\\b"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\f': esc = "\\f"; break;
            case '\r': esc = "\\r"; break;
            default:
                if (c >= 0x20) continue;
        }
        out.append(s, run, i - run);
        run = i + 1;
        if (esc) {
            out += esc;
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(s, run);
    out += '"';
}

// ---- writers -----------------------------------------------------------------

void write_compact(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null: out += "null"; break;
        case Value::Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
        case Value::Kind::uint: out += std::to_string(v.as_uint()); break;
        case Value::Kind::sint: out += std::to_string(v.as_sint()); break;
        case Value::Kind::real: append_float(out, v.as_real()); break;
        case Value::Kind::string: append_quoted(out, v.as_string()); break;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ',';
                first = false;
                write_compact(out, e);
            }
            out += ']';
            break;
        }
        case Value::Kind::object: {
            out += '{';
            bool first = true;
            for (const auto& m : v.as_object()) {
                if (!first) out += ',';
                first = false;
                append_quoted(out, m.key);
                out += ':';
                write_compact(out, m.value);
            }
            out += '}';
            break;
        }
    }
}

namespace {
void newline(std::string& out, std::size_t indent) {
    out += '\n';
    out.append(indent * 2, ' ');
}
}  // namespace

void write_pretty(std::string& out, const Value& v, std::size_t indent) {
    if (v.is_array()) {
        const auto& a = v.as_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += ',';
            newline(out, indent + 1);
            write_pretty(out, a[i], indent + 1);
        }
        newline(out, indent);
        out += ']';
        return;
    }
    if (v.is_object()) {
        const auto& o = v.as_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i) out += ',';
            newline(out, indent + 1);
            append_quoted(out, o[i].key);
            out += ": ";
            write_pretty(out, o[i].value, indent + 1);
        }
        newline(out, indent);
        out += '}';
        return;
    }
    write_compact(out, v);
}

std::string to_compact(const Value& v) {
    std::string s;
    write_compact(s, v);
    return s;
}

std::string to_pretty(const Value& v) {
    std::string s;
    write_pretty(s, v, 0);
    return s;
}

// ---- reading -----------------------------------------------------------------

std::string Error::display() const {
    if (!has_position()) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Value, Error> parse(std::string_view text) {
    de::TextDes d(text);
    auto v = d.value();
    if (!v) return std::unexpected(v.error());
    if (auto e = d.end(); !e) return std::unexpected(e.error());
    return v;
}

}  // namespace vornik::json
