// Call record helpers, the UI-thread runner and the Responder's exactly-once answer.
#include "bridge/invoke.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace velix {

const std::string* Invoke::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (ascii::equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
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
