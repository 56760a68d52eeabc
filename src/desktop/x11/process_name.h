// The name that ps, top and smem show for a program that executed itself again.
#pragma once

namespace vornik {

// A program that restarts itself through /proc/self/exe is named "exe" by the kernel. Call at
// start-up with argv[0]: after such a restart it gives the process back the name of its command
// (the last part of argv[0], as the kernel names a program it starts); otherwise it does nothing.
void keep_name_after_restart(const char* argv0);

}  // namespace vornik
