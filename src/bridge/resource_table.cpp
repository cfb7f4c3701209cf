// Per-window resource tables.
#include "bridge/resource_table.hpp"

#include <vector>

namespace velix {

// Looks up, marks and removes the objects that windows hold by number. Public methods take the
// mutex once and the private lookup takes none, so its caller must hold the lock for as long as it
// uses the returned pointer. Removal moves objects out of the table first, so that their
// destructors run unlocked and may call back into the tables without a deadlock.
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
  std::shared_ptr<void> released;  // destroyed after the lock is let go
  // Declared after released on purpose: locals are destroyed in reverse order, so the mutex is
  // unlocked before the object can go.
  std::lock_guard lock(mutex_);
  auto table = tables_.find(window);
  if (table == tables_.end()) return false;
  auto entry = table->second.find(rid);
  if (entry == table->second.end()) return false;
  released = std::move(entry->second.object);
  table->second.erase(entry);
  return true;
}

void ResourceTables::drop_window(std::string_view window) {
  // Lives outside the locked block, so the whole table is destroyed after the unlock.
  std::map<std::uint32_t, Entry> released;
  {
    std::lock_guard lock(mutex_);
    auto table = tables_.find(window);
    if (table == tables_.end()) return;
    released = std::move(table->second);
    tables_.erase(table);
  }
}

// The mark matters only to drop_document; close and drop_window remove kept entries too. An
// unknown window or id is ignored.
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
  for (auto entry = table->second.begin(); entry != table->second.end();) {
    if (entry->second.kept) {
      ++entry;
      continue;
    }
    released.push_back(std::move(entry->second.object));
    // erase returns the next entry, which is why the loop header has no increment.
    entry = table->second.erase(entry);
  }
}

std::size_t ResourceTables::size(std::string_view window) const {
  std::lock_guard lock(mutex_);
  const auto table = tables_.find(window);
  return table == tables_.end() ? 0 : table->second.size();
}

std::string invalid_resource_text(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace velix
