#include "desktop/text_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "desktop/pixel_regions.h"

namespace vornik {
namespace {

constexpr int kBits = 5;                     // per channel: colours are clustered as 32,768 bins
constexpr int kClusters = 8;                 // main colours: the scene's few, the text's fill,
                                             // outline and shadow
constexpr int kRounds = 10;                  // of the clustering, at most
constexpr int kMinGlyph = 5;                 // pixels: shorter shapes are specks...
constexpr double kMinGlyphOfPicture = 0.15;  // ...and so are shapes under this part of its height
constexpr double kMaxGlyphWidth = 2.5;       // heights: a wider shape is no glyph
constexpr double kShortGlyph = 0.45;         // a glyph's height against the line's (an "a" beside
constexpr double kTallGlyph = 1.3;           // an "S")...
constexpr double kBaseline = 0.25;           // ...its bottom against theirs, in line heights...
constexpr double kGlyphGap = 1.5;            // ...and the gap to the next one
constexpr double kJoinedTaller = 1.2;        // a gradient's part makes the glyphs this much taller

struct Palette {
    int w = 0, h = 0;
    std::vector<int> bin_of;         // per pixel
    std::vector<int> bins;           // the bins in use
    std::vector<uint32_t> count;     // per bin in use
    std::vector<LabColour> lab;      // per bin in use
    std::vector<int> cluster;        // per bin in use
    std::vector<LabColour> centres;  // per cluster
    int text = -1;                   // the text's main cluster
    std::vector<uint8_t> in_text;    // per cluster: part of the text's colours
};

// sRGB to linear light, per channel value.
const std::array<float, 256>& linear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t[size_t(v)] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

float distance2(const LabColour& p, const LabColour& q) {
    const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// Weighted k-means of the picture's colour bins in CIELAB, started from the heaviest bin and then,
// one by one, the bin that is heaviest for its distance from the centres so far.
void cluster_colours(Palette& p) {
    const size_t n = p.bins.size();
    std::vector<float> nearest(n, std::numeric_limits<float>::max());
    p.centres.clear();
    size_t pick = static_cast<size_t>(std::max_element(p.count.begin(), p.count.end()) - p.count.begin());
    for (int k = 0; k < kClusters && k < static_cast<int>(n); ++k) {
        p.centres.push_back(p.lab[pick]);
        double best = 0;
        for (size_t i = 0; i < n; ++i) {
            nearest[i] = std::min(nearest[i], distance2(p.lab[i], p.centres.back()));
            const double s = static_cast<double>(p.count[i]) * nearest[i];
            if (s > best) {
                best = s;
                pick = i;
            }
        }
        if (best <= 0) break;
    }
    p.cluster.assign(n, 0);
    for (int round = 0; round < kRounds; ++round) {
        bool moved = false;
        for (size_t i = 0; i < n; ++i) {
            int at = 0;
            for (int k = 1; k < static_cast<int>(p.centres.size()); ++k)
                if (distance2(p.lab[i], p.centres[size_t(k)]) < distance2(p.lab[i], p.centres[size_t(at)])) at = k;
            moved = moved || at != p.cluster[i];
            p.cluster[i] = at;
        }
        if (!moved && round > 0) break;
        std::vector<double> sum(p.centres.size() * 4, 0.0);
        for (size_t i = 0; i < n; ++i) {
            double* s = &sum[size_t(p.cluster[i]) * 4];
            s[0] += p.count[i] * double{p.lab[i].l};
            s[1] += p.count[i] * double{p.lab[i].a};
            s[2] += p.count[i] * double{p.lab[i].b};
            s[3] += p.count[i];
        }
        for (size_t k = 0; k < p.centres.size(); ++k) {
            const double* s = &sum[k * 4];
            if (s[3] > 0)
                p.centres[k] = {static_cast<float>(s[0] / s[3]), static_cast<float>(s[1] / s[3]),
                                static_cast<float>(s[2] / s[3])};
        }
    }
}

using Shape = PixelRegion;  // its value is its group

// Shapes of 8-connected pixels whose clusters are in one group, clear of the picture's edge;
// pixels of clusters in no group (-1) belong to none.
std::vector<Shape> shapes_of(const Palette& p, const std::vector<int>& group_of_cluster) {
    std::vector<int> label;
    std::vector<Shape> out = pixel_regions(
        p.w, p.h, [&](size_t i) { return group_of_cluster[size_t(p.cluster[size_t(p.bin_of[i])])]; }, label);
    std::erase_if(out, [&](const Shape& s) { return s.touches_edge(p.w, p.h); });
    return out;
}

// The likeliest line of glyphs among shapes: how many, and their mean height.
struct Line {
    int glyphs = 0;
    double height = 0;
};

// The most shapes alike in height, on one baseline and side by side, measured against each of
// the shapes in turn.
Line line_of(const std::vector<const Shape*>& shapes) {
    Line best;
    std::vector<const Shape*> line;
    for (const Shape* ref : shapes) {
        const double h = ref->height();
        line.clear();
        for (const Shape* s : shapes) {
            if (s->height() < kShortGlyph * h || s->height() > kTallGlyph * h) continue;
            if (std::abs(s->y1 - ref->y1) > kBaseline * h) continue;
            line.push_back(s);
        }
        std::sort(line.begin(), line.end(), [](const Shape* a, const Shape* b) { return a->x0 < b->x0; });
        int run = 0, right = std::numeric_limits<int>::min() / 2;
        double heights = 0;
        for (const Shape* s : line) {
            if (s->x0 - right > kGlyphGap * h) {
                run = 0;
                heights = 0;
            }
            ++run;
            heights += s->height();
            right = std::max(right, s->x1);
            if (run > best.glyphs) best = {run, heights / run};
        }
    }
    return best;
}

// The line each group's shapes make.
std::vector<Line> lines_of(const Palette& p, const std::vector<int>& group_of_cluster, int groups) {
    const std::vector<Shape> shapes = shapes_of(p, group_of_cluster);
    const int min_height = std::max(kMinGlyph, static_cast<int>(std::ceil(kMinGlyphOfPicture * p.h)));
    std::vector<Line> out(static_cast<size_t>(groups));
    std::vector<const Shape*> mine;
    for (int g = 0; g < groups; ++g) {
        mine.clear();
        for (const Shape& s : shapes)
            if (s.value == g && s.height() >= min_height && s.width() <= kMaxGlyphWidth * s.height())
                mine.push_back(&s);
        out[size_t(g)] = line_of(mine);
    }
    return out;
}

Palette analyse(const Image& picture, int rank) {
    Palette p;
    p.w = static_cast<int>(picture.width);
    p.h = static_cast<int>(picture.height);
    const size_t pixels = size_t(p.w) * p.h;
    if (pixels == 0 || picture.rgba.size() < pixels * 4) return p;
    std::vector<int> index(size_t{1} << (3 * kBits), -1);
    p.bin_of.resize(pixels);
    const uint8_t* px = picture.rgba.data();
    constexpr int drop = 8 - kBits;
    for (size_t i = 0; i < pixels; ++i, px += 4) {
        const int bin = ((px[0] >> drop) << (2 * kBits)) | ((px[1] >> drop) << kBits) | (px[2] >> drop);
        int& at = index[size_t(bin)];
        if (at < 0) {
            at = static_cast<int>(p.bins.size());
            p.bins.push_back(bin);
            p.count.push_back(0);
            const auto mid = [](int v) { return static_cast<uint8_t>((v << drop) | (1 << (drop - 1))); };
            const int mask = (1 << kBits) - 1;
            p.lab.push_back(lab_of(mid(bin >> (2 * kBits)), mid((bin >> kBits) & mask), mid(bin & mask)));
        }
        ++p.count[size_t(at)];
        p.bin_of[i] = at;
    }
    cluster_colours(p);
    const int n = static_cast<int>(p.centres.size());
    std::vector<int> own(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) own[size_t(k)] = k;
    const std::vector<Line> lines = lines_of(p, own, n);
    // The likeliest colours first; ties go to the first found.
    std::vector<int> order(own);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lines[size_t(a)].glyphs > lines[size_t(b)].glyphs; });
    if (rank < 0 || rank >= n || lines[size_t(order[size_t(rank)])].glyphs == 0) return p;
    p.text = order[size_t(rank)];
    Line best = lines[size_t(p.text)];
    p.in_text.assign(size_t(n), 0);
    p.in_text[size_t(p.text)] = 1;
    // A fill drawn as a gradient falls into several clusters, each a band of every glyph: a
    // cluster joins the text when together they draw as many glyphs, clearly taller.
    for (bool grew = true; grew;) {
        grew = false;
        for (int k = 0; k < n; ++k) {
            if (p.in_text[size_t(k)]) continue;
            std::vector<int> group(size_t(n), -1);
            for (int j = 0; j < n; ++j)
                if (p.in_text[size_t(j)] || j == k) group[size_t(j)] = 0;
            const Line joined = lines_of(p, group, 1)[0];
            if (joined.glyphs >= best.glyphs && joined.height >= kJoinedTaller * best.height) {
                p.in_text[size_t(k)] = 1;
                best = joined;
                grew = true;
            }
        }
    }
    return p;
}

}  // namespace

