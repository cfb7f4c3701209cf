// Start-up of NUBO desktop on Linux: the shared steps, then the GTK platform and its loop.
#include "app.hpp"

#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "context/context.hpp"
#include "context/hosted_origin.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/startup_trace.hpp"
#include "startup.hpp"

namespace nubo {

namespace detail {

std::string host_of_origin(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  if (origin.starts_with('[')) {
    const auto close = origin.find(']');
    return std::string(origin.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(origin.substr(0, origin.find_first_of(":/")));
}

void tune_heap_for_request_bodies() {
#if defined(__GLIBC__)
  // Fresh room is faulted in page by page, about 1.5 ms per MiB on a virtual machine: a body in room of its own,
  // mapped and unmapped for each call, halved upload speed. Bodies up to 32 MiB now reuse the heap's room. glibc's
  // own thresholds would do so too, but it keeps that room for good while anything allocated later lives above it
  // (the soak saw 32 MiB held); fixed thresholds leave the giving back to the web view's trim, once bodies stop.
  constexpr int heap_block_limit = 32 << 20;
  constexpr int kept_free_room = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, heap_block_limit);
  mallopt(M_TRIM_THRESHOLD, kept_free_room);
#endif
}

}  // namespace detail

int run() {
  velix::platform::gtk::startup_trace::mark("main");
  detail::tune_heap_for_request_bodies();
  // The builder: the URL-opening then the notification service, the greeting as the command handler.
  velix::Builder builder = make_builder();

  // The context is one large value: it is built on its own thread with a big stack.
  velix::Context context = build_context_or_die();
  velix::platform::gtk::startup_trace::mark("context_built");

  // The platform and its loop.
  velix::platform::gtk::Gtk3PlatformOptions options;
  options.application_name = context.identity.product_name;
  options.application_version = {static_cast<unsigned>(context.identity.version.major),
                                 static_cast<unsigned>(context.identity.version.minor),
                                 static_cast<unsigned>(context.identity.version.patch)};
  if (!hosted_tls_certificate_file.empty()) {
    options.tls_host = detail::host_of_origin(hosted_origin);
    options.tls_certificate_file = std::filesystem::path(hosted_tls_certificate_file);
  }
  const bool automated = automation_requested();
  // One process per user: a second one on the same engine profile would fight the first over its storage. A
  // WebDriver session needs the process it started, so an automated start never hands over.
  options.application_id = context.identity.identifier;
  options.instances = automated ? velix::platform::gtk::Instances::claim : velix::platform::gtk::Instances::single;
  auto platform = velix::platform::gtk::Gtk3Platform::create(std::move(options));
  if (!platform) die(detail::fatal_report("main", "error while running velix application: " + platform.error()));
  if ((*platform)->handed_over()) return 0;

  const velix::ShellOptions shell = shell_options(context, (*platform)->desktop(), velix::PlatformForm::linux_form());
  auto status = velix::run(std::move(builder), context, **platform, shell);
  if (!status) die(detail::fatal_report("main", status.error()));
  return *status;
}

}  // namespace nubo
