// Fuzz target: the opener service's argument readers (open_url, open_path, reveal_item_in_dir) and its scope.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

constexpr std::array<std::string_view, 3> commands{
    "plugin:opener|open_url",
    "plugin:opener|open_path",
    "plugin:opener|reveal_item_in_dir",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
