#include "desktop/text_preparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "desktop/pixel_regions.h"
#include "desktop/text_colour.h"

namespace vornik {
namespace {

constexpr int kLocalContrast = 30;       // grey levels under the surroundings' mean that make ink...
constexpr int kGroundContrast = 50;      // ...and under the picture's ground (not a button's rim)
constexpr double kIconTaller = 1.04;     // an icon stands taller than the letters after it...
constexpr double kIconStickOut = 0.05;   // ...reaching below their line...
constexpr double kIconSolidity = 0.45;   // ...is mostly filled (a ring's hole counts)...
constexpr double kIconSolid = 0.65;      // ...or a blot without a hole ("B" and "D" have), then
constexpr double kIconHoles = 0.02;      // wherever it sits...
constexpr double kIconMinAspect = 0.9;   // ...and as wide as high (a "Q" is narrower)
constexpr double kIconMaxAspect = 1.15;
constexpr double kSpeckOfLine = 0.5;     // bands lower than this part of the tallest are not lines
constexpr double kSmallLines = 0.5;      // several lines under this part of the line height...
constexpr double kSmallText = 0.35;      // ...or one under this part...
constexpr double kTextHeight = 0.7;      // ...are scaled to this part of it...
constexpr double kMaxTextScale = 3;      // ...by at most this factor for one line (specks may
constexpr double kMaxLinesScale = 10;    // pass for one), and this for several
constexpr int kTallPicture = 3;         // line heights above which a picture's lines are counted in
                                         // its own pixels
constexpr int kMaxSide = 4000;           // prepared pixels, to bound the engine's time
constexpr int kOutlineGrey = 60;         // darker pixels are outline (or shadow, or dark ground)
constexpr int kFillTolerance = 40;       // grey levels a letter's fill may differ from the others'
constexpr int kNearColour = 128;         // nearness to the text's colour that is ink

struct Plane {
    int w = 0, h = 0;
    std::vector<uint8_t> v;
    uint8_t at(int x, int y) const { return v[size_t(y) * w + x]; }
};

Plane grey_of(const Image& picture) {
    Plane g{static_cast<int>(picture.width), static_cast<int>(picture.height), {}};
    g.v.resize(size_t(g.w) * g.h);
    const uint8_t* p = picture.rgba.data();
    for (uint8_t& out : g.v) {
        out = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
        p += 4;
    }
    return g;
}

// The ground's grey: the median of the picture, since text covers less than half of a box.
uint8_t ground_of(const Plane& g) {
    std::array<uint32_t, 256> hist{};
    for (uint8_t v : g.v) ++hist[v];
    uint64_t seen = 0;
    for (int i = 0; i < 256; ++i) {
        seen += hist[i];
        if (seen * 2 >= g.v.size()) return static_cast<uint8_t>(i);
    }
    return 255;
}

// How one axis of a picture is resampled: output i is the sum of weights[k] * source[first + k]
// for k below count, over the output's stretch of `weights`.
struct AxisTaps {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
};

using Taps = std::vector<std::vector<std::pair<int, double>>>;  // (source pixel, weight) per output

// Source pixels and weights of each of `to` outputs, bilinear from pixel centres.
Taps bilinear_taps(int from, int to) {
    Taps taps(static_cast<size_t>(to));
    const double s = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double f = std::clamp((i + 0.5) * s - 0.5, 0.0, from - 1.0);
        const int i0 = static_cast<int>(f), i1 = std::min(i0 + 1, from - 1);
        const double w = f - i0;
        taps[size_t(i)] = {{i0, 1 - w}, {i1, w}};
    }
    return taps;
}

// Area average: each output the mean of the whole source pixels its stretch starts in.
Taps area_taps(int from, int to) {
    Taps taps(static_cast<size_t>(to));
    const double s = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const int i0 = static_cast<int>(i * s);
        const int i1 = std::min(from, std::max(i0 + 1, static_cast<int>((i + 1) * s)));
        for (int k = i0; k < i1; ++k) taps[size_t(i)].emplace_back(k, 1.0 / (i1 - i0));
    }
    return taps;
}

