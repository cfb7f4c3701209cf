// Fuzz target: the notification service's readers, the notify options above all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

constexpr std::array<std::string_view, 3> commands{
    "plugin:notification|notify",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
