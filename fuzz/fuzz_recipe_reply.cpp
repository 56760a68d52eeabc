// A language model's answer is outside text: cutting a recipe out of it, reading and
// validating it must never crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/recipe_json.h"
#include "core/recipe_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto recipe = vornik::recipe_from_reply(text)) {
        // What was accepted writes and reads back.
        if (!vornik::recipe_from_json(vornik::recipe_to_json(*recipe))) __builtin_trap();
    }
    return 0;
}
