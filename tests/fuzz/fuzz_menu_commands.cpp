// Fuzz target: the menu service's readers: options, items, icons, predefined items, positions, accelerators.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_harness.hpp"

namespace {

// Turns each input line into one menu call, chosen by its first byte modulo 21: "a" (97) gives 13,
// set_text. Up to eight lines share one shell, so a later call can act on what an earlier one
// created. Reordering or adding entries changes which calls a saved input makes.
constexpr std::array<std::string_view, 21> commands{
    "plugin:menu|new",         "plugin:menu|create_default",  "plugin:menu|append",
    "plugin:menu|prepend",     "plugin:menu|insert",          "plugin:menu|remove",
    "plugin:menu|remove_at",   "plugin:menu|items",           "plugin:menu|get",
    "plugin:menu|popup",       "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|text",        "plugin:menu|set_text",        "plugin:menu|is_enabled",
    "plugin:menu|set_enabled", "plugin:menu|set_accelerator", "plugin:menu|is_checked",
    "plugin:menu|set_checked", "plugin:menu|set_icon",        "plugin:menu|set_as_windows_menu_for_nsapp",
};

}  // namespace

// Answers are not inspected here, so an error answer is an acceptable outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velix::fuzz::run_calls(commands, data, size);
  return 0;
}