// One axis from `from` source pixels through `drawn` (bilinear, the scaling rule's drawing) to
// `to` (area average when `shrink`, else bilinear), as one set of weights: the drawing is never
// made, yet each output is what resampling the drawing would give.
AxisTaps compose_taps(int from, int drawn, int to, bool shrink) {
    const auto draw = bilinear_taps(from, drawn);
    const auto second = to == drawn ? Taps{}
                        : shrink     ? area_taps(drawn, to)
                                     : bilinear_taps(drawn, to);
    AxisTaps out;
    std::vector<double> acc;
    for (int i = 0; i < to; ++i) {
        int lo = from, hi = -1;
        const auto each = [&](auto&& fn) {
            if (second.empty()) {
                for (const auto& [src, w] : draw[size_t(i)]) fn(src, w);
                return;
            }
            for (const auto& [mid, w2] : second[size_t(i)])
                for (const auto& [src, w1] : draw[size_t(mid)]) fn(src, w1 * w2);
        };
        each([&](int src, double) {
            lo = std::min(lo, src);
            hi = std::max(hi, src);
        });
        acc.assign(size_t(hi - lo + 1), 0.0);
        each([&](int src, double w) { acc[size_t(src - lo)] += w; });
        out.first.push_back(lo);
        out.count.push_back(hi - lo + 1);
        out.offset.push_back(static_cast<int>(out.weights.size()));
        for (double w : acc) out.weights.push_back(static_cast<float>(w));
    }
    return out;
}

