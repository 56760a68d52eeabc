// The program's application: the input watch with its hotkey channel, the target named by
// VORNIK_TARGET, the X11 desktop, detached threads and the steady clock.
#include "app/application.h"

#include <cstdlib>

#include "app/setup.h"

namespace vornik::app {

std::unique_ptr<ShellClient> make_application() {
    Application::Inputs in;
    in.target = read_target_name(std::getenv("VORNIK_TARGET"));
    in.tap = std::make_shared<TapState>();
    in.env = real_env(x11_desktop_services());
    return std::make_unique<Application>(std::move(in));
}

}  // namespace vornik::app
