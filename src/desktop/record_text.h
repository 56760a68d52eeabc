// While the user records: notes a text that appeared on screen during a pause of the user's,
// so the clean-up can suggest waiting for that text instead of a fixed pause.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "desktop/live_watcher.h"
#include "desktop/tap_state.h"

namespace vornik {

// The text, trimmed and lower-cased, does not occur in `before`; an empty text is never new.
bool is_new_text(std::string_view before, std::string_view text);

// What one pause has collected so far.
struct PauseTexts {
    std::optional<std::vector<TextItem>> first;
    std::optional<std::vector<TextItem>> latest;
    uint64_t longest_idle_ms = 0;
    uint64_t input_ms = 0;                    // the user's last input when this pause began
    std::optional<uint64_t> last_attempt_ms;  // kept across pauses
};

// Recognises the target's whole window now.
using WindowReader = std::function<Result<std::vector<TextItem>>()>;

// One poll; false once the recording is off.
bool record_hints_poll(TapState& tap, PauseTexts& pause, const WindowReader& read_window);

// The recording stops: a pause with a new text that the user's input ended since the thread's
// last poll is noted at that input. The caller holds the recording's mutex.
void settle_pending_text(RecordingState& recording);

// The thread body: a poll every 80 ms until the recording stops.
void record_hints_loop(std::vector<std::string> names, std::shared_ptr<TapState> tap, WatcherPlatform platform);

}  // namespace vornik
