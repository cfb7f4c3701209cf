// Parked channel data: large message-channel answers waiting for the page to fetch them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "support/payload.hpp"

namespace velix::detail {

/// Answers parked under a data id until fetched once. Thread-safe, behind its own lock.
class ChannelStore {
 public:
  /// Parks `data` and returns its new id.
  [[nodiscard]] std::uint32_t park(Payload data);
  /// Takes the data parked under `id`, removing it; nullopt when there is none.
  [[nodiscard]] std::optional<Payload> take(std::uint32_t id);
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, Payload> parked_;
};

}  // namespace velix::detail
