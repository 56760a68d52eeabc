// The guardian: a small process beside every program of ours that posts input. The X server
// keeps a key that XTest pressed down after the client that pressed it has gone, so a program
// killed with SIGKILL, or crashed, would leave the user's keyboard and mouse stuck. The guardian
// has its own X connection and learns over a socket what the program holds (keys, buttons,
// keycodes it borrowed for typing). When the socket closes or the program dies, it releases what
// is still down on the server and gives the borrowed keycodes their old (empty) meaning back.
#pragma once

#include <cstdint>

namespace vornik {

// Starts the guardian beside this process. Call it first thing in main(), after
// ensure_one_openmp_thread and before any other thread exists: the guardian is a fork of the
// calling process. Returns false when it could not be started; the program runs on unguarded.
// Later calls do nothing and return true.
bool start_input_guardian();

// What the input backend tells the guardian. A press is told before it is posted; a release only
// once the server has it, so the guardian never forgets a key that may still be down.
enum class GuardedInput : uint8_t { key, button, borrowed_keycode };
void guardian_note_down(GuardedInput kind, uint8_t code);
void guardian_note_up(GuardedInput kind, uint8_t code);

}  // namespace vornik
