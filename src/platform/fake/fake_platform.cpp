// The fake platform's queue and window bookkeeping.
#include "platform/fake/fake_platform.hpp"

#include <algorithm>

namespace velix::platform::fake {

// Only queues: the task runs later on whichever thread calls run_posted(). The lock is the one
// run_posted() and posted_count() take, and it is free while a task runs, so a task may post
// again.
void FakePlatform::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::expected<void, std::string> FakePlatform::create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                             Core&) {
  // One-shot: moving the text out leaves the optional engaged, so without the reset every later
  // call would fail too.
  if (fail_next_create) {
    std::string text = std::move(*fail_next_create);
    fail_next_create.reset();
    return std::unexpected(std::move(text));
  }
  Entry entry;
  // The window comes first because the web view keeps its address. Both live behind unique_ptr, so
  // that address and the pointers handed out by the lookups hold when entries_ grows. A repeated
  // label is accepted, and lookups then return the earlier entry.
  entry.window = std::make_unique<FakeWindow>(window);
  entry.webview = std::make_unique<FakeWebView>(webview, *entry.window);
  entries_.push_back(std::move(entry));
  return {};
}

WebView* FakePlatform::find_webview(std::string_view label) { return webview(label); }
Window* FakePlatform::find_window(std::string_view label) { return window(label); }

FakeWebView* FakePlatform::webview(std::string_view label) {
  for (auto& entry : entries_) {
    if (entry.webview->label() == label) return entry.webview.get();
  }
  return nullptr;
}

FakeWindow* FakePlatform::window(std::string_view label) {
  for (auto& entry : entries_) {
    if (entry.window->label() == label) return entry.window.get();
  }
  return nullptr;
}

// nullopt takes the window's bar away, while an empty list still stores a bar, one without
// entries. The counter goes up either way, even when there was no bar to remove.
void FakePlatform::set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                                MenuActivation on_activate) {
  ++menu_bar_sets;
  if (menus)
    menu_bars.insert_or_assign(std::string(window), ShownMenu{std::move(*menus), std::move(on_activate)});
  else if (auto it = menu_bars.find(window); it != menu_bars.end())
    menu_bars.erase(it);
}

