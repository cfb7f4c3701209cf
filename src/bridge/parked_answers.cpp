// Parked channel data behind its own lock.
#include "bridge/parked_answers.hpp"

#include <iterator>

namespace velix {

// Keeps payloads in a map under counting ids until their owner fetches them. Parking records the
// web view label and document id, taking hands the payload out once if both match, and dropping a
// web view clears what nobody fetched. One mutex guards both the map and the counter.
std::uint32_t ParkedAnswers::park(std::string_view webview, std::uint64_t document_id, Payload data) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  parked_.insert_or_assign(id, Parked{std::string(webview), document_id, std::move(data)});
  return id;
}

std::optional<Payload> ParkedAnswers::take(std::string_view webview, std::uint64_t document_id, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = parked_.find(id);
  // A caller that is not the owner gets the same nullopt as for an unknown id, and the entry stays
  // for its owner.
  if (found == parked_.end() || found->second.webview != webview || found->second.document_id != document_id) {
    return std::nullopt;
  }
  Payload data = std::move(found->second.data);
  parked_.erase(found);
  return data;
}

void ParkedAnswers::drop_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(parked_, [webview](const auto& entry) { return entry.second.webview == webview; });
}

std::size_t ParkedAnswers::size() const {
  std::lock_guard lock(mutex_);
  return parked_.size();
}

}  // namespace velix
