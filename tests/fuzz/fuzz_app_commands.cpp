// Fuzz target: the app's own command (greet), the app service and resource release, read from page calls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

constexpr std::array<std::string_view, 8> commands{
    "greet",
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|velix_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|supports_multiple_windows",
    "plugin:resources|close",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