namespace {

// Walks the whole tree without stopping at a match, so each entry sharing the id gets the state,
// unlike find_in(), which returns the first.
void update_entries(std::vector<MenuEntry>& entries, std::uint32_t id, const MenuItemState& state) {
  for (auto& entry : entries) {
    if (entry.id == id) entry.state = state;
    update_entries(entry.children, id, state);
  }
}

// The pointer leads into the vector itself: it is good for changing the entry in place, and only
// until that vector or one above it is changed.
MenuEntry* find_in(std::vector<MenuEntry>& entries, std::uint32_t id) {
  for (auto& entry : entries) {
    if (entry.id == id) return &entry;
    if (MenuEntry* found = find_in(entry.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

void FakePlatform::update_menu_item(std::uint32_t id, const MenuItemState& state) {
  for (auto& [window, bar] : menu_bars) update_entries(bar.entries, id, state);
  for (auto& popup : popups) update_entries(popup.menu.entries, id, state);
}

namespace {

// A matching submenu is not searched further, so new children that contain the same id are not
// replaced in turn.
bool replace_in(std::vector<MenuEntry>& entries, std::uint32_t id, const std::vector<MenuEntry>& children) {
  bool found = false;
  for (auto& entry : entries) {
    if (entry.id == id && entry.kind == MenuEntryKind::submenu) {
      entry.children = children;
      found = true;
    } else {
      // The call stands left of `||` so that it runs even after a match. With two sibling submenus
      // of id 7, both get the children; the other way round, the second would be skipped.
      found = replace_in(entry.children, id, children) || found;
    }
  }
  return found;
}

}  // namespace

bool FakePlatform::replace_menu_children(std::string_view window, std::uint32_t id,
                                         const std::vector<MenuEntry>& children) {
  auto bar = menu_bars.find(window);
  // Only a replacement that took place is logged; an unknown window or an id that is no submenu
  // returns false and leaves the log alone.
  if (bar == menu_bars.end() || !replace_in(bar->second.entries, id, children)) return false;
  replaced_children.push_back(id);
  return true;
}

void FakePlatform::popup_menu(std::string_view window, std::vector<MenuEntry> entries,
                              std::optional<LogicalPosition> at, MenuActivation on_activate) {
  popups.push_back(Popup{std::string(window), at, ShownMenu{std::move(entries), std::move(on_activate)}});
}

MenuEntry* FakePlatform::find_entry(ShownMenu& menu, std::uint32_t id) { return find_in(menu.entries, id); }

bool FakePlatform::pick(ShownMenu& menu, std::uint32_t id) {
  MenuEntry* entry = find_entry(menu, id);
  if (entry == nullptr || !entry->state.enabled) return false;
  if (entry->kind == MenuEntryKind::predefined) {
    performed.push_back(entry->action);
    return true;
  }
  if (entry->kind == MenuEntryKind::check) {
    // The flip goes through update_menu_item() so that every bar and popup showing this id agrees.
    // `menu` must therefore be one held in menu_bars or popups for its own entry to change. It
    // happens before on_activate, which thus finds the new state.
    MenuItemState flipped = entry->state;
    flipped.checked = !flipped.checked;
    update_menu_item(id, flipped);
  }
  if (menu.on_activate) menu.on_activate(id);
  return true;
}

// Matches the window's label, not the web view's. Pointers obtained earlier for the pair dangle
// afterwards.
void FakePlatform::remove_window(std::string_view label) {
  std::erase_if(entries_, [label](const Entry& entry) { return entry.window->label() == label; });
}

std::vector<std::string> FakePlatform::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& entry : entries_) labels.push_back(entry.window->label());
  return labels;
}

std::vector<std::pair<std::string, std::string>> FakePlatform::webview_labels() const {
  std::vector<std::pair<std::string, std::string>> labels;
  for (const auto& entry : entries_) labels.emplace_back(entry.webview->label(), entry.window->label());
  return labels;
}

std::optional<MonitorInfo> FakePlatform::primary_monitor() const {
  if (monitor_list.empty()) return std::nullopt;
  return monitor_list.front();
}

std::optional<MonitorInfo> FakePlatform::monitor_from_point(double x, double y) const {
  for (const auto& monitor : monitor_list) {
    // Left and top edges belong to a monitor, right and bottom do not, so neighbours never share a
    // point: with one 1920 wide at x = 0 and the next at x = 1920, x = 1920 is on the second.
    // Where monitors overlap, the first listed wins.
    if (x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + double(monitor.size.width) &&
        y < monitor.position.y + double(monitor.size.height)) {
      return monitor;
    }
  }
  return std::nullopt;
}

// Answers from `env`, not the process environment. A variable set to empty text yields that text,
// not nullopt.
std::optional<std::string> FakeDesktop::environment(std::string_view name) const {
  const auto found = env.find(name);
  if (found == env.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> FakeDesktop::read_text_file(const std::filesystem::path& path) const {
  // Paths are compared as text, without normalising: "/a/../b" does not find "/b".
  const auto found = files.find(path.string());
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// A listed file does not make its parent folders exist; they need their own place in `folders`.
bool FakeDesktop::path_exists(const std::filesystem::path& path) const {
  return files.contains(path.string()) || folders.contains(path.string());
}

bool FakeDesktop::is_folder(const std::filesystem::path& path) const { return folders.contains(path.string()); }

std::expected<void, std::string> FakeDesktop::record(std::string kind, std::vector<std::string> texts) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> failure = open_failure;
  // A failure set for this kind overrides open_failure. The lookup must precede the push, which
  // moves `kind` away. Failure texts are copied, so they repeat until the test clears them.
  if (const auto found = failures.find(kind); found != failures.end()) failure = found->second;
  requests_.push_back({std::move(kind), std::move(texts)});
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

std::expected<void, std::string> FakeDesktop::open_uri(const std::string& uri) { return record("open_uri", {uri}); }

std::expected<void, std::string> FakeDesktop::launch(const std::string& program,
                                                     const std::vector<std::string>& arguments) {
  // The program is the first text, its arguments follow in order.
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  return record("launch", std::move(texts));
}

std::expected<void, std::string> FakeDesktop::show_folder(const std::string& folder) {
  return record("show_folder", {folder});
}

std::expected<void, std::string> FakeDesktop::show_items(const FolderItems& items) {
  std::vector<std::string> texts{items.folder};
  texts.insert(texts.end(), items.items.begin(), items.items.end());
  return record("show_items", std::move(texts));
}

std::expected<bool, std::string> FakeDesktop::notification_body_markup() {
  // Waits before locking: holding the mutex here would block every other recording call until the
  // server is ready. valid() is checked because waiting on an empty future is undefined.
  if (notification_server_ready.valid()) notification_server_ready.wait();
  std::lock_guard lock(mutex_);
  return body_markup;
}

std::expected<void, std::string> FakeDesktop::show_notification(const Notification& notification) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(notification);
  // Only `failures` counts here; open_failure does not touch notifications.
  if (const auto found = failures.find("show_notification"); found != failures.end()) {
    return std::unexpected(found->second);
  }
  return {};
}

// Returns a copy made under the lock, so a test can read it while pool threads still record.
std::vector<FakeDesktop::Request> FakeDesktop::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Notification> FakeDesktop::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

// Does not wait for further posts: it ends once the queue is empty. exit_status is read last, so a
// task can still set it.
int FakePlatform::run() {
  run_posted();
  return exit_status;
}

std::size_t FakePlatform::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only taking the task out. Calling it under the lock would deadlock as soon
      // as it posts. If A posts B, both run and the result is 2; a task that keeps reposting
      // itself never lets the loop end.
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

// A task already running is not counted, as it left the queue first.
std::size_t FakePlatform::posted_count() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace velix::platform::fake
