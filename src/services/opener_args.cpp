// Argument reading for "open_url", "open_path" and "reveal_item_in_dir".
#include "services/opener_args.hpp"

#include <utility>

#include "support/json_args.hpp"

namespace velix::opener {

// Owned strings: the commands run as tasks and answer after the payload may be gone.

std::expected<OpenUrlArgs, std::string> read_open_url_args(const Payload& payload) {
  auto url = read_arg<std::string>(payload, open_url_command, "url");
  if (!url) return std::unexpected(std::move(url.error()));
  // `!with` tests the outer expected, not the optional inside it: a call without a program passes
  // with an empty optional, and only a failed read ends here.
  auto with = read_arg<std::optional<std::string>>(payload, open_url_command, "with");
  if (!with) return std::unexpected(std::move(with.error()));
  return OpenUrlArgs{std::move(*url), std::move(*with)};
}

// Works as read_open_url_args does, under its own command name and key. The path is taken as text
// only; nothing here looks at the file system.
std::expected<OpenPathArgs, std::string> read_open_path_args(const Payload& payload) {
  auto path = read_arg<std::string>(payload, open_path_command, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto with = read_arg<std::optional<std::string>>(payload, open_path_command, "with");
  if (!with) return std::unexpected(std::move(with.error()));
  return OpenPathArgs{std::move(*path), std::move(*with)};
}

// Neither an empty list nor repeated paths are singled out here, so code using the result has to
// expect both.
std::expected<RevealArgs, std::string> read_reveal_args(const Payload& payload) {
  auto paths = read_arg<std::vector<std::string>>(payload, reveal_command, "paths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  return RevealArgs{std::move(*paths)};
}

}  // namespace velix::opener
