// JSON forms of positions, sizes and monitors; selection by label.
#include "builtin/window_json.hpp"

#include "support/json_args.hpp"

namespace velix::builtin {

// The keys do not vary: a monitor without a name still has "name", holding null, which a page can
// tell from the bare null for no monitor.
Json monitor_json(const std::optional<platform::MonitorInfo>& monitor) {
  if (!monitor) return Json(nullptr);
  return Json{
      {"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
      {"size", size_json(monitor->size)},
      {"position", position_json(monitor->position)},
      {"workArea",
       {{"position", position_json(monitor->work_area_position)}, {"size", size_json(monitor->work_area_size)}}},
      {"scaleFactor", monitor->scale_factor},
  };
}

std::expected<std::string, std::string> selected_label(const Invoke& invoke, std::string_view command,
                                                       std::string_view caller) {
  auto label = read_arg<std::optional<std::string>>(invoke.payload, command, "label");
  if (!label) return std::unexpected(std::move(label.error()));
  // The expected is known to hold a value here, while the optional inside it may not. With caller
  // "main", a label of "" selects "main" and "settings" selects "settings".
  if (!*label || (*label)->empty()) return std::string(caller);
  return std::move(**label);
}

}  // namespace velix::builtin
