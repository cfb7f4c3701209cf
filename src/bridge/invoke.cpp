// Call record helpers, the UI-thread runner and the Responder's exactly-once answer.
#include "bridge/invoke.hpp"

#include <algorithm>

namespace velix {
namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

const std::string* Invoke::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (equals_ascii_nocase(header.name, name)) return &header.value;
  }
  return nullptr;
}

std::string_view service_name_of(std::string_view identifier) {
  constexpr std::string_view prefix = "plugin:";
  if (identifier.starts_with(prefix)) identifier.remove_prefix(prefix.size());
  return identifier.substr(0, identifier.find('|'));
}

std::string_view command_name_of(std::string_view identifier) {
  const auto first = identifier.find('|');
  if (first == std::string_view::npos) return {};
  const auto rest = identifier.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

void UiThread::run(std::function<void()> task) const {
  if (is_current()) {
    task();
  } else {
    platform_->post(std::move(task));
  }
}

Responder::Responder(std::string identifier, Sink sink, UiThread ui)
    : identifier_(std::move(identifier)), sink_(std::move(sink)), ui_(ui) {}

Responder::Responder(Responder&& other) noexcept
    : identifier_(std::move(other.identifier_)), sink_(std::exchange(other.sink_, nullptr)), ui_(other.ui_) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call this one held must not be left hanging.
    if (sink_) respond(std::unexpected(Json("Command " + identifier_ + " ended without an answer")));
    identifier_ = std::move(other.identifier_);
    sink_ = std::exchange(other.sink_, nullptr);
    ui_ = other.ui_;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) respond(std::unexpected(Json("Command " + identifier_ + " ended without an answer")));
}

void Responder::respond(InvokeResult result) {
  if (!sink_) return;
  Sink sink = std::exchange(sink_, nullptr);
  if (!ui_ || ui_->is_current()) {
    sink(std::move(result));
    return;
  }
  // std::function needs a copyable callable; the answer travels in a shared box.
  auto box = std::make_shared<InvokeResult>(std::move(result));
  ui_->platform().post([sink = std::move(sink), box] { sink(std::move(*box)); });
}

}  // namespace velix
