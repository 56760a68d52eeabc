#include "app/capture_commands.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>

#include "core/conditions.h"
#include "core/runner.h"
#include "core/text.h"
#include "desktop/base64.h"
#include "desktop/capture.h"
#include "desktop/image_ops.h"
#include "desktop/text_recognition.h"

namespace vornik::app {
namespace {

// A capture command's host: input is never posted, so no input connection is opened.
MacHost make_host(const CaptureRequest& request) {
    HostPlatform platform = request.platform;
    platform.open_input = []() -> std::expected<std::unique_ptr<InputBackend>, std::string> {
        return std::unexpected(std::string("A capture command posts no input"));
    };
    return MacHost(request.names, request.tap, std::move(platform));
}

// A fresh capture of the target's window, never the host's cached frame.
Result<Image> fresh_capture(MacHost& host, const CaptureRequest& request) {
    return capture_game_window(*request.platform.capture, read_game_window(host.live()).game_window);
}

// A page's box is checked before anything turns it into pixels: one that is not finite or has
// no area would otherwise be read as a one-pixel box.
bool page_box_ok(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h) && r.w > 0 && r.h > 0;
}

json::Value number_or_null(double d) { return std::isfinite(d) ? json::Value(d) : json::Value(nullptr); }

json::Value rect_value(double x, double y, double w, double h) {
    return json::Value(json::Object{{"x", number_or_null(x)}, {"y", number_or_null(y)}, {"w", number_or_null(w)},
                                    {"h", number_or_null(h)}});
}

}  // namespace

json::Value float_value(float f) {
    if (!std::isfinite(f)) return json::Value(nullptr);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    if (ec == std::errc{}) std::from_chars(buf, end, d);
    return json::Value(d);
}

CallResult read_box_command(const CaptureRequest& request, const Rect& rect) {
    if (!page_box_ok(rect)) return std::unexpected(std::string(kEmptyBox));
    Result<Image> capture = std::unexpected(std::string());
    {
        // The host is needed only to find the window; its watcher stops before the recognition.
        MacHost host = make_host(request);
        capture = fresh_capture(host, request);
    }
    if (!capture) return std::unexpected(capture.error());
    std::optional<Image> crop = crop_box(*capture, rect);
    if (!crop) return std::unexpected(std::string(kEmptyBox));
    Result<TextEngine*> engine = request.platform.engines();
    if (!engine) return std::unexpected(engine.error());
    Result<RecognitionResult> recognized = recognize_text(**engine, *crop);
    if (!recognized) return std::unexpected(recognized.error());
    const std::vector<TextItem>& items = recognized->items;

    std::string text = join_words(items);
    float confidence = 0;
    for (size_t i = 0; i < items.size(); ++i)
        confidence = i == 0 ? items[i].confidence : std::min(confidence, items[i].confidence);
    std::optional<double> number = parse_number_in_text(text);
    std::optional<std::vector<uint8_t>> crop_jpeg = request.encode_jpeg(*crop);
    if (!crop_jpeg) return std::unexpected(std::string(kCouldNotEncodeCrop));
    std::optional<std::vector<uint8_t>> frame_jpeg = request.encode_jpeg(*capture);
    if (!frame_jpeg) return std::unexpected(std::string(kCouldNotEncodeFrame));

    json::Array words;
    words.reserve(items.size());
    for (const TextItem& item : items) {
        words.push_back(json::Value(json::Object{{"text", item.text},
                                                 {"confidence", float_value(item.confidence)},
                                                 {"rect", rect_value(item.x, item.y, item.w, item.h)}}));
    }
    json::Object reply;
    reply.push_back({"text", std::move(text)});
    reply.push_back({"confidence", float_value(confidence)});
    reply.push_back({"number", number ? number_or_null(*number) : json::Value(nullptr)});
    reply.push_back({"words", json::Value(std::move(words))});
    reply.push_back({"crop", base64_encode(*crop_jpeg)});
    reply.push_back({"frame", base64_encode(*frame_jpeg)});
    reply.push_back({"width", capture->width});
    reply.push_back({"height", capture->height});
    return json::Value(std::move(reply));
}

CallResult frame_command(const CaptureRequest& request) {
    MacHost host = make_host(request);
    Result<Image> capture = fresh_capture(host, request);
    if (!capture) return std::unexpected(capture.error());
    std::optional<std::vector<uint8_t>> jpeg = request.encode_jpeg(*capture);
    if (!jpeg) return std::unexpected(std::string(kCouldNotEncodeFrame));
    return json::Value(json::Object{
        {"jpeg", base64_encode(*jpeg)}, {"width", capture->width}, {"height", capture->height}});
}

CallResult thumb_box_command(const CaptureRequest& request, const Rect& rect) {
    if (!page_box_ok(rect)) return std::unexpected(std::string(kEmptyBox));
    MacHost host = make_host(request);
    Result<std::vector<uint8_t>> thumb = host.box_thumbnail_rgb(rect);
    if (!thumb) return std::unexpected(thumb.error());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(thumb->size() * 2);
    for (uint8_t b : *thumb) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return json::Value(std::move(hex));
}

CallResult color_box_command(const CaptureRequest& request, const Rect& rect) {
    if (!page_box_ok(rect)) return std::unexpected(std::string(kEmptyBox));
    MacHost host = make_host(request);
    Result<std::array<uint8_t, 3>> color = host.box_mean_color(rect);
    if (!color) return std::unexpected(color.error());
    return json::Value(json::Array{(*color)[0], (*color)[1], (*color)[2]});
}

CallResult find_text_command(const CaptureRequest& request, const Rect& rect, std::string_view text) {
    if (!page_box_ok(rect)) return std::unexpected(std::string(kEmptyBox));
    MacHost host = make_host(request);
    Result<std::optional<Point>> point = host.locate_text_in_box(rect, text);
    if (!point) return std::unexpected(point.error());
    if (!*point) return json::Value(nullptr);
    return json::Value(json::Array{number_or_null((*point)->x), number_or_null((*point)->y)});
}

CallResult check_cond_command(const CaptureRequest& request, const Recipe& recipe, const Cond& cond) {
    MacHost host = make_host(request);
    Runner runner = Runner::for_check(host, recipe);
    std::optional<bool> answer = eval_cond(runner, cond);
    if (!answer) return json::Value(nullptr);
    return json::Value(*answer);
}

void respond_from_blocking_pool(Shell& shell, Responder respond, std::function<CallResult()> work) {
    shell.spawn_blocking([respond = std::move(respond), work = std::move(work)] {
        CallResult result;
        try {
            result = work();
        } catch (const std::exception& e) {
            result = std::unexpected(std::string(e.what()));
        } catch (...) {
            result = std::unexpected(std::string("The command's work ended abnormally"));
        }
        respond(std::move(result));
    });
}

}  // namespace vornik::app
