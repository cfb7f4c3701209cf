// Parked channel data: large message-channel answers waiting for the page that asked to fetch them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/payload.hpp"

namespace velix {

/// Answers parked under a data id until fetched once, each owned by the web view and document it was made for:
/// only that document can fetch it, and it goes when the document is replaced or the web view goes. Thread-safe,
/// behind its own lock.
class ParkedAnswers {
 public:
  /// Parks `data` for the document `document_id` of web view `webview` and returns its new id.
  [[nodiscard]] std::uint32_t park(std::string_view webview, std::uint64_t document_id, Payload data);
  /// Takes the data parked under `id` for that web view and document, removing it; nullopt when there is none.
  [[nodiscard]] std::optional<Payload> take(std::string_view webview, std::uint64_t document_id, std::uint32_t id);
  /// Drops everything parked for `webview` (its document was replaced, or it was destroyed).
  void drop_webview(std::string_view webview);
  [[nodiscard]] std::size_t size() const;

 private:
  struct Parked {
    std::string webview;
    std::uint64_t document_id = 0;
    Payload data;
  };
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, Parked> parked_;
};

}  // namespace velix
