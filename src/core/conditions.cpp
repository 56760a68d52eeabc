#include "core/conditions.h"

#include <cstdlib>

#include "core/hex_digit.h"
#include "core/overload.h"
#include "core/text.h"

namespace vornik {
namespace {

// A saved thumbnail as bytes; none when it is not whole hexadecimal pairs.
std::optional<std::vector<uint8_t>> decode_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]);
        int lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

}  // namespace

bool compare_op(Cmp cmp, double left, double right) {
    switch (cmp) {
        case Cmp::lt: return left < right;
        case Cmp::le: return left <= right;
        case Cmp::eq: return left == right;
        case Cmp::ne: return left != right;
        case Cmp::ge: return left >= right;
        case Cmp::gt: return left > right;
    }
    return false;
}

std::optional<std::string> box_text(Runner& r, std::string_view name) {
    const Region* box = find_box(r.recipe, name);
    if (!box) return std::nullopt;
    if (r.in_watcher) {
        // Watchers never recognise on the run thread; they take the live watcher's reading.
        auto items = r.h().watched_box_text(box->rect());
        if (!items) return std::nullopt;
        return join_words(*items);
    }
    auto items = read_box_text(r, box->rect());
    if (!items) return std::nullopt;
    return join_words(*items);
}

std::optional<bool> eval_cond(Runner& r, const Cond& cond) {
    return std::visit(
        Overload{
            [&](const cond::TextContains& c) -> std::optional<bool> {
                auto text = box_text(r, c.region);
                if (!text) return std::nullopt;
                return lowercase_full(*text).find(lowercase_full(c.text)) != std::string::npos;
            },
            [&](const cond::Number& c) -> std::optional<bool> {
                auto text = box_text(r, c.region);
                if (!text) return std::nullopt;
                auto n = parse_number_in_text(*text);
                if (!n) return std::nullopt;
                return compare_op(c.cmp, *n, c.value);
            },
            [&](const cond::Var& c) -> std::optional<bool> {
                auto it = r.vars.find(c.name);
                return compare_op(c.cmp, it == r.vars.end() ? 0.0 : it->second, c.value);
            },
            [&](const cond::Color& c) -> std::optional<bool> {
                const Region* box = find_box(r.recipe, c.region);
                if (!box) return std::nullopt;
                auto rgb = box_mean_color(r, box->rect());
                if (!rgb) return std::nullopt;
                for (size_t k = 0; k < 3; ++k) {
                    if (std::abs(int{(*rgb)[k]} - int{c.rgb[k]}) > int{c.tolerance}) return false;
                }
                return true;
            },
            [&](const cond::Image& c) -> std::optional<bool> {
                const Region* box = find_box(r.recipe, c.region);
                if (!box) return std::nullopt;
                auto thumb = box_thumbnail_rgb(r, box->rect());
                if (!thumb) return std::nullopt;
                auto saved = decode_hex(c.thumb);
                if (!saved || thumb->empty() || saved->size() != thumb->size()) {
                    return std::nullopt;
                }
                uint64_t sum = 0;
                for (size_t k = 0; k < thumb->size(); ++k) {
                    sum += static_cast<uint64_t>(std::abs(int{(*thumb)[k]} - int{(*saved)[k]}));
                }
                return sum / thumb->size() <= c.tolerance;
            },
            [&](const cond::Not& c) -> std::optional<bool> {
                auto inner = eval_cond(r, *c.cond);
                if (!inner) return std::nullopt;
                return !*inner;
            }},
        cond.v);
}

}  // namespace vornik
