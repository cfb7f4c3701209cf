// Fuzz target: the window and webview services' readers (labels, monitor points) and the drag-region maximise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

// Drives window and webview calls against a shell holding one window, "main". With 16 entries the
// low four bits of a line's first byte choose: "h" (104) gives 8, the maximise toggle.
constexpr std::array<std::string_view, 16> commands{
    "plugin:window|get_all_windows", "plugin:window|scale_factor",       "plugin:window|inner_position",
    "plugin:window|outer_size",      "plugin:window|is_maximized",       "plugin:window|title",
    "plugin:window|theme",           "plugin:window|current_monitor",    "plugin:window|internal_toggle_maximize",
    "plugin:window|primary_monitor", "plugin:window|available_monitors", "plugin:window|monitor_from_point",
    "plugin:window|cursor_position", "plugin:webview|get_all_webviews",  "plugin:webview|webview_position",
    "plugin:webview|webview_size",
};

}  // namespace

// The harness lives for one input, so a toggled state can reach later lines of that input but not
// the next input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