// The picture's grey drawn at `drawn`, then resampled to w x h: area average when shrinking,
// bilinear from pixel centres when enlarging. Both steps in one pass per axis.
Plane resample(const Plane& g, int drawn_w, int drawn_h, int w, int h) {
    const bool shrink = w <= drawn_w && h <= drawn_h;
    const AxisTaps tx = compose_taps(g.w, drawn_w, w, shrink);
    const AxisTaps ty = compose_taps(g.h, drawn_h, h, shrink);
    std::vector<float> rows(size_t(w) * g.h);  // every source row, resampled across
    for (int y = 0; y < g.h; ++y) {
        const uint8_t* src = g.v.data() + size_t(y) * g.w;
        float* dst = rows.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const float* wt = tx.weights.data() + tx.offset[size_t(x)];
            const uint8_t* s = src + tx.first[size_t(x)];
            float v = 0;
            for (int k = 0; k < tx.count[size_t(x)]; ++k) v += wt[k] * s[k];
            dst[x] = v;
        }
    }
    Plane out{w, h, std::vector<uint8_t>(size_t(w) * h)};
    std::vector<float> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* wt = ty.weights.data() + ty.offset[size_t(y)];
        for (int k = 0; k < ty.count[size_t(y)]; ++k) {
            const float* src = rows.data() + size_t(ty.first[size_t(y)] + k) * w;
            for (int x = 0; x < w; ++x) line[size_t(x)] += wt[k] * src[x];
        }
        uint8_t* dst = out.v.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(std::clamp(line[size_t(x)] + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

int otsu(const Plane& g) {
    std::array<uint64_t, 256> hist{};
    for (uint8_t v : g.v) ++hist[v];
    const double total = static_cast<double>(g.v.size());
    double sum = 0;
    for (int i = 0; i < 256; ++i) sum += i * static_cast<double>(hist[i]);
    double sum_low = 0, n_low = 0, best = -1;
    int threshold = 127;
    for (int i = 0; i < 256; ++i) {
        n_low += static_cast<double>(hist[i]);
        if (n_low == 0) continue;
        const double n_high = total - n_low;
        if (n_high == 0) break;
        sum_low += i * static_cast<double>(hist[i]);
        const double d = sum_low / n_low - (sum - sum_low) / n_high;
        if (n_low * n_high * d * d > best) {
            best = n_low * n_high * d * d;
            threshold = i;
        }
    }
    return threshold;
}

// Ink: clearly darker than the mean of a square around it, so a ground of two tones (a
// half-filled bar) keeps the text on both. A uniform ground has no ink at all.
std::vector<uint8_t> ink_local(const Plane& g, int radius) {
    const int w = g.w, h = g.h;
    const int below = static_cast<int>(ground_of(g)) - kGroundContrast;
    std::vector<uint32_t> integral(size_t(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += g.at(x, y);
            integral[size_t(y + 1) * (w + 1) + x + 1] = integral[size_t(y) * (w + 1) + x + 1] + row;
        }
    }
    std::vector<uint8_t> ink(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
            const uint32_t sum = integral[size_t(y1) * (w + 1) + x1] - integral[size_t(y0) * (w + 1) + x1] -
                                 integral[size_t(y1) * (w + 1) + x0] + integral[size_t(y0) * (w + 1) + x0];
            const int area = (x1 - x0) * (y1 - y0);
            ink[size_t(y) * w + x] = g.at(x, y) < below &&
                                     static_cast<int>(g.at(x, y)) * area + kLocalContrast * area < static_cast<int>(sum);
        }
    }
    return ink;
}

std::vector<uint8_t> ink_global(const Plane& g) {
    const int t = otsu(g);
    std::vector<uint8_t> ink(g.v.size());
    for (size_t i = 0; i < ink.size(); ++i) ink[i] = g.v[i] <= t;
    return ink;
}

// Pixels nearer to the text's colour than to any other of the picture's colours.
std::vector<uint8_t> ink_near(const Plane& g) {
    std::vector<uint8_t> ink(g.v.size());
    for (size_t i = 0; i < ink.size(); ++i) ink[i] = g.v[i] < kNearColour;
    return ink;
}

// Outlined text: regions fenced off from the picture's edge by the darkest pixels, whose grey is
// that of most of the fenced area (letter fills, not the scenery seen through a letter's hole).
std::vector<uint8_t> ink_enclosed(const Plane& g) {
    const int w = g.w, h = g.h;
    std::vector<int> region(g.v.size(), -1);
    std::vector<uint8_t> edge;
    std::vector<uint64_t> area, grey_sum;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (g.v[size_t(start)] < kOutlineGrey || region[size_t(start)] >= 0) continue;
        const int id = static_cast<int>(area.size());
        area.push_back(0);
        grey_sum.push_back(0);
        edge.push_back(0);
        region[size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            ++area[size_t(id)];
            grey_sum[size_t(id)] += g.v[size_t(i)];
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) edge[size_t(id)] = 1;
            const int nx[] = {x - 1, x + 1, x, x};
            const int ny[] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const size_t j = size_t(ny[k]) * w + nx[k];
                if (g.v[j] >= kOutlineGrey && region[j] < 0) {
                    region[j] = id;
                    stack.push_back(static_cast<int>(j));
                }
            }
        }
    }
    // The fill's grey: the area-weighted median over the fenced regions.
    std::vector<std::pair<uint8_t, uint64_t>> fenced;
    uint64_t total = 0;
    for (size_t k = 0; k < area.size(); ++k) {
        if (edge[k]) continue;
        fenced.emplace_back(static_cast<uint8_t>(grey_sum[k] / area[k]), area[k]);
        total += area[k];
    }
    std::vector<uint8_t> ink(g.v.size(), 0);
    if (fenced.empty()) return ink;
    std::sort(fenced.begin(), fenced.end());
    uint64_t seen = 0;
    int fill = fenced.back().first;
    for (const auto& [grey, a] : fenced) {
        seen += a;
        if (seen * 2 >= total) {
            fill = grey;
            break;
        }
    }
    for (size_t i = 0; i < ink.size(); ++i) {
        const int k = region[i];
        if (k < 0 || edge[size_t(k)]) continue;
        const int mean = static_cast<int>(grey_sum[size_t(k)] / area[size_t(k)]);
        ink[i] = std::abs(mean - fill) <= kFillTolerance;
    }
    return ink;
}

