// SIGTERM and SIGINT as requests to stop: a program that posts input must end its run through
// the normal stop, which releases every key and button, instead of dying with them held.
#pragma once

#include <functional>

namespace vornik {

// From now on each SIGTERM or SIGINT calls `on_signal` with the signal's number, on a thread of
// its own (never inside the signal handler), once per signal received. Call once per process;
// a second call gives false and changes nothing.
//
//   handle_stop_signals([&](int sig) { first ? control.send(RunControl::stop) : std::_Exit(128 + sig); });
bool handle_stop_signals(std::function<void(int signo)> on_signal);

}  // namespace vornik
