// The open step, folder display and reveal worked out as Windows shell calls and as desktop-services requests.
#include "services/opener_plans.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "support/ascii.hpp"
#include "support/utf8.hpp"
#include "url/percent_encoding.hpp"

namespace velix::opener {
namespace {

// Works out opens and reveals as plain data, and carries out the Windows ones. The Windows
// plan_open and plan_reveal turn text into records and folder groups, and put their file-system
// questions to callbacks passed in; run_open and run_reveal then expand those into step lists that
// run_steps performs through Shell. Steps name item lists by slot number, so a slot's CreateIdList
// has to come before the steps that use it. The freedesktop half ends at the plan and normalises
// paths by their text alone. Both reveals prepare the whole input before grouping it, so one bad
// path gives an error and no partial plan.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

/// Gathers items under their folder, groups in order of first appearance.
template <class Text, class Group>
class Grouper {
 public:
  // The index holds positions, not pointers, because push_back may move the groups. For the same
  // reason the returned reference holds only until the next call. `make` runs only for a folder
  // not seen before: folders A, B, A give positions 0, 1, 0.
  Group& group_for(const Text& folder, auto make) {
    auto [it, added] = index_.try_emplace(folder, groups_.size());
    if (added) groups_.push_back(make());
    return groups_[it->second];
  }
  // Ends the grouper's use: the index still holds positions into the vector that was moved out.
  std::vector<Group> take() { return std::move(groups_); }

