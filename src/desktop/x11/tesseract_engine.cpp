#include "desktop/x11/tesseract_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <malloc.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>
#include <unicode/unistr.h>
#include "desktop/text_coverage.h"
#include "desktop/text_marks.h"
#include "desktop/text_recognition.h"
#include "desktop/x11/process_name.h"

namespace vornik {
namespace {

constexpr const char* kLanguage = "eng";
// Once a reading is at least this confident (mean of its lines), no other is tried.
constexpr float kConfident = 0.94f;
constexpr int kSmallLine = 44;  // line height of the last retries, pixels
constexpr float kAmountWeight = 0.25f;  // how much more text counts when readings are compared

// Engine text as valid UTF-8 (bad sequences become U+FFFD), with its number of characters.
std::string valid_utf8(const char* text, int32_t* count) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text ? text : "");
    std::string out;
    u.toUTF8String(out);
    *count = u.countChar32();
    return out;
}

float mean_confidence(const std::vector<RecognizedLine>& lines) {
    if (lines.empty()) return 0;
    float sum = 0;
    for (const RecognizedLine& l : lines) sum += l.item.confidence;
    return sum / static_cast<float>(lines.size());
}

// Whether a character is one that box texts are made of; noise read as text comes out as
// quotes, degree signs, copyright signs and the like.
bool plain_character(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           std::u32string_view(U",.:/+$#!()-%?…").find(c) != std::u32string_view::npos;
}

// Compares readings of different preparations: the engine's confidence, the amount of text read
// (noise read as a stray letter or two can be confident) and how plain its characters are.
float merit(const std::vector<RecognizedLine>& lines) {
    size_t glyphs = 0, plain = 0;
    for (const RecognizedLine& l : lines) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(l.item.text);
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
            const UChar32 c = u.char32At(i);
            if (c == U' ') continue;
            if (c == 0x2026) {  // an ellipsis is as much text as the three full stops it replaced
                glyphs += 3;
                plain += 3;
                continue;
            }
            ++glyphs;
            plain += plain_character(static_cast<char32_t>(c));
        }
    }
    if (glyphs == 0) return 0;
    const float n = static_cast<float>(glyphs);
    return mean_confidence(lines) * std::pow(n, kAmountWeight) * (static_cast<float>(plain) / n);
}

// One character of a read line: the glyph's box as a fraction of the picture and in prepared pixels.
struct ReadChar {
    UChar32 c;
    std::optional<Rect> box;
    std::optional<GlyphBox> glyph;
};

bool is_digit(const ReadChar& r) { return r.c >= '0' && r.c <= '9' && r.glyph.has_value(); }
bool is_mark(const ReadChar& r) { return r.c == U'.' || r.c == U','; }

std::optional<Rect> union_of(std::optional<Rect> a, const std::optional<Rect>& b) {
    if (!a || !b) return a ? a : b;
    const double right = std::max(a->x + a->w, b->x + b->w), bottom = std::max(a->y + a->h, b->y + b->h);
    a->x = std::min(a->x, b->x);
    a->y = std::min(a->y, b->y);
    a->w = right - a->x;
    a->h = bottom - a->y;
    return a;
}

