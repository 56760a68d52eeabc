// The capture commands `frame` and `read_box` as the pages call them: from the call to the
// written reply (host made and dropped, fresh capture, recognition, both JPEGs, Base64, the
// reply's JSON text), on an 800 x 600 window of the stand-in target.
//
//   tests/x11/with-x.sh --wm none -- build/bench/bench_capture_commands [CALLS]
//
// Targets: frame at most 15 ms median, read_box at most 20 ms median. Every read_box
// recognises anew (the engine's memory of earlier readings is cleared), as when the box changes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../tests/target/target_process.h"
#include "app/capture_commands.h"
#include "core/text.h"
#include "desktop/base64.h"
#include "desktop/capture.h"
#include "desktop/image_ops.h"
#include "desktop/jpeg.h"
#include "desktop/mac_host.h"
#include "desktop/text_recognition.h"
#include "desktop/windows.h"
#include "desktop/x11/tesseract_engine.h"
#include "desktop/x11/x11_platform.h"

namespace {

using namespace vornik;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultCalls = 200;
constexpr double kFrameTarget = 15, kReadBoxTarget = 20;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    ensure_one_openmp_thread(argv);
    int calls = kDefaultCalls;
    if (argc > 1) {
        std::string_view arg = argv[1];
        std::from_chars(arg.data(), arg.data() + arg.size(), calls);
    }
    auto target = vornik::testing::TargetProcess::start(
        VORNIK_TARGET_BIN, {"--geometry", "800x600+20+20", "--text", "score,40,40,36,ffffff,Score 1250", "--patch",
                            "300,300,300,200,3080c0", "--text", "play,340,360,32,ffffff,Play Now"});
    if (!target) {
        fmt::print(stderr, "{}\n", target.error());
        return 1;
    }
    std::vector<std::string> names{"Roblox"};
    if (!vornik::testing::wait_until([&] { return find_game_window(x11::x11_windows(), names).has_value(); })) {
        fmt::print(stderr, "the target's window did not show\n");
        return 1;
    }
    app::CaptureRequest request;
    request.names = names;
    request.tap = std::make_shared<TapState>();
    request.platform = desktop_host_platform();
    request.encode_jpeg = [](const Image& img) { return encode_jpeg(img); };
    const Rect box{40.0 / 800, 30.0 / 600, 400.0 / 800, 60.0 / 600};

    // The window's first capture redirects it and the engine is made once per thread: both
    // settle before the timing.
    (void)x11::x11_capture().capture_window(find_game_window(x11::x11_windows(), names)->window_id);
    target->cue("repaint");
    std::string text;
    if (auto first = app::read_box_command(request, box)) {
        text = normalize_whitespace(first->find("text")->as_string());
    } else {
        fmt::print(stderr, "read_box failed: {}\n", first.error());
        return 1;
    }

    std::vector<double> frame_ms, read_ms;
    size_t frame_bytes = 0, read_bytes = 0;
    for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        auto frame = app::frame_command(request);
        std::string reply = frame ? json::to_compact(*frame) : frame.error();
        frame_ms.push_back(ms_since(t0));
        frame_bytes = reply.size();

        forget_readings_of_this_thread();
        auto t1 = Clock::now();
        auto read = app::read_box_command(request, box);
        std::string read_reply = read ? json::to_compact(*read) : read.error();
        read_ms.push_back(ms_since(t1));
        read_bytes = read_reply.size();
        if (!frame || !read) {
            fmt::print(stderr, "a command failed: {}\n", frame ? read_reply : reply);
            return 1;
        }
    }

    // Where a read_box's time goes: the same steps one by one.
    std::vector<double> host_ms, capture_ms, recognise_ms, jpeg_ms, reply_ms;
    auto engine = tesseract_engine_for_this_thread();
    for (int i = 0; i < calls && engine; ++i) {
        auto t0 = Clock::now();
        std::optional<Image> picture;
        {
            HostPlatform platform = request.platform;
            platform.open_input = []() -> std::expected<std::unique_ptr<InputBackend>, std::string> {
                return std::unexpected(std::string("none"));
            };
            MacHost host(names, request.tap, platform);
            host_ms.push_back(ms_since(t0));
            auto t1 = Clock::now();
            auto captured = capture_game_window(*request.platform.capture, read_game_window(host.live()).game_window);
            capture_ms.push_back(ms_since(t1));
            if (captured) picture = std::move(*captured);
        }
        if (!picture) break;
        auto crop = crop_box(*picture, box);
        forget_readings_of_this_thread();
        auto t2 = Clock::now();
        auto items = recognize_text(**engine, *crop);
        recognise_ms.push_back(ms_since(t2));
        auto t3 = Clock::now();
        auto a = encode_jpeg(*crop);
        auto b = encode_jpeg(*picture);
        jpeg_ms.push_back(ms_since(t3));
        auto t4 = Clock::now();
        std::string s1 = base64_encode(*a), s2 = base64_encode(*b);
        reply_ms.push_back(ms_since(t4));
    }

    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    fmt::print("load average {} on {} cores; {} calls each; box read \"{}\"\n", load,
               std::thread::hardware_concurrency(), calls, text);
    double frame_median = percentile(frame_ms, 0.5), read_median = percentile(read_ms, 0.5);
    fmt::print("frame    median {:.2f} ms, p95 {:.2f} ms, reply {} bytes (target median <= {} ms): {}\n", frame_median,
               percentile(frame_ms, 0.95), frame_bytes, kFrameTarget, frame_median <= kFrameTarget ? "met" : "MISSED");
    fmt::print("read_box median {:.2f} ms, p95 {:.2f} ms, reply {} bytes (target median <= {} ms): {}\n", read_median,
               percentile(read_ms, 0.95), read_bytes, kReadBoxTarget, read_median <= kReadBoxTarget ? "met" : "MISSED");
    fmt::print("read_box parts (medians): host made and dropped {:.2f} ms, capture {:.2f} ms, recognition {:.2f} ms, "
               "two JPEGs {:.2f} ms, Base64 {:.2f} ms\n",
               percentile(host_ms, 0.5), percentile(capture_ms, 0.5), percentile(recognise_ms, 0.5),
               percentile(jpeg_ms, 0.5), percentile(reply_ms, 0.5));
    return 0;
}
