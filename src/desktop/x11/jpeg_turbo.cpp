// JPEG through TurboJPEG. A compressor handle is cheap next to a compression, so each call
// makes its own and the function is safe on any thread.
#include <turbojpeg.h>

#include <memory>

#include "desktop/jpeg.h"

namespace vornik {
namespace {

// The quality most encoders use by default; the pictures only serve as previews.
constexpr int kJpegQuality = 85;
// The format cannot describe larger pictures.
constexpr uint32_t kJpegMaxSide = 65500;

struct HandleCloser {
    void operator()(void* h) const { tjDestroy(h); }
};

}  // namespace

std::optional<std::vector<uint8_t>> encode_jpeg(const Image& picture) {
    if (picture.empty() || picture.width > kJpegMaxSide || picture.height > kJpegMaxSide) return std::nullopt;
    std::unique_ptr<void, HandleCloser> tj(tjInitCompress());
    if (!tj) return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj.get(), picture.rgba.data(), int(picture.width), 0, int(picture.height), TJPF_RGBA, &out,
                         &size, TJSAMP_420, kJpegQuality, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (rc != 0 || !out) return std::nullopt;
    return std::vector<uint8_t>(out, out + size);
}

}  // namespace vornik
