// Per-window resource tables.
#include "bridge/resource_table.hpp"

#include <vector>

namespace velix {

// Takes no lock itself: the caller must already hold mutex_, which is not recursive, and may use
// the returned pointer only while holding it, since another thread could erase the entry
// afterwards.
const ResourceTables::Entry* ResourceTables::find(std::string_view window, std::uint32_t rid) const {
  const auto table = tables_.find(window);
  if (table == tables_.end()) return nullptr;
  const auto entry = table->second.find(rid);
  return entry == table->second.end() ? nullptr : &entry->second;
}

bool ResourceTables::contains(std::string_view window, std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  return find(window, rid) != nullptr;
}

bool ResourceTables::close(std::string_view window, std::uint32_t rid) {
  // Locals are destroyed in reverse order, so this must stay declared above the lock.
  std::shared_ptr<void> released;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  auto table = tables_.find(window);
  if (table == tables_.end()) return false;
  auto entry = table->second.find(rid);
  if (entry == table->second.end()) return false;
  // Moving the pointer out first leaves erase nothing to destroy under the lock.
  released = std::move(entry->second.object);
  table->second.erase(entry);
  return true;
}

void ResourceTables::drop_window(std::string_view window) {
  // Destroyed after the lock is let go: a released object may call back in.
  std::map<std::uint32_t, Entry> released;
  std::map<std::string, std::shared_ptr<void>, std::less<>> released_held;
  std::lock_guard lock(mutex_);
  if (auto table = tables_.find(window); table != tables_.end()) {
    released = std::move(table->second);
    tables_.erase(table);
  }
  if (auto held = held_.find(window); held != held_.end()) {
    released_held = std::move(held->second);
    held_.erase(held);
  }
}

// Slots live apart from the id tables, so close and drop_document leave them alone. A null object
// empties the slot but keeps its key.
void ResourceTables::hold(std::string_view window, std::string_view slot, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  auto held = held_.find(window);
  if (held == held_.end()) held = held_.emplace(std::string(window), decltype(held_)::mapped_type{}).first;
  auto entry = held->second.find(slot);
  // A new slot starts as null, so the swap below serves both first use and replacement.
  if (entry == held->second.end()) entry = held->second.emplace(std::string(slot), nullptr).first;
  std::swap(entry->second, object);  // the previous one goes after the lock is let go
}

// An unknown window or id is ignored. Only drop_document reads the flag; close and drop_window
// remove kept entries too.
void ResourceTables::keep(std::string_view window, std::uint32_t rid, bool kept) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(window);
  if (table == tables_.end()) return;
  auto entry = table->second.find(rid);
  if (entry != table->second.end()) entry->second.kept = kept;
}

void ResourceTables::drop_document(std::string_view window) {
  std::vector<std::shared_ptr<void>> released;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  auto table = tables_.find(window);
  if (table == tables_.end()) return;
  // With ids 4, 5 and 6 and only 5 kept, 4 and 6 move to released and 5 keeps its id. erase
  // returns the next entry, so the loop advances by hand only past kept ones.
  for (auto entry = table->second.begin(); entry != table->second.end();) {
    if (entry->second.kept) {
      ++entry;
      continue;
    }
    released.push_back(std::move(entry->second.object));
    entry = table->second.erase(entry);
  }
}

// Counts kept entries but not objects in hold's slots; an unknown window gives 0.
std::size_t ResourceTables::size(std::string_view window) const {
  std::lock_guard lock(mutex_);
  const auto table = tables_.find(window);
  return table == tables_.end() ? 0 : table->second.size();
}

std::string invalid_resource_text(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace velix