// Marks the engine confuses, told apart by the picture: a space the engine put before a comma or
// full stop inside a number (fixed-width digits leave room around the mark; no number is written
// so) goes, with one after it; a full stop between two digits with a comma's tail is a comma;
// a "G" open on its right with a speck in the opening is a "C"; three full stops drawn as one
// ellipsis become one. Gives whether a "G" became a "C".
bool mend_marks(RecognizedLine& line, const std::vector<std::optional<GlyphBox>>& glyphs, const PreparedText& p) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(line.item.text);
    std::vector<ReadChar> in;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) in.push_back({u.char32At(i), {}, {}});
    if (in.size() != glyphs.size() || in.size() != line.chars.size()) return false;
    bool opened = false;
    for (size_t k = 0; k < in.size(); ++k) {
        in[k].box = line.chars[k];
        in[k].glyph = glyphs[k];
    }
    std::vector<ReadChar> text;
    for (size_t k = 0; k < in.size(); ++k) {
        // digit, space, mark, (space,) digit
        if (in[k].c == U' ' && !text.empty() && is_digit(text.back()) && k + 2 < in.size() && is_mark(in[k + 1])) {
            const size_t after = in[k + 2].c == U' ' ? k + 3 : k + 2;
            if (after < in.size() && is_digit(in[after])) {
                text.push_back(in[k + 1]);
                k = after - 1;
                continue;
            }
        }
        text.push_back(in[k]);
    }
    // Only a tail seen counts: a preparation can lose a thin tail (outlined text on a scene), never
    // draw one, so a comma the engine read stays a comma.
    for (size_t k = 1; k + 1 < text.size(); ++k) {
        if (text[k].c != U'.' || !text[k].glyph || !is_digit(text[k - 1]) || !is_digit(text[k + 1])) continue;
        if (mark_has_a_tail(p, *text[k - 1].glyph, *text[k].glyph, *text[k + 1].glyph).value_or(false))
            text[k].c = U',';
    }
    for (ReadChar& r : text) {
        if (r.c == U'G' && r.glyph && glyph_open_like_c(p, *r.glyph).value_or(false)) {
            r.c = U'C';
            opened = true;
        }
    }
    const auto dot = [&](size_t k) { return k < text.size() && text[k].c == U'.' && text[k].glyph.has_value(); };
    icu::UnicodeString out;
    line.chars.clear();
    for (size_t k = 0; k < text.size(); ++k) {
        const bool three = dot(k) && dot(k + 1) && dot(k + 2) && (k == 0 || text[k - 1].c != U'.') &&
                           (k + 3 >= text.size() || text[k + 3].c != U'.');
        if (three && dots_form_an_ellipsis(p, {*text[k].glyph, *text[k + 1].glyph, *text[k + 2].glyph})) {
            out.append(static_cast<UChar32>(0x2026));
            line.chars.push_back(union_of(union_of(text[k].box, text[k + 1].box), text[k + 2].box));
            k += 2;
            continue;
        }
        out.append(text[k].c);
        line.chars.push_back(text[k].box);
    }
    line.item.text.clear();
    out.toUTF8String(line.item.text);
    return opened;
}

// Whether `plain` reads as `mended` but for full stops where `mended` has an ellipsis and, when
// `opened`, a "G" where `mended` has a "C".
bool same_but_mended(const std::vector<RecognizedLine>& plain, const std::vector<RecognizedLine>& mended,
                     bool opened) {
    if (plain.size() != mended.size()) return false;
    bool any = false;
    for (size_t k = 0; k < plain.size(); ++k) {
        std::string t = mended[k].item.text;
        for (size_t at = t.find("\u2026"); at != std::string::npos; at = t.find("\u2026", at)) {
            t.replace(at, std::string_view("\u2026").size(), "...");
            any = true;
        }
        const std::string& u = plain[k].item.text;
        if (t.size() != u.size()) return false;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == u[i]) continue;
            if (!opened || t[i] != 'C' || u[i] != 'G') return false;
            any = true;
        }
    }
    return any;
}

// The colour preparations keep the core of the text's colour, not its blended edge: the dots of
// an ellipsis come out smaller and further apart, like full stops.
bool by_colour(Threshold threshold) {
    return threshold == Threshold::colour || threshold == Threshold::second_colour;
}

bool has_full_stops(const std::vector<RecognizedLine>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const RecognizedLine& l) { return l.item.text.find("...") != std::string::npos; });
}

}  // namespace

TesseractEngine::TesseractEngine(const TextPreparation& steps, int retries)
    : steps_(steps), retries_(retries), api_(std::make_unique<tesseract::TessBaseAPI>()) {}

TesseractEngine::~TesseractEngine() {
    if (api_) api_->End();
}

Result<std::unique_ptr<TesseractEngine>> TesseractEngine::create(const TextPreparation& steps, int retries) {
    std::unique_ptr<TesseractEngine> engine(new TesseractEngine(steps, retries));
    if (engine->api_->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        return std::unexpected("Couldn’t load the English text recognition data (tesseract-ocr-eng)");
    }
    // Our pictures carry no resolution; saying one keeps the engine from guessing and warning.
    engine->api_->SetVariable("user_defined_dpi", "300");
    engine->api_->SetVariable("debug_file", "/dev/null");
    // Box texts are set in proportional fonts: the fixed-pitch analysis of each line (about 3 % of a
    // reading) changed no reading of the game-text sets.
    engine->api_->SetVariable("textord_all_prop", "1");
    // Polarity is settled in the preparation; the engine's own inverted second reading only costs time.
    if (steps.polarity) engine->api_->SetVariable("tessedit_do_invert", "0");
    return engine;
}

Result<std::vector<RecognizedLine>> TesseractEngine::recognize(const Image& picture, bool cpu_only) {
    return recognize_drawn(picture, {picture.width, picture.height}, cpu_only);
}