using Component = PixelRegion;

// 8-connected components of the ink; `label` gets each ink pixel's component.
std::vector<Component> components(const std::vector<uint8_t>& ink, int w, int h, std::vector<int>& label) {
    return pixel_regions(w, h, [&](size_t i) { return ink[i] ? 0 : -1; }, label);
}

// The pixels a component covers with its holes filled: its box less the ground reached from the
// box's border. A coin drawn as a ring counts as a disc.
int filled_area(const Component& c, size_t id, const std::vector<int>& label, int w) {
    const int bw = c.width(), bh = c.height();
    std::vector<uint8_t> outside(size_t(bw) * bh, 0);
    std::vector<int> stack;
    const auto ground = [&](int x, int y) { return label[size_t(c.y0 + y) * w + c.x0 + x] != static_cast<int>(id); };
    const auto visit = [&](int x, int y) {
        const size_t i = size_t(y) * bw + x;
        if (outside[i] || !ground(x, y)) return;
        outside[i] = 1;
        stack.push_back(static_cast<int>(i));
    };
    for (int x = 0; x < bw; ++x) {
        visit(x, 0);
        visit(x, bh - 1);
    }
    for (int y = 0; y < bh; ++y) {
        visit(0, y);
        visit(bw - 1, y);
    }
    int reached = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        ++reached;
        const int x = i % bw, y = i / bw;
        if (x > 0) visit(x - 1, y);
        if (x + 1 < bw) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < bh) visit(x, y + 1);
    }
    return bw * bh - reached;
}

// The first shape of the line, when it is an icon rather than a glyph.
std::optional<size_t> leading_icon(const std::vector<Component>& comps, const std::vector<uint8_t>& dropped,
                                   const std::vector<int>& label, int w_pixels) {
    int tallest = 0;
    for (size_t k = 0; k < comps.size(); ++k)
        if (!dropped[k]) tallest = std::max(tallest, comps[k].height());
    const auto counts = [&](size_t k) { return !dropped[k] && comps[k].height() * 10 >= tallest * 3; };
    std::optional<size_t> first;
    for (size_t k = 0; k < comps.size(); ++k)
        if (counts(k) && (!first || comps[k].x0 < comps[*first].x0)) first = k;
    if (!first) return std::nullopt;
    // The letters' line: the median top and bottom of the other shapes, so that a "$", a comma
    // or a descender reaching past the letters does not hide an icon.
    std::vector<int> tops, bottoms;
    for (size_t k = 0; k < comps.size(); ++k) {
        if (k == *first || !counts(k)) continue;
        tops.push_back(comps[k].y0);
        bottoms.push_back(comps[k].y1);
    }
    if (tops.empty()) return std::nullopt;  // a lone shape is the text itself
    const auto median = [](std::vector<int>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const int top = median(tops), baseline = median(bottoms);
    const Component& c = comps[*first];
    const double h = c.height(), w = c.width();
    const bool taller = h >= (baseline - top + 1) * kIconTaller;
    const bool square = w >= kIconMinAspect * h && w <= kIconMaxAspect * h;
    if (!taller || !square) return std::nullopt;
    // No letter is a solid blot; an "O" is a ring, and sits on the line where an icon, centred on
    // it, reaches below (a coin drawn as a ring, a gem's outline).
    const int filled = filled_area(c, *first, label, w_pixels);
    if (c.area >= kIconSolid * w * h && filled - c.area <= kIconHoles * w * h) return first;
    const bool below = c.y1 >= baseline + h * kIconStickOut;
    if (below && filled >= kIconSolidity * w * h) return first;
    return std::nullopt;
}

// Bands of rows holding ink: the text lines. Gives their count and the tallest band's height.
std::pair<int, int> text_lines(const std::vector<uint8_t>& ink, int w, int h) {
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = 0; y <= h; ++y) {
        bool any = false;
        if (y < h) {
            for (int x = 0; x < w && !any; ++x) any = ink[size_t(y) * w + x];
        }
        if (any && start < 0) start = y;
        if (!any && start >= 0) {
            bands.emplace_back(start, y - start);
            start = -1;
        }
    }
    int tallest = 0;
    for (const auto& b : bands) tallest = std::max(tallest, b.second);
    int lines = 0;
    for (const auto& b : bands) lines += b.second >= tallest * kSpeckOfLine;
    return {lines, tallest};
}

