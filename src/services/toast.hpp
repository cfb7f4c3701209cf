// The Windows toast of a notification: its sound table, its XML document and the identity it is shown under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/notification_options.hpp"

namespace velix::notification {

/// What a "sound" option asks for; the toast table is the vocabulary every desktop maps from.
enum class SoundFamily : std::uint8_t { system_default, im, mail, reminder, sms, alarm, call };

/// The family of a "sound" value, matched case-sensitively; nullopt (silence) when absent or not in the table.
[[nodiscard]] std::optional<SoundFamily> sound_family(std::optional<std::string_view> sound);

/// The text with the five XML special characters as entities; every other character unchanged.
[[nodiscard]] std::string escape_xml(std::string_view text);

/// The toast's audio element for a "sound" option; empty for the system's default sound.
[[nodiscard]] std::string toast_audio(std::optional<std::string_view> sound);

/// The toast document. The title falls back to the product name, the body to empty; `windows_major` picks the
/// template.
[[nodiscard]] std::string toast_document(const NotificationOptions& options, std::string_view product_name,
                                         std::uint32_t windows_major);

/// PowerShell's application identity, under which development builds show their toasts.
inline constexpr std::string_view powershell_app_id =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

/// The identity a toast is shown under, from the text of the running executable's directory.
[[nodiscard]] std::string_view toast_app_id(std::string_view executable_dir, std::string_view identifier);

}  // namespace velix::notification
