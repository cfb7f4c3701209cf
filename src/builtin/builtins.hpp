// The shell's built-in services, listed in builtins.txt, and what a platform edition supplies to them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "builtin/service_list.hpp"  // each listed service's NAME_service(const BuiltinHooks&)

namespace velix::builtin {

/// The shell platform's version, as "plugin:app|velix_version" answers it.
inline constexpr std::string_view velix_version = "2.11.5";

/// The folder of a Windows known folder ("FOLDERID_Music"), or nullopt when the lookup fails. Only the Windows
/// path flavour asks; the Win32 edition answers it with SHGetKnownFolderPath.
using KnownFolderLookup = std::function<std::optional<std::string>(std::string_view known_folder)>;

/// What a platform edition supplies to the built-in services.
struct BuiltinHooks {
  KnownFolderLookup known_folder{};
};

/// Appends every built-in service of builtins.txt to `builder`, in the list's order.
void register_builtins(Builder& builder, BuiltinHooks hooks = {});

}  // namespace velix::builtin