Result<std::vector<RecognizedLine>> TesseractEngine::recognize_drawn(const Image& picture, PixelSize size,
                                                                     bool /*cpu_only*/) {
    if (size.width == 0 || size.height == 0 || picture.empty() ||
        picture.rgba.size() != size_t{picture.width} * picture.height * 4) {
        return std::unexpected("the picture is empty");
    }
    // The same pixels read at the same size give the same lines every time.
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
        if (it->size != size || it->picture.width != picture.width || it->picture.height != picture.height ||
            it->picture.rgba != picture.rgba) {
            continue;
        }
        if (it != remembered_.begin()) {
            Remembered hit = std::move(*it);
            remembered_.erase(it);
            remembered_.push_front(std::move(hit));
        }
        return remembered_.front().lines;
    }
    auto lines = read_best(picture, size);
    if (lines && size_t{picture.width} * picture.height <= kRememberedPixels) {
        remembered_.push_front({picture, size, *lines});
        if (remembered_.size() > kRemembered) remembered_.pop_back();
    }
    return lines;
}

// The first preparation's reading, or the most convincing of several when it is not confident.
Result<std::vector<RecognizedLine>> TesseractEngine::read_best(const Image& picture, PixelSize size) {
    const Threshold local = steps_.binarise ? Threshold::local : Threshold::global;
    Notes first;
    auto best = read(picture, size, {Polarity::automatic, local, 0, false}, first);
    if (!best) return best;
    float best_merit = merit(*best);
    // Readings mended by the picture: a preparation can blur the dots' gaps into full stops' (never
    // the other way), or close a "C"'s opening with scenery, so an ellipsis or an opened "C" seen
    // once stands for the same text read with full stops or a "G".
    struct Mended {
        std::vector<RecognizedLine> lines;
        bool opened;
    };
    std::vector<Mended> mended;
    const auto keep_mended = [&](const std::vector<RecognizedLine>& lines, bool c) {
        bool ellipsis = false;
        for (const RecognizedLine& l : lines) ellipsis = ellipsis || l.item.text.find("\u2026") != std::string::npos;
        if (ellipsis || c) mended.push_back({lines, c});
    };
    keep_mended(*best, first.opened);
    // A big picture (a whole window) is read once: each other preparation would cost a page read.
    // A reading, however confident, that leaves a glyph's worth of ink unread ("x4" read "4": a grey
    // threshold cut the "x" away with the scene behind it) is not the whole text.
    bool confident = (!best->empty() && mean_confidence(*best) >= kConfident && !first.unread) ||
                     size_t{picture.width} * picture.height > kRetriedPixels;
    // Other preparations while no reading is confident, in the order that gained most on the
    // game-text sets: the pixels of the text's own colour (text on a scene), the ink's own grey
    // (soft edges) with the other polarity on a smaller line, the next likeliest colour (the fill
    // inside an outline), the ink's grey with one threshold for the picture, the fills of outlined
    // letters, and the rest.
    const Polarity other = first.inverted ? Polarity::as_is : Polarity::inverted;
    const Reading others[] = {
        {Polarity::automatic, Threshold::colour, 0, false},
        {other, local, kSmallLine, true},
        {Polarity::automatic, Threshold::second_colour, 0, false},
        {Polarity::automatic, Threshold::global, 0, true},
        {other, Threshold::global, 0, true},
        {Polarity::inverted, Threshold::enclosed, 0, false},
        {Polarity::automatic, local, 0, true},
        {Polarity::as_is, Threshold::enclosed, 0, false},
        {other, Threshold::global, 0, false},
        {Polarity::automatic, local, kSmallLine, false},
        {Polarity::automatic, Threshold::global, 0, false},
    };
    for (int k = 0; k < retries_ && k < static_cast<int>(std::size(others)) && !confident; ++k) {
        Notes notes;
        auto next = read(picture, size, others[k], notes);
        if (!next) continue;
        keep_mended(*next, notes.opened);
        // A colour reading with full stops goes on: another preparation may see them as an ellipsis.
        confident = !next->empty() && mean_confidence(*next) >= kConfident && !notes.unread &&
                    !(by_colour(others[k].threshold) && has_full_stops(*next));
        const float m = merit(*next);
        if (m > best_merit) {
            best_merit = m;
            best = std::move(next);
        }
    }
    for (const Mended& seen : mended) {
        if (same_but_mended(*best, seen.lines, seen.opened)) return seen.lines;
    }
    return best;
}