LabColour lab_of(uint8_t r, uint8_t g, uint8_t b) {
    const auto& lin = linear();
    const float lr = lin[r], lg = lin[g], lb = lin[b];
    const float x = (0.4124f * lr + 0.3576f * lg + 0.1805f * lb) / 0.95047f;
    const float y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
    const float z = (0.0193f * lr + 0.1192f * lg + 0.9505f * lb) / 1.08883f;
    const auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float fx = f(x), fy = f(y), fz = f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

std::optional<LabColour> find_text_colour(const Image& picture, int rank) {
    const Palette p = analyse(picture, rank);
    if (p.text < 0) return std::nullopt;
    return p.centres[size_t(p.text)];
}

std::vector<uint8_t> text_colour_plane(const Image& picture, int rank) {
    const Palette p = analyse(picture, rank);
    std::vector<uint8_t> out(size_t(p.w) * p.h, 255);
    if (p.text < 0) return out;
    std::vector<uint8_t> of_bin(p.bins.size());
    for (size_t i = 0; i < p.bins.size(); ++i) {
        float near = std::numeric_limits<float>::max(), other = near;
        for (size_t k = 0; k < p.centres.size(); ++k) {
            float& d = p.in_text[k] ? near : other;
            d = std::min(d, std::sqrt(distance2(p.lab[i], p.centres[k])));
        }
        of_bin[i] = near + other <= 0 ? 0 : static_cast<uint8_t>(std::lround(255 * near / (near + other)));
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] = of_bin[size_t(p.bin_of[i])];
    return out;
}

}  // namespace vornik
