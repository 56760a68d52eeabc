#include "desktop/x11/process_name.h"

#include <sys/prctl.h>

#include <array>
#include <string_view>

namespace vornik {

void keep_name_after_restart(const char* argv0) {
    if (!argv0) return;
    std::array<char, 17> now{};  // the kernel's name: at most 15 bytes and a terminator
    if (prctl(PR_GET_NAME, now.data()) != 0 || std::string_view(now.data()) != "exe") return;
    std::string_view name(argv0);
    name = name.substr(name.rfind('/') + 1);  // npos + 1 is 0: the whole of it
    if (name.empty() || name == "exe") return;
    std::array<char, 16> wanted{};
    name.copy(wanted.data(), wanted.size() - 1);
    prctl(PR_SET_NAME, wanted.data());
}

}  // namespace vornik
