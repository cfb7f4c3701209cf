// Fuzz target: the path service's readers and path arithmetic.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

// Runs path calls picked by the low three bits of each line's first byte, as there are eight
// entries: "a" (97) gives 1, resolve. Only an unanswered call or a crash fails.
constexpr std::array<std::string_view, 8> commands{
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|join",     "plugin:path|normalize",
    "plugin:path|dirname",           "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
