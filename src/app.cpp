// Start-up of NUBO desktop on Linux: the shared steps, then the GTK platform and its loop.
#include "app.hpp"

#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "context/context.hpp"
#include "context/hosted_origin.hpp"
#include "platform/gtk/gtk_platform.hpp"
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

void keep_large_blocks_out_of_the_heap() {
#if defined(__GLIBC__)
  // glibc's own threshold follows the large blocks freed (up to 32 MiB): after one large request body, the next
  // one's growing buffers come from the heap, which cannot give their room back while anything allocated later
  // lives above it (the soak saw 32 MiB held for good). A fixed threshold gives every large block a mapping of its
  // own, returned to the system when freed.
  constexpr int large_block_threshold = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, large_block_threshold);
#endif
}

}  // namespace detail

int run() {
  detail::keep_large_blocks_out_of_the_heap();
  // The builder: the URL-opening then the notification service, the greeting as the command handler.
  velix::Builder builder = make_builder();

  // The context is one large value: it is built on its own thread with a big stack.
  velix::Context context = build_context_or_die();

  // The platform and its loop.
  velix::platform::gtk::GtkPlatformOptions options;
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
  auto platform = velix::platform::gtk::GtkPlatform::create(std::move(options));
  if (!platform) die(detail::fatal_report("main", "error while running velix application: " + platform.error()));
  if ((*platform)->handed_over()) return 0;

  const velix::ShellOptions shell = shell_options(context, (*platform)->desktop(), velix::PlatformForm::linux_form());
  auto status = velix::run(std::move(builder), context, **platform, shell);
  if (!status) die(detail::fatal_report("main", status.error()));
  return *status;
}

}  // namespace nubo