 private:
  std::unordered_map<Text, std::size_t> index_;
  std::vector<Group> groups_;
};

}  // namespace

namespace windows {
namespace {

constexpr std::u16string_view verbatim_prefix = u"\\\\?\\";
constexpr std::u16string_view device_prefix = u"\\\\.\\";
constexpr std::size_t max_path = 260;

// The is_ascii test has to come before the cast, which keeps only the low byte: U+0141 would
// otherwise pass as 0x41, "A".
bool ascii_letter(char16_t c) { return ascii::is_ascii(c) && ascii::is_alpha(static_cast<char>(c)); }
char16_t ascii_upper(char16_t c) {
  return ascii::is_ascii(c) ? static_cast<char16_t>(ascii::to_upper(static_cast<char>(c))) : c;
}

// Only ASCII letters are folded; other units must be identical.
bool iequals(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return ascii_upper(x) == ascii_upper(y); });
}

bool starts_with_ci(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool has_nul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

/// Win32 resolves these names to devices in any folder, with or without an extension.
bool is_device_name(std::u16string_view component) {
  // Cuts at the first dot, so "nul.tar.gz" is tested as "nul". Blanks before the dot are dropped
  // next, so "CON .txt" is tested as "CON". Without a dot the whole component is the base.
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> fixed = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  if (std::any_of(fixed.begin(), fixed.end(), [&](std::u16string_view name) { return iequals(base, name); })) {
    return true;
  }
  // Exactly one unit may follow COM or LPT: "COM1" is a device, while "COM" and "COM10" are
  // ordinary names.
  if (base.size() != 4 || !(iequals(base.substr(0, 3), u"COM") || iequals(base.substr(0, 3), u"LPT"))) return false;
  const char16_t digit = base[3];
  return (digit >= u'0' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

/// A component that Win32 path parsing leaves exactly as a verbatim path names it.
bool plain_component(std::u16string_view component) {
  // An empty component comes from a doubled separator, which Win32 parsing would collapse.
  if (component.empty() || component == u"." || component == u"..") return false;
  // Win32 parsing strips these endings, so without the prefix "a." would name the file "a".
  if (component.back() == u'.' || component.back() == u' ') return false;
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it. A "/" is part of a name in a verbatim path but a separator in any other.
  if (component.find_first_of(std::u16string_view(u"/:\0", 3)) != std::u16string_view::npos) return false;
  return !is_device_name(component);
}

/// Every component of `tail` ("\a\b", "\a\" or "") is plain.
bool plain_tail(std::u16string_view tail) {
  if (tail.empty()) return true;
  if (tail.front() != u'\\') return false;
  tail.remove_prefix(1);
  if (tail.empty()) return true;  // only the separator after the root
  // Only one final separator is forgiven. For "\a\\" the text left is "a\", whose last component
  // is empty and is refused below.
  if (tail.back() == u'\\') tail.remove_suffix(1);
  while (true) {
    const std::size_t next = tail.find(u'\\');
    if (!plain_component(tail.substr(0, next))) return false;
    if (next == std::u16string_view::npos) return true;
    tail.remove_prefix(next + 1);
  }
}

/// Length of the part of `path` that no parent can drop: prefix and root separator.
std::size_t root_length(std::u16string_view path, bool verbatim) {
  // In a verbatim path "/" does not separate, so a name there may contain one.
  const auto is_sep = [verbatim](char16_t c) { return c == u'\\' || (!verbatim && c == u'/'); };
  // Skips one component from `from` and the separator after it.
  const auto skip_component = [&](std::size_t from) {
    while (from < path.size() && !is_sep(path[from])) ++from;
    // Without a closing separator the root runs to the end of the path, so parent_of finds nothing
    // after it: "\\server\share" is all root, 14 units.
    return from < path.size() ? from + 1 : from;
  };
  if (verbatim) {
    const std::u16string_view rest = path.substr(verbatim_prefix.size());
    // The 4 skips "UNC\", then server and share are skipped as part of the root. In
    // "\\?\UNC\srv\data\x" the root is "\\?\UNC\srv\data\", 17 units.
    if (starts_with_ci(rest, u"UNC\\")) return skip_component(skip_component(verbatim_prefix.size() + 4));
    if (rest.size() >= 2 && ascii_letter(rest[0]) && rest[1] == u':') {
      // Counts the root separator if there is one: "\\?\C:\a" gives 4 + 3 = 7.
      return verbatim_prefix.size() + ((rest.size() >= 3 && rest[2] == u'\\') ? 3 : 2);
    }
    return skip_component(verbatim_prefix.size());  // \\?\Volume{…}\ and the like
  }
  // Must precede the test for two separators, which would take the "." for a server name and the
  // device for a share.
  if (path.starts_with(device_prefix)) return skip_component(device_prefix.size());
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) return skip_component(skip_component(2));
  if (path.size() >= 2 && ascii_letter(path[0]) && path[1] == u':') {
    // "C:\a" has the root "C:\"; the drive-relative "C:a" has only "C:", which is then its parent.
    return (path.size() >= 3 && is_sep(path[2])) ? 3 : 2;
  }
  return (!path.empty() && is_sep(path[0])) ? 1 : 0;
}

}  // namespace

std::int32_t hresult_from_win32(std::uint32_t code) {
  // Zero and codes with the top bit set pass through, so a value that already is a failing HRESULT
  // is not wrapped a second time.
  if (static_cast<std::int32_t>(code) <= 0) return static_cast<std::int32_t>(code);
  // Keeps the low 16 bits and adds the Win32 facility and the failure bit: code 2 becomes
  // 0x80070002, the value of file_not_found_hresult.
  return static_cast<std::int32_t>((code & 0xFFFFU) | (7U << 16) | 0x80000000U);
}

std::string hresult_error_text(const OsError& error) {
  // The text needs 11 characters: "0x", eight digits and the closing NUL.
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08X", static_cast<std::uint32_t>(hresult_from_win32(error.code)));
  return std::string(trim_end(error.message)) + " (" + code.data() + ")";
}

ShellExecuteRecord program_record(WideText program, WideText target) {
  ShellExecuteRecord record;
  record.file = std::move(program);
  record.parameters = std::move(target);
  return record;
}

ShellExecuteRecord default_record(WideText target, bool explore) {
  ShellExecuteRecord record;
  if (explore) record.verb = u"explore";
  record.file = std::move(target);
  return record;
}

std::vector<Step> folder_display_steps(const WideText& folder) {
  // Slot 0 serves as both the folder and its one item, so a single list is created and freed.
  return {CoInitialize{}, CreateIdList{folder, 0}, OpenFolderAndSelect{0, {0}}, FreeIdList{0}};
}

std::expected<OpenPlan, std::string> plan_open(std::string_view target, std::optional<std::string_view> with,
                                               const std::function<bool(const WideText&)>& is_folder) {
  WideText wide_target = to_utf16(target);
  // Both texts are checked before a record is built or is_folder is asked.
  if (has_nul(wide_target)) return std::unexpected(std::string(nul_text));
  // The name in_app_browser takes the same way as no program at all. With a real program the
  // target is passed on without asking whether it is a folder.
  if (with && *with != in_app_browser) {
    WideText program = to_utf16(*with);
    if (has_nul(program)) return std::unexpected(std::string(nul_text));
    return OpenPlan{std::nullopt, program_record(std::move(program), std::move(wide_target))};
  }
  if (is_folder(wide_target)) {
    // Only the folder display gets the shortened form; the fallback record keeps the target as
    // given. The text shown is a separate copy, made before wide_target is moved from.
    WideText shown = shorten_verbatim(wide_target).value_or(wide_target);
    return OpenPlan{std::move(shown), default_record(std::move(wide_target), true)};
  }
  return OpenPlan{std::nullopt, default_record(std::move(wide_target), false)};
}

// Splits the path into a root, which goes straight into the result, and a tail that must pass
// plain_tail. A doubt at any point gives nullopt, and callers then keep the verbatim path.
std::optional<WideText> shorten_verbatim(std::u16string_view path) {
  if (!path.starts_with(verbatim_prefix)) return std::nullopt;
  const std::u16string_view rest = path.substr(verbatim_prefix.size());
  WideText shorter;
  std::u16string_view tail;
  // The separator after the colon is required, because a bare "C:" without the prefix means the
  // current folder of that drive.
  if (rest.size() >= 3 && ascii_letter(rest[0]) && rest[1] == u':' && rest[2] == u'\\') {
    shorter = rest.substr(0, 2);
    tail = rest.substr(2);
  } else if (starts_with_ci(rest, u"UNC\\")) {
    std::u16string_view share_path = rest.substr(4);
    const std::size_t server_end = share_path.find(u'\\');
    if (server_end == std::u16string_view::npos) return std::nullopt;
    const std::size_t share_end = share_path.find(u'\\', server_end + 1);
    const std::u16string_view server = share_path.substr(0, server_end);
    // With nothing after the share, share_end is npos and the count stays huge; substr then stops
    // at the end of the text.
    const std::u16string_view share = share_path.substr(server_end + 1, share_end - server_end - 1);
    if (!plain_component(server) || !plain_component(share)) return std::nullopt;
    shorter = u"\\\\";
    // Copies server, separator and share in one piece. For "srv\data\x", server_end is 3 and the
    // share has 4 units, so 3 + 1 + 4 = 8 units are taken and the tail is "\x".
    shorter.append(share_path.substr(0, server_end + 1 + share.size()));
    tail = share_end == std::u16string_view::npos ? std::u16string_view() : share_path.substr(share_end);
  } else {
    return std::nullopt;
  }
  // MAX_PATH counts the closing NUL, so the longest form accepted is 259 units.
  if (!plain_tail(tail) || shorter.size() + tail.size() >= max_path) return std::nullopt;
  shorter.append(tail);
  return shorter;
}

// Works on the text after the root, so no cut can reach into it. For "C:\a\b\" the root is 3 units
// and the rest shrinks from "a\b\" to "a\b" to "a", which gives "C:\a". For "C:\a" nothing is left
// of the rest, and the result is "C:\".
std::optional<WideText> parent_of(std::u16string_view path) {
  const bool verbatim = path.starts_with(verbatim_prefix);
  const auto is_sep = [verbatim](char16_t c) { return c == u'\\' || (!verbatim && c == u'/'); };
  const std::size_t root = root_length(path, verbatim);
  std::u16string_view rest = path.substr(root);
  while (!rest.empty() && is_sep(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t cut = rest.size();
  while (cut > 0 && !is_sep(rest[cut - 1])) --cut;
  if (cut == 0 && root == 0) return std::nullopt;  // a bare name: no folder to show
  while (cut > 0 && is_sep(rest[cut - 1])) --cut;
  // `rest` begins at `root`, so adding the two gives a length within `path`.
  return WideText(path.substr(0, root + cut));
}

std::expected<std::vector<RevealGroup>, std::string> plan_reveal(std::span<const std::string> paths,
                                                                 const FileQueries& queries) {
  std::vector<WideText> prepared;
  prepared.reserve(paths.size());
  for (const std::string& input : paths) {
    WideText path = to_utf16(input);
    // Comes before the prefix test below, so a shortened path is also sent through full_path. A
    // path holding a NUL is not shortened, and the check below still sees the NUL.
    if (auto shorter = shorten_verbatim(path)) path = std::move(*shorter);
    if (path.empty()) return std::unexpected(std::string(empty_path_text));
    // Every path below reaches a WinAPI call, which would read only up to the NUL.
    if (has_nul(path)) return std::unexpected(std::string(nul_text));
    // A path that still has the prefix is already absolute and is used exactly as written.
    if (!path.starts_with(verbatim_prefix)) {
      auto full = queries.full_path(path);
      if (!full) return std::unexpected(os_error_text(full.error()));
      path = std::move(*full);
    }
    if (!queries.exists(path)) return std::unexpected(std::string(missing_path_text));
    prepared.push_back(std::move(path));
  }
  Grouper<WideText, RevealGroup> groups;
  for (WideText& path : prepared) {
    auto folder = parent_of(path);
    if (!folder) return std::unexpected(std::string(no_parent_prefix) + from_utf16(path));
    // Folders are compared by exact text, so two spellings that differ in case get a window each.
    // The lambda runs only for a new folder, so is_folder is asked about the first item alone.
    RevealGroup& group = groups.group_for(*folder, [&] {
      return RevealGroup{*folder, {}, default_record(*folder, queries.is_folder(path))};
    });
    group.items.push_back(std::move(path));
  }
  return groups.take();
}

// Leaves out CoInitialize, which run_reveal calls once for all groups. Item i uses slot i + 1
// because slot 0 is the folder's.
std::vector<Step> reveal_group_steps(const RevealGroup& group) {
  std::vector<Step> steps;
  // One folder list, n item lists, one open call and n + 1 frees: two items make 2 * 2 + 3 = 7
  // steps.
  steps.reserve(2 * group.items.size() + 3);
  steps.emplace_back(CreateIdList{group.folder, 0});
  std::vector<std::size_t> items;
  items.reserve(group.items.size());
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    steps.emplace_back(CreateIdList{group.items[i], i + 1});
    items.push_back(i + 1);
  }
  steps.emplace_back(OpenFolderAndSelect{0, std::move(items)});
  for (std::size_t slot = 0; slot <= group.items.size(); ++slot) steps.emplace_back(FreeIdList{slot});
  return steps;
}

namespace {

/// What a step list came to: the path whose list could not be made, or the result of the folder call.
struct StepOutcome {
  // The step lists built here create their lists before the open call, so when this is set the
  // folder call did not run.
  std::optional<WideText> failed_path;
  // Empty when the run stopped early, which is different from a result of 0.
  std::optional<std::int32_t> open_result;
};

/// Runs steps in order; a null list stops the run. Lists still held at the end are freed, so none leaks
/// whichever way the run ends.
StepOutcome run_steps(std::span<const Step> steps, const Shell& shell) {
  std::vector<IdList> slots;
  // Grows the table on demand, with 0 meaning no list. Growth may move the table, so a returned
  // reference must not be kept across another call.
  auto slot = [&slots](std::size_t index) -> IdList& {
    if (index >= slots.size()) slots.resize(index + 1, 0);
    return slots[index];
  };
  StepOutcome outcome;
  for (const Step& step : steps) {
    if (std::holds_alternative<CoInitialize>(step)) {
      shell.co_initialize();
    } else if (const auto* create = std::get_if<CreateIdList>(&step)) {
      const IdList list = shell.create_id_list(create->path);
      if (list == 0) {
        outcome.failed_path = create->path;
        // Leaves the loop rather than the function, so the lists already made reach the cleanup
        // below.
        break;
      }
      slot(create->slot) = list;
    } else if (const auto* open = std::get_if<OpenFolderAndSelect>(&step)) {
      std::vector<IdList> items;
      items.reserve(open->items.size());
      for (std::size_t index : open->items) items.push_back(slot(index));
      outcome.open_result = shell.open_folder_and_select(slot(open->folder), items);
    } else if (const auto* release = std::get_if<FreeIdList>(&step)) {
      IdList& held = slot(release->slot);
      // Setting the slot to 0 as it is freed keeps the cleanup loop from freeing the list again.
      if (held != 0) shell.free_id_list(std::exchange(held, 0));
    }
  }
  for (IdList& held : slots) {
    if (held != 0) shell.free_id_list(std::exchange(held, 0));
  }
  return outcome;
}

}  // namespace

std::expected<void, std::string> run_open(const OpenPlan& plan, const Shell& shell) {
  if (plan.show_folder) {
    const StepOutcome shown = run_steps(folder_display_steps(*plan.show_folder), shell);
    // Only a result of exactly 0 ends here. An empty open_result does not equal 0, so it leads to
    // the record as well.
    if (!shown.failed_path && shown.open_result == 0) return {};
  }
  auto executed = shell.shell_execute(plan.execute);
  if (!executed) return std::unexpected(os_error_text(executed.error()));
  return {};
}

std::expected<void, std::string> run_reveal(std::span<const RevealGroup> groups, const Shell& shell) {
  // With nothing to reveal, the shell is not touched, not even to initialise COM.
  if (groups.empty()) return {};
  shell.co_initialize();
  for (const RevealGroup& group : groups) {
    const StepOutcome outcome = run_steps(reveal_group_steps(group), shell);
    // Stops the whole call, but windows opened for earlier groups stay open.
    if (outcome.failed_path) {
      return std::unexpected(platform::id_list_failure_text(from_utf16(*outcome.failed_path)));
    }
    // The fallback is kept for this one result, and if it succeeds the loop goes on with the next
    // group.
    if (outcome.open_result == file_not_found_hresult) {
      auto executed = shell.shell_execute(group.not_found_fallback);
      if (!executed) return std::unexpected(hresult_error_text(executed.error()));
    }
    // Other failures leave this folder unshown; the remaining groups still get their windows.
  }
  return {};
}

}  // namespace windows

namespace freedesktop {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Needs a normalised absolute path other than "/", as absolute_path returns and plan_reveal
// checks. "/a/b" gives "/a"; for "/a" the only slash is at 0 and the root itself is returned.
std::string_view parent_folder(std::string_view absolute) {
  const std::size_t last = absolute.rfind('/');
  return last == 0 ? std::string_view("/") : absolute.substr(0, last);
}

}  // namespace

std::expected<std::string, std::string> absolute_path(std::string_view path, std::string_view current_folder) {
  if (path.empty()) return std::unexpected(std::string(empty_path_text));
  // Views into the two arguments, joined only at the end. With the folder "/home/u", the path
  // "../x/./y" leaves home, x, y and returns "/home/x/y".
  std::vector<std::string_view> parts;
  // Lexical, like the kernel for paths without symbolic links; existence is checked on the result.
  const auto walk = [&parts](std::string_view text) {
    while (!text.empty()) {
      const std::size_t next = text.find('/');
      const std::string_view part = text.substr(0, next);
      if (part == "..") {
        // With nothing left to remove, ".." is ignored, which keeps the result at the root.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (next == std::string_view::npos) break;
      text.remove_prefix(next + 1);
    }
  };
  // An absolute path skips this, so current_folder has no part in its result.
  if (!path.starts_with('/')) walk(current_folder);
  walk(path);
  // The loop below would give an empty text for the root, so it is returned here.
  if (parts.empty()) return std::string("/");
  std::string out;
  for (std::string_view part : parts) out.append("/").append(part);
  return out;
}

std::expected<OpenPlan, std::string> plan_open(TargetKind kind, std::string_view target,
                                               std::optional<std::string_view> with, std::string_view current_folder,
                                               const std::function<bool(const std::string&)>& is_folder) {
  if (has_nul(target) || (with && has_nul(*with))) return std::unexpected(std::string(nul_text));
  if (with && *with != in_app_browser) return RunProgram{std::string(*with), {std::string(target)}};
  // An address is passed on unchanged: it is not made absolute, and is_folder is not asked about
  // it.
  if (kind == TargetKind::address) return OpenDefault{std::string(target), std::nullopt};
  auto path = absolute_path(target, current_folder);
  if (!path) return std::unexpected(std::move(path.error()));
  std::optional<std::string> folder;
  // The folder goes along as a plain path, while the URI is still built for the fallback.
  if (is_folder(*path)) folder = *path;
  return OpenDefault{file_uri(*path), std::move(folder)};
}

std::expected<std::vector<RevealGroup>, std::string> plan_reveal(
    std::span<const std::string> paths, std::string_view current_folder,
    const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> prepared;
  prepared.reserve(paths.size());
  for (const std::string& input : paths) {
    auto path = absolute_path(input, current_folder);
    if (!path) return std::unexpected(std::move(path.error()));
    // A POSIX path cannot hold a NUL; asking the file system would check only the text before it.
    if (has_nul(*path) || !exists(*path)) return std::unexpected(std::string(missing_path_text));
    prepared.push_back(std::move(*path));
  }
  Grouper<std::string, RevealGroup> groups;
  for (std::string& path : prepared) {
    // Must come before parent_folder, which would name "/" as its own parent.
    if (path == "/") return std::unexpected(std::string(no_parent_prefix) + "/");
    // Made into a string of its own because the view points into `path`, which is moved into the
    // group below.
    const std::string folder(parent_folder(path));
    RevealGroup& group = groups.group_for(folder, [&] { return RevealGroup{folder, {}}; });
    group.items.push_back(std::move(path));
  }
  return groups.take();
}

}  // namespace freedesktop
}  // namespace velix::opener
