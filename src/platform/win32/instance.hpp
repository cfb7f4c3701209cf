// One NUBO per user session on Windows: the first start claims the application id, a later one hands over to it.
#pragma once

#include <string_view>

namespace velix::platform::win32 {

/// The message a later start sends to the first one's windows, registered by this name: come forward.
inline constexpr wchar_t bring_forward_message_name[] = L"Velix bring forward";

/// How this start meets a process of the same application id in the user's session.
enum class InstanceClaim : unsigned char {
  first,        ///< this process owns the id until it ends
  handed_over,  ///< another one owns it and was asked to bring its window forward: this start ends
  taken,        ///< another one owns it and this start runs on its own (a start for automation)
};

/// Claims `application_id` for this user session (a named file mapping in the session's namespace, held until the
/// process ends). When another process holds it and `hand_over` is set, that process's top-level window of class
/// `window_class` is asked to come forward (it may take the foreground: AllowSetForegroundWindow), waiting a few
/// seconds for a window still being made.
[[nodiscard]] InstanceClaim claim_instance(std::wstring_view application_id, std::wstring_view window_class,
                                           bool hand_over);

}  // namespace velix::platform::win32