Result<std::vector<RecognizedLine>> TesseractEngine::read(const Image& picture, PixelSize size, const Reading& how,
                                                          Notes& notes) {
    TextPreparation steps = steps_;
    if (how.line_height > 0 && steps.line_height > 0) steps.line_height = how.line_height;
    steps.soft = steps.soft || how.soft;
    const PreparedText p = prepare_text(picture, size, steps, how.polarity, how.threshold);
    notes.inverted = p.inverted;
    std::vector<RecognizedLine> lines;
    if (p.lines == 0) return lines;  // nothing but ground: no text, and no engine time spent
    api_->SetPageSegMode(p.lines > 1 ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
    api_->SetImage(p.grey.data(), p.width, p.height, 1, p.width);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return std::unexpected("");
    }
    const auto box = [&](int l, int t, int r, int b) {
        return prepared_box_to_fractions(p, l, t, r, b, picture.width, picture.height);
    };
    std::vector<std::vector<std::optional<GlyphBox>>> glyphs;  // per line, per character
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL)) continue;
            int l = 0, t = 0, r = 0, b = 0;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                RecognizedLine line;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
                const Rect at = box(l, t, r, b);
                line.item.x = at.x;
                line.item.y = at.y;
                line.item.w = at.w;
                line.item.h = at.h;
                line.item.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
                lines.push_back(std::move(line));
                glyphs.emplace_back();
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                lines.back().item.text.push_back(' ');
                lines.back().chars.emplace_back();
                glyphs.back().emplace_back();
            }
            const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            int32_t count = 0;
            const std::string text = valid_utf8(symbol.get(), &count);
            std::optional<Rect> glyph;
            std::optional<GlyphBox> prepared;
            if (it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) {
                glyph = box(l, t, r, b);
                prepared = GlyphBox{l, t, r, b};
            }
            RecognizedLine& line = lines.back();
            line.item.text += text;
            line.chars.insert(line.chars.end(), static_cast<size_t>(count), glyph);
            glyphs.back().insert(glyphs.back().end(), static_cast<size_t>(count), prepared);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    it.reset();
    api_->Clear();
    // Only a picture that may be read again needs to know (a whole window is read once).
    if (size_t{picture.width} * picture.height <= kRetriedPixels) {
        std::vector<GlyphBox> read_glyphs;
        for (const auto& line : glyphs)
            for (const std::optional<GlyphBox>& g : line)
                if (g) read_glyphs.push_back(*g);
        notes.unread = ink_left_unread(p, read_glyphs) || colour_left_unread(picture, p, read_glyphs);
    }
    for (size_t k = 0; k < lines.size(); ++k) notes.opened = mend_marks(lines[k], glyphs[k], p) || notes.opened;
    return lines;
}

namespace {
thread_local std::unique_ptr<TesseractEngine> this_threads_engine;
}  // namespace

Result<TextEngine*> tesseract_engine_for_this_thread() {
    std::unique_ptr<TesseractEngine>& engine = this_threads_engine;
    if (!engine) {
        auto made = TesseractEngine::create();
        if (!made) return std::unexpected(std::move(made.error()));
        engine = std::move(*made);
    }
    return engine.get();
}

TextEngineSource tesseract_engines() {
    return [] { return tesseract_engine_for_this_thread(); };
}

void tesseract_warm_up() {
    {
        auto engine = TesseractEngine::create();
        TextEngine* made = engine ? engine->get() : nullptr;
        warm_up_text_recognition([&]() -> Result<TextEngine*> {
            if (!made) return std::unexpected(engine.error());
            return made;
        });
    }
    // Only word lists no engine uses are dropped: an engine made meanwhile keeps its own.
    tesseract::TessBaseAPI::ClearPersistentCache();
    // The engine's memory sits free in this thread's heap; the system gets it back.
    malloc_trim(0);
}

void start_tesseract_warm_up() {
    try {
        std::thread(tesseract_warm_up).detach();
    } catch (const std::system_error&) {
        // Without the warm-up the first recognition tries the processor-only path first.
    }
}

void forget_readings_of_this_thread() {
    if (this_threads_engine) this_threads_engine->forget_readings();
}

void ensure_one_openmp_thread(char** argv) {
    const char* now = std::getenv("OMP_THREAD_LIMIT");
    if (now && std::strcmp(now, "1") == 0) {
        keep_name_after_restart(argv[0]);
        return;
    }
    if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Still here: the program runs on with OpenMP's default, slower but correct.
}

}  // namespace vornik
