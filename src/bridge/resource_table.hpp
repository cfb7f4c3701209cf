// Host-side objects a page holds by number (`rid`): images, menus and menu items, one table per window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace velix {

/// Resource tables of every window, keyed by window label, behind one lock per access. Entries are typed:
/// `get<Image>(window, rid)` finds only an Image. Ids count up from 1 across the process and are never reused,
/// so a closed id stays invalid.
class ResourceTables {
 public:
  /// Stores `object` as a resource of `window` and returns its id.
  template <class T>
  [[nodiscard]] std::uint32_t add(std::string_view window, std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_rid_++;
    tables_[std::string(window)].insert_or_assign(rid, Entry{std::type_index(typeid(T)), std::move(object)});
    return rid;
  }

  /// The resource `rid` of `window` when it is a T; nullptr when there is none or it has another type.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get(std::string_view window, std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = find(window, rid);
    if (entry == nullptr || entry->type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(entry->object);
  }

  /// True when `window` has a resource `rid` of any type.
  [[nodiscard]] bool contains(std::string_view window, std::uint32_t rid) const;
  /// Removes the resource `rid` of `window`; false when there was none. The object goes when its last holder
  /// lets go of it.
  bool close(std::string_view window, std::uint32_t rid);
  /// Removes every resource of `window` (it was destroyed).
  void drop_window(std::string_view window);
  /// Marks the resource `rid` of `window` as one that outlives its document (a menu a window shows), or not.
  void keep(std::string_view window, std::uint32_t rid, bool kept);
  /// Removes every resource of `window` but the kept ones: the document that made them was replaced.
  void drop_document(std::string_view window);
  /// Keeps `object` alive for `window` in its `slot` until another object takes that slot or the window goes
  /// (`drop_window`): what a window shows for itself, whether or not the page still holds it by id.
  void hold(std::string_view window, std::string_view slot, std::shared_ptr<void> object);
  /// The number of resources of `window`.
  [[nodiscard]] std::size_t size(std::string_view window) const;

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
    bool kept = false;
  };
  [[nodiscard]] const Entry* find(std::string_view window, std::uint32_t rid) const;

  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::string, std::map<std::uint32_t, Entry>, std::less<>> tables_;
  std::map<std::string, std::map<std::string, std::shared_ptr<void>, std::less<>>, std::less<>> held_;
};

/// The rejection text for a resource id that names nothing of the calling window.
[[nodiscard]] std::string invalid_resource_text(std::uint32_t rid);

}  // namespace velix
