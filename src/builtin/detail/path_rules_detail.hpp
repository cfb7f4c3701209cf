// The path arithmetic's private rule that the base-directory table shares.
#pragma once

#include <string>
#include <string_view>

#include "builtin/path_rules.hpp"

namespace velix::path_rules::detail {

/// A Resource path rebuilt so that it cannot leave the folder it is appended to.
[[nodiscard]] std::string rebuild_resource_path(Flavour flavour, std::string_view path);

}  // namespace velix::path_rules::detail