// One preparation at one scale (prepared pixels per drawn pixel) and the tallest band of text.
struct Pass {
    PreparedText text;
    double scale = 1;
    int tallest = 0;
};

}  // namespace

PreparedText prepare_text(const Image& picture, const TextPreparation& steps, Polarity polarity,
                          Threshold threshold) {
    return prepare_text(picture, {picture.width, picture.height}, steps, polarity, threshold);
}

PreparedText prepare_text(const Image& picture, PixelSize drawn, const TextPreparation& steps, Polarity polarity,
                          Threshold threshold) {
    const bool by_colour = threshold == Threshold::colour || threshold == Threshold::second_colour;
    Plane g = by_colour ? Plane{static_cast<int>(picture.width), static_cast<int>(picture.height),
                                text_colour_plane(picture, threshold == Threshold::second_colour ? 1 : 0)}
                        : grey_of(picture);
    uint8_t ground = ground_of(g);
    bool invert = polarity == Polarity::inverted && !by_colour;  // nearness to a colour has one polarity
    if (polarity == Polarity::automatic && !by_colour) invert = steps.polarity && ground < 128;
    if (invert) {
        for (uint8_t& v : g.v) v = static_cast<uint8_t>(255 - v);
        ground = static_cast<uint8_t>(255 - ground);
    }

    // Sizes follow the drawing (the picture at `drawn`); pixels come from the picture itself.
    const int dw = std::max(1, static_cast<int>(drawn.width)), dh = std::max(1, static_cast<int>(drawn.height));
    const int radius = std::max(2, (steps.line_height > 0 ? steps.line_height : dh) / 2);
    const double fit = static_cast<double>(kMaxSide) / std::max(dw, dh);
    const auto pass = [&](double scale) {
        scale = std::min(scale, fit);
        Pass out;
        out.scale = scale;
        const int sw = std::max(1, static_cast<int>(std::lround(dw * scale)));
        const int sh = std::max(1, static_cast<int>(std::lround(dh * scale)));
        const bool as_is = sw == g.w && sh == g.h && dw == g.w && dh == g.h;
        const Plane r = as_is ? g : resample(g, dw, dh, sw, sh);

        std::vector<uint8_t> ink = threshold == Threshold::local    ? ink_local(r, radius)
                                   : threshold == Threshold::global ? ink_global(r)
                                   : by_colour                      ? ink_near(r)
                                                                    : ink_enclosed(r);
        std::vector<int> label;
        const std::vector<Component> comps = components(ink, sw, sh, label);
        std::vector<uint8_t> dropped(comps.size(), 0);
        if (steps.clear_edges) {
            for (size_t k = 0; k < comps.size(); ++k) {
                const Component& c = comps[k];
                dropped[k] = c.x0 == 0 || c.y0 == 0 || c.x1 == sw - 1 || c.y1 == sh - 1;
            }
        }
        if (steps.drop_icon) {
            if (const auto icon = leading_icon(comps, dropped, label, sw)) dropped[*icon] = 1;
        }
        for (size_t i = 0; i < ink.size(); ++i)
            if (ink[i] && dropped[size_t(label[i])]) ink[i] = 0;

        std::tie(out.text.lines, out.tallest) = text_lines(ink, sw, sh);
        PreparedText& p = out.text;
        p.inverted = invert;
        p.margin = steps.margin;
        p.width = sw + 2 * steps.margin;
        p.height = sh + 2 * steps.margin;
        p.scale_x = static_cast<double>(sw) / g.w;  // per pixel of the picture handed in
        p.scale_y = static_cast<double>(sh) / g.h;
        p.grey.assign(size_t(p.width) * p.height, steps.binarise ? 255 : ground);
        if (steps.soft && steps.binarise) {
            // The ink and a pixel around it keep their grey, stretched from the ink's to the ground's.
            std::vector<int> inks;
            for (size_t i = 0; i < ink.size(); ++i)
                if (ink[i]) inks.push_back(r.v[i]);
            int lo = 0;
            if (!inks.empty()) {
                std::nth_element(inks.begin(), inks.begin() + inks.size() / 2, inks.end());
                lo = inks[inks.size() / 2];
            }
            const int hi = std::max(lo + 1, static_cast<int>(ground_of(r)));
            for (int y = 0; y < sh; ++y) {
                uint8_t* row = p.grey.data() + size_t(y + steps.margin) * p.width + steps.margin;
                for (int x = 0; x < sw; ++x) {
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            near = nx >= 0 && ny >= 0 && nx < sw && ny < sh && ink[size_t(ny) * sw + nx];
                        }
                    if (!near) continue;
                    row[x] = static_cast<uint8_t>(std::clamp((r.at(x, y) - lo) * 255 / (hi - lo), 0, 255));
                }
            }
            return out;
        }
        for (int y = 0; y < sh; ++y) {
            uint8_t* row = p.grey.data() + size_t(y + steps.margin) * p.width + steps.margin;
            for (int x = 0; x < sw; ++x) row[x] = steps.binarise ? (ink[size_t(y) * sw + x] ? 0 : 255) : r.at(x, y);
        }
        return out;
    };
    if (steps.line_height <= 0) return pass(1.0).text;

    // A one-line box is scaled so that its line is `line_height` high. A picture taller than a few
    // lines is looked at in its own pixels first: at the line's scale a window's small lines would
    // merge or vanish.
    const double line_scale = static_cast<double>(steps.line_height) / dh;
    const double own = static_cast<double>(g.h) / dh;  // the picture's own pixels, per drawn pixel
    const bool tall = g.h > kTallPicture * steps.line_height;
    Pass first = pass(tall ? std::max(line_scale, own) : line_scale);
    if (first.tallest == 0) return std::move(first.text);
    const double tallest = first.tallest * line_scale / first.scale;  // at the line's scale
    double scale = line_scale;
    if (first.text.lines > 1) {
        // Several lines: enlarged when their text is small, never shrunk below the drawing (so a
        // picture prepared for a drawing size is prepared as that drawing is).
        if (tallest < kSmallLines * steps.line_height)
            scale *= std::min(kMaxLinesScale, kTextHeight * steps.line_height / tallest);
        scale = std::max(scale, 1.0);
    } else if (tallest < kSmallText * steps.line_height) {
        scale *= std::min(kMaxTextScale, kTextHeight * steps.line_height / tallest);
    }
    scale = std::min(scale, fit);
    const auto pixels = [&](double s) {
        return std::pair{std::lround(dw * s), std::lround(dh * s)};
    };
    if (pixels(scale) == pixels(first.scale)) return std::move(first.text);
    return std::move(pass(scale).text);
}

Rect prepared_box_to_fractions(const PreparedText& p, int left, int top, int right, int bottom,
                               uint32_t picture_width, uint32_t picture_height) {
    const auto fx = [&](int v) { return std::clamp((v - p.margin) / p.scale_x / picture_width, 0.0, 1.0); };
    const auto fy = [&](int v) { return std::clamp((v - p.margin) / p.scale_y / picture_height, 0.0, 1.0); };
    const double x0 = fx(left), y0 = fy(top), x1 = fx(right), y1 = fy(bottom);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace vornik
