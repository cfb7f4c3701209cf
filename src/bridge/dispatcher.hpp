// The dispatcher: checks a call's invoke key, decides its origin class, checks its grant and routes it to a
// service or to the app's command handler, which answers it exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/origin.hpp"
#include "bridge/service.hpp"
#include "context/grants.hpp"

namespace velix {

/// A started service as the dispatcher routes to it.
struct ServiceRoute {
  std::string name;
  ServiceHandler handle;
};

/// Runs on the UI thread; every handler it calls runs there too (handlers may answer later from elsewhere).
class Dispatcher {
 public:
  /// Where the dispatcher writes its stderr line for a call with the wrong key.
  using ErrorLine = std::function<void(std::string_view)>;

  Dispatcher(std::string invoke_key, OriginClassifier classifier, const Grants& grants, UiThread ui,
             ErrorLine error_line, std::vector<ServiceRoute> routes, AppCommandHandler command_handler);

  /// Dispatches one call; `sink` gets its one answer on the UI thread, or nothing when the key is wrong.
  void dispatch(Invoke invoke, Responder::Sink sink);

  [[nodiscard]] const std::string& invoke_key() const { return key_; }
  /// True when `invoke` carries this process's key; otherwise reports it on the error line, a few times per
  /// document, never naming either key.
  [[nodiscard]] bool accepts_key(const Invoke& invoke);
  /// The grants' refusal of a call, judged from its head alone (identifier, window and web view labels, page URL):
  /// "Command <identifier> not allowed by ACL", or nullopt when the call may go on. dispatch() applies the same.
  [[nodiscard]] std::optional<std::string> grant_refusal(const Invoke& head);
  /// The same for a call known by its parts.
  [[nodiscard]] std::optional<std::string> grant_refusal(std::string_view identifier, std::string_view window_label,
                                                         std::string_view webview_label, std::string_view page_url);

 private:
  void route(Invoke& invoke, Responder& responder);
  [[nodiscard]] const ServiceRoute* find(std::string_view name) const;

  /// How many wrong keys each web view's current document has sent (only the UI thread dispatches).
  struct WrongKeys {
    std::uint64_t document_id = 0;
    std::size_t count = 0;
  };
  std::map<std::string, WrongKeys, std::less<>> wrong_keys_;
  /// What the origin class and the grants decided for one caller and identifier. Both are fixed after start-up,
  /// so a page's repeated calls are decided once: the last few decisions are kept, the oldest making room.
  struct Decision {
    std::string identifier;
    std::string window_label;
    std::string webview_label;
    std::string page_url;
    CallOrigin origin;
    Resolution resolution;
  };
  [[nodiscard]] const Decision& decide(std::string_view identifier, std::string_view window_label,
                                       std::string_view webview_label, std::string_view page_url);
  /// True when the call needs a grant and the decision found none.
  [[nodiscard]] static bool refused(const Decision& decision);
  std::array<std::optional<Decision>, 8> decisions_;
  std::size_t next_decision_ = 0;
  std::string key_;
  OriginClassifier classifier_;
  const Grants& grants_;
  UiThread ui_;
  ErrorLine error_line_;
  std::vector<ServiceRoute> routes_;
  AppCommandHandler command_handler_;
};

}  // namespace velix
