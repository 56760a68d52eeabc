// The text engine on Linux: Tesseract through its C++ API with Debian's English data.
#pragma once

#include <deque>
#include <memory>

#include "desktop/text_engine.h"
#include "desktop/text_preparation.h"

namespace tesseract {
class TessBaseAPI;
}

namespace vornik {

// One Tesseract instance; not for sharing between threads. Each picture is prepared into clean
// dark-on-white lines first; when the reading's confidence is low, or it leaves a glyph's worth of
// ink unread, other preparations (the text's own colour, the ink's own grey, the other polarity,
// outlined letters' fills, one threshold for the whole picture, a smaller line) are read too, until
// one is confident and reads all the ink, and the most convincing reading wins.
class TesseractEngine final : public TextEngine {
public:
    static Result<std::unique_ptr<TesseractEngine>> create(const TextPreparation& steps = {},
                                                          int retries = kRetries);
    ~TesseractEngine() override;
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

    Result<std::vector<RecognizedLine>> recognize(const Image& picture, bool cpu_only) override;
    // The preparation scales to its own line height anyway: the drawing is folded into that.
    Result<std::vector<RecognizedLine>> recognize_drawn(const Image& picture, PixelSize size,
                                                        bool cpu_only) override;

    // Drops the remembered readings: the next picture is recognised even when it was seen before.
    void forget_readings() { remembered_.clear(); }

    static constexpr int kRetries = 11;  // the most other preparations read for one picture
    static constexpr size_t kRetriedPixels = 512 * 512;  // bigger pictures (before drawing) are read once
    // The readings of the last few pictures are kept, because a box polled while nothing moves
    // (a wait for a text, the live watcher) shows the same pixels again and again: reading those
    // then costs a comparison.
    static constexpr size_t kRemembered = 4;
    static constexpr size_t kRememberedPixels = 512 * 512;  // bigger pictures are not kept

private:
    struct Reading {
        Polarity polarity;
        Threshold threshold;
        int line_height;  // 0: the preparation's own
        bool soft;        // the ink keeps its grey
    };
    TesseractEngine(const TextPreparation& steps, int retries);
    // What a reading found beside its lines.
    struct Notes {
        bool inverted = false;  // the picture's light pixels became the ink
        bool opened = false;    // a "G" of the reading was drawn as a "C" and mended
        bool unread = false;    // ink of a glyph's size lies beyond the glyphs read (see text_coverage.h)
    };
    Result<std::vector<RecognizedLine>> read(const Image& picture, PixelSize size, const Reading& how, Notes& notes);

    struct Remembered {
        Image picture;
        PixelSize size;
        std::vector<RecognizedLine> lines;
    };
    Result<std::vector<RecognizedLine>> read_best(const Image& picture, PixelSize size);

    TextPreparation steps_;
    int retries_;
    std::deque<Remembered> remembered_;  // most recent first
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// The calling thread's engine, made on first use (about 120 ms) and kept for the thread's life.
Result<TextEngine*> tesseract_engine_for_this_thread();
TextEngineSource tesseract_engines();
// The start-up warm-up: one recognition of a blank picture (which sets GPU_OK when it works) with
// an engine of its own, which is then dropped together with the word lists Tesseract keeps for
// later engines, and the memory goes back to the system: the idle program holds no engine (about
// 14 MiB). The start function runs it on a detached thread of its own.
void tesseract_warm_up();
void start_tesseract_warm_up();
// Benchmarks that time recognition of an unchanging box call this before each read.
void forget_readings_of_this_thread();

// Tesseract runs its network under OpenMP, whose library reads OMP_THREAD_LIMIT only when it loads,
// before main. With more than one OpenMP thread, recognitions on several threads slow each other
// down several times. Call first thing in main(): when the limit is not 1, it sets it and executes
// the program again with the same arguments; it returns only when the limit is in effect or the
// re-execution failed (then recognition still works, only slower).
void ensure_one_openmp_thread(char** argv);

}  // namespace vornik
