// Parked channel data behind its own lock.
#include "bridge/channel_store.hpp"

namespace velix::detail {

std::uint32_t ChannelStore::park(Payload data) {
  std::lock_guard lock(mutex_);
  // Ids count up from 0 and wrap after 4294967295; an entry still parked under a reused id is then
  // replaced.
  const std::uint32_t id = next_id_++;
  parked_.insert_or_assign(id, std::move(data));
  return id;
}

std::optional<Payload> ChannelStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = parked_.find(id);
  if (found == parked_.end()) return std::nullopt;
  Payload data = std::move(found->second);
  // Finding and erasing share one lock, so two takes cannot both get the data.
  parked_.erase(found);
  return data;
}

std::size_t ChannelStore::size() const {
  std::lock_guard lock(mutex_);
  return parked_.size();
}

}  // namespace velix::detail
