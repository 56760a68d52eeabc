// Regions of 8-connected pixels of one value, as the recognition's preparations find shapes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vornik {

struct PixelRegion {
    int x0, y0, x1, y1;
    int area;
    int value;
    int height() const { return y1 - y0 + 1; }
    int width() const { return x1 - x0 + 1; }
    bool touches_edge(int w, int h) const { return x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1; }
};

// The regions of a w x h picture, in the order of their first pixel row by row: 8-connected pixels
// of equal `value_at(i)`, pixels of a negative value in none. `label` gets each pixel's region, -1
// for none.
template <class ValueAt>
std::vector<PixelRegion> pixel_regions(int w, int h, ValueAt value_at, std::vector<int>& label) {
    std::vector<PixelRegion> out;
    label.assign(size_t(w) * h, -1);
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (label[size_t(start)] >= 0) continue;
        const int v = value_at(size_t(start));
        if (v < 0) continue;
        const int id = static_cast<int>(out.size());
        PixelRegion r{w, h, -1, -1, 0, v};
        label[size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            r.x0 = std::min(r.x0, x);
            r.x1 = std::max(r.x1, x);
            r.y0 = std::min(r.y0, y);
            r.y1 = std::max(r.y1, y);
            ++r.area;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const size_t j = size_t(ny) * w + nx;
                    if (label[j] < 0 && value_at(j) == v) {
                        label[j] = id;
                        stack.push_back(static_cast<int>(j));
                    }
                }
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace vornik
