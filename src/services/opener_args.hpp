// Arguments of the URL-opening service's commands, read from a call's payload with the house's rejection texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/payload.hpp"

namespace velix::opener {

/// Command names as the bridge hands them to the service (the part after "plugin:opener|").
inline constexpr std::string_view open_url_command = "open_url";
inline constexpr std::string_view open_path_command = "open_path";
inline constexpr std::string_view reveal_command = "reveal_item_in_dir";

/// "open_url": the address and the program to open it with (absent or null: none).
struct OpenUrlArgs {
  std::string url;
  std::optional<std::string> with;
};

/// "open_path": the path and the program to open it with (absent or null: none).
struct OpenPathArgs {
  std::string path;
  std::optional<std::string> with;
};

/// "reveal_item_in_dir": the items to show, in the page's order.
struct RevealArgs {
  std::vector<std::string> paths;
};

/// Reads "url" then "with"; the error is the full invalid-args text of the first key that fails.
[[nodiscard]] std::expected<OpenUrlArgs, std::string> read_open_url_args(const Payload& payload);

/// Reads "path" then "with"; the error is the full invalid-args text of the first key that fails.
[[nodiscard]] std::expected<OpenPathArgs, std::string> read_open_path_args(const Payload& payload);

/// Reads "paths", which must be an array of texts (a lone text is refused: the page script wraps it).
[[nodiscard]] std::expected<RevealArgs, std::string> read_reveal_args(const Payload& payload);

}  // namespace velix::opener
