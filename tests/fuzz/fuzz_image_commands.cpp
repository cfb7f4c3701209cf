// Fuzz target: the image service's readers; an image made by "new" must read back unchanged through "rgba" and
// "size".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell_harness.hpp"

namespace {

// Sends each input line as one call to a fresh shell and, after a successful call to the first
// command, asks the same shell for the new image's size and pixels. The check finds commands by
// position, so the first three entries must keep their order. A line starting with "n" (110)
// selects 110 % 5 = 0, the creating call.
constexpr std::array<std::string_view, 5> commands{
    "plugin:image|new", "plugin:image|rgba", "plugin:image|size", "plugin:image|from_bytes", "plugin:image|from_path",
};

std::string text_of(const velix::platform::SchemeResponse& response) {
  return {response.body.begin(), response.body.end()};
}

void check_round_trip(velix::fuzz::ShellHarness& harness, std::string_view command, std::string_view body,
                      const velix::platform::SchemeResponse& answer) {
  if (command != commands[0] || !velix::fuzz::ShellHarness::ok(answer)) return;
  const auto args = velix::Json::parse(body, nullptr, false);
  const auto rid = velix::Json::parse(text_of(answer), nullptr, false);
  // Parsing without exceptions yields a discarded value on bad JSON, which fails these type tests,
  // so a success answer to an unreadable body traps too.
  if (!args.is_object() || !rid.is_number_unsigned()) __builtin_trap();
  const std::string rid_body = velix::Json{{"rid", rid}}.dump();

  const auto size = harness.call(commands[2], rid_body);
  const auto size_json = velix::Json::parse(text_of(size), nullptr, false);
  // A width or height missing from the answer reads as null and so counts as a mismatch.
  if (!velix::fuzz::ShellHarness::ok(size) || size_json.value("width", velix::Json()) != args["width"] ||
      size_json.value("height", velix::Json()) != args["height"]) {
    __builtin_trap();
  }
  const auto rgba = harness.call(commands[1], rid_body);
  if (!velix::fuzz::ShellHarness::ok(rgba)) __builtin_trap();
  const auto& given = args["rgba"];
  // Pixels given in another form than an array are only checked for a successful read.
  if (given.is_array()) {
    // Equal lengths must be settled first, since the loop indexes the answer's bytes by the
    // array's positions.
    if (given.size() != rgba.body.size()) __builtin_trap();
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (given[i] != rgba.body[i]) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size, check_round_trip);
  return 0;
}
