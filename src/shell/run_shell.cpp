#include "shell/run_shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "shell/shell_impl.h"

namespace vornik::shell {
namespace {

constexpr const char* kApplicationId = "org.vornik.Vornik";

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

// A folder from the environment, else beside the build tree's program (build/src/shell/vornik
// reaches the source tree's folder as ../../../NAME), else the installed share folder.
std::filesystem::path find_folder(const char* variable, std::string_view name) {
    if (const char* from_env = std::getenv(variable); from_env && *from_env) return from_env;
    const std::filesystem::path dir = executable_dir();
    std::error_code ec;
    const auto in_tree = dir / "../../.." / name;
    if (std::filesystem::is_directory(in_tree, ec)) return std::filesystem::weakly_canonical(in_tree, ec);
    return std::filesystem::weakly_canonical(dir / "../share/vornik" / name, ec);
}

struct Running {
    ShellImpl* shell = nullptr;
};

gboolean on_exit_signal(gpointer data) {
    auto* running = static_cast<Running*>(data);
    running->shell->begin_exit();
    return G_SOURCE_CONTINUE;
}

void on_activate(GApplication*, gpointer data) {
    auto* running = static_cast<Running*>(data);
    // The first activation starts the program; every later one is a second launch.
    static bool first = true;
    if (first) {
        first = false;
        running->shell->start();
        return;
    }
    running->shell->reopen();
}

}  // namespace

int run_shell(int argc, char** argv, std::unique_ptr<app::ShellClient> client) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") automation = true;
    }
    // The desktop host reads and drives X11 windows; under Wayland the window must be X11 too.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        fmt::print(stderr, "Vornik failed to start: no X11 display could be opened ({})\n",
                   display && *display ? fmt::format("DISPLAY is \"{}\"", display) : std::string("DISPLAY is not set"));
        return 1;
    }

    // WebDriver sessions start one program each: they must not turn into a second launch.
    const auto flags = automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    GtkApplication* app = gtk_application_new(kApplicationId, flags);
    g_set_application_name("Vornik");
    ShellPaths paths{find_folder("VORNIK_UI_DIR", "ui"), find_folder("VORNIK_ICONS_DIR", "icons")};
    // Never freed: the application's threads may still call the shell while the process ends.
    auto* shell = new ShellImpl(app, std::move(client), std::move(paths), automation);
    auto* running = new Running{shell};
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), running);
    g_unix_signal_add(SIGTERM, on_exit_signal, running);
    g_unix_signal_add(SIGINT, on_exit_signal, running);

    // Our options are ours; GApplication would refuse the ones it does not know.
    char* only_name[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, only_name);
    return shell->exit_status() != 0 ? shell->exit_status() : status;
}

}  // namespace vornik::shell
