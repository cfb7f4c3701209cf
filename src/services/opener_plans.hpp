// Opening and revealing as plans a desktop carries out (Windows shell calls, or the desktop services' requests).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/desktop_calls.hpp"
#include "platform/platform.hpp"
#include "support/os_error.hpp"
#include "url/percent_encoding.hpp"

// Every check, path rule and fallback is decided here, once; a backend only performs the primitive calls.
namespace velix::opener {

using velix::os_error_text;
using velix::OsError;

/// The program name that means "no program": the target goes to its default handler.
inline constexpr std::string_view in_app_browser = "inAppBrowser";

/// Failure texts shared by both forms.
inline constexpr std::string_view empty_path_text = "cannot make an empty path absolute";
inline constexpr std::string_view missing_path_text = "path doesn't exist";
inline constexpr std::string_view no_parent_prefix = "Path doesn't have a parent: ";

namespace windows {

using platform::IdList;
using platform::ShellExecuteRecord;
using platform::sw_shownormal;
using platform::WideText;
/// The shell calls a Windows backend supplies.
using Shell = platform::WindowsShell;
/// File-system questions a Windows reveal asks; tests pass fakes.
using FileQueries = platform::WindowsFileQueries;

/// A wide text for the API ends at its first NUL, so a text holding one is refused whole.
inline constexpr std::string_view nul_text = "strings passed to WinAPI cannot contain NULs";
/// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
inline constexpr std::int32_t file_not_found_hresult = static_cast<std::int32_t>(0x80070002U);

/// HRESULT_FROM_WIN32 of a GetLastError code.
[[nodiscard]] std::int32_t hresult_from_win32(std::uint32_t code);
/// The system's message (trailing line breaks and blanks dropped), then the HRESULT as " (0xXXXXXXXX)".
[[nodiscard]] std::string hresult_error_text(const OsError& error);

/// Run `program` with `target` as its parameter text, unquoted.
[[nodiscard]] ShellExecuteRecord program_record(WideText program, WideText target);
/// Open `target` with its default handler; `explore` sets the verb "explore".
[[nodiscard]] ShellExecuteRecord default_record(WideText target, bool explore);

/// One shell call of a folder display or a reveal. Lists are named by slot numbers local to the step list.
struct CoInitialize {
  bool operator==(const CoInitialize&) const = default;
};
/// ILCreateFromPathW(path) into `slot`; null ends the step list.
struct CreateIdList {
  WideText path;
  std::size_t slot = 0;
  bool operator==(const CreateIdList&) const = default;
};
/// SHOpenFolderAndSelectItems(folder, count, items, 0).
struct OpenFolderAndSelect {
  std::size_t folder = 0;
  std::vector<std::size_t> items;
  bool operator==(const OpenFolderAndSelect&) const = default;
};
/// ILFree of a slot.
struct FreeIdList {
  std::size_t slot = 0;
  bool operator==(const FreeIdList&) const = default;
};
/// One step of a folder display or a reveal group.
using Step = std::variant<CoInitialize, CreateIdList, OpenFolderAndSelect, FreeIdList>;

/// Showing a folder: CoInitialize, its list, SHOpenFolderAndSelectItems with the folder as its own one item,
/// ILFree.
[[nodiscard]] std::vector<Step> folder_display_steps(const WideText& folder);

/// The open step. With `show_folder` the folder is displayed first and `execute` (verb "explore") runs only if
/// that fails; without it `execute` runs directly.
struct OpenPlan {
  std::optional<WideText> show_folder;
  ShellExecuteRecord execute;
  bool operator==(const OpenPlan&) const = default;
};

/// Plans opening `target` with `with` (nullopt or "inAppBrowser": the default handler). `is_folder` asks
/// whether a path names an existing folder. Fails with nul_text when the target or program holds a NUL,
/// which the shell would silently cut at.
[[nodiscard]] std::expected<OpenPlan, std::string> plan_open(std::string_view target,
                                                             std::optional<std::string_view> with,
                                                             const std::function<bool(const WideText&)>& is_folder);

/// The form of a `\\?\` path without the prefix, when Windows reads that form as the same file; nullopt keeps
/// the path as it is. Shortened are `\\?\X:\…` (to "X:\…") and `\\?\UNC\server\share…` (to
/// "\\server\share…") whose components are all non-empty (a final "\" aside), are not "." or "..", end in
/// neither "." nor " " (Windows strips those), hold no "/", ":" or NUL, and are no device name (CON, PRN,
/// AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, COM/LPT with a superscript digit; also with an extension), and
/// whose shortened form stays below MAX_PATH (260 units). Every other verbatim path (volume GUIDs, device
/// paths) is kept.
[[nodiscard]] std::optional<WideText> shorten_verbatim(std::u16string_view path);

/// The folder holding `path`: the path without its last component (trailing separators ignored). nullopt for
/// a root ("C:\", "\\server\share\", `\\?\C:\`) or a bare name. Verbatim paths separate with "\" only.
[[nodiscard]] std::optional<WideText> parent_of(std::u16string_view path);

/// One file-manager window: the folder, the items to select in input order, and what runs when the shell
/// answers file-not-found (explore the folder when the first item is itself a folder).
struct RevealGroup {
  WideText folder;
  std::vector<WideText> items;
  ShellExecuteRecord not_found_fallback;
  bool operator==(const RevealGroup&) const = default;
};

/// Prepares every path in order (shorten, make absolute, must exist; the first failure is the call's text),
/// then groups them by folder in order of first appearance. An empty list gives no group.
[[nodiscard]] std::expected<std::vector<RevealGroup>, std::string> plan_reveal(std::span<const std::string> paths,
                                                                               const FileQueries& queries);

/// One group's calls: the folder's list (slot 0), each item's (slots 1…n), SHOpenFolderAndSelectItems, ILFree
/// of every slot.
[[nodiscard]] std::vector<Step> reveal_group_steps(const RevealGroup& group);

/// Carries out an open plan: a folder display that fails (a null list, or a result other than 0) falls back to
/// the plan's record. A failed ShellExecuteExW gives os_error_text.
[[nodiscard]] std::expected<void, std::string> run_open(const OpenPlan& plan, const Shell& shell);

/// Carries out a reveal: CoInitialize once, then each group's steps. A null list ends the call with
/// "Failed to convert path '…' to ITEMIDLIST"; file-not-found runs the group's fallback (its failure ends the
/// call with hresult_error_text); other failures move on to the next group. Every list is freed on every path.
[[nodiscard]] std::expected<void, std::string> run_reveal(std::span<const RevealGroup> groups, const Shell& shell);

}  // namespace windows

namespace freedesktop {

/// A NUL would be cut off by every C string the desktop takes, so such a text is refused whole.
inline constexpr std::string_view nul_text = "strings passed to the desktop cannot contain NULs";

/// The file URI the default handler of a path is asked with.
using velix::file_uri;

/// `path` made absolute against `current_folder` (absolute) and lexically normalised: no empty or "."
/// component, ".." removes the component before it (at the root it stays at the root). Fails with
/// empty_path_text for an empty path.
[[nodiscard]] std::expected<std::string, std::string> absolute_path(std::string_view path,
                                                                    std::string_view current_folder);

/// Run `program` with `arguments` as its argument vector (searched on PATH, no shell).
struct RunProgram {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const RunProgram&) const = default;
};
/// Open `uri` with its default handler; for a folder, show `folder` in a file-manager window first and use the
/// default handler only when that fails.
struct OpenDefault {
  std::string uri;
  std::optional<std::string> folder;
  bool operator==(const OpenDefault&) const = default;
};
/// The open step on a freedesktop session.
using OpenPlan = std::variant<RunProgram, OpenDefault>;

/// What the open step is given: an address ("open_url") or a file path ("open_path").
enum class TargetKind : std::uint8_t { address, path };

/// Plans opening a target: a program other than "inAppBrowser" gets the target as its one argument; otherwise
/// an address goes to its default handler as is, a path as its file URI (made absolute against
/// `current_folder`), a folder to the file manager first (by its absolute path).
[[nodiscard]] std::expected<OpenPlan, std::string> plan_open(TargetKind kind, std::string_view target,
                                                             std::optional<std::string_view> with,
                                                             std::string_view current_folder,
                                                             const std::function<bool(const std::string&)>& is_folder);

/// One file-manager window: the folder (also what opens with its default handler when no file manager
/// answers) and its items, as absolute paths.
using RevealGroup = platform::FolderItems;

/// Prepares every path in order (absolute, normalised, must exist; a NUL means it cannot), then groups them by
/// folder in order of first appearance. "/" fails with "Path doesn't have a parent: /".
[[nodiscard]] std::expected<std::vector<RevealGroup>, std::string> plan_reveal(
    std::span<const std::string> paths, std::string_view current_folder,
    const std::function<bool(const std::string&)>& exists);

}  // namespace freedesktop
}  // namespace velix::opener
