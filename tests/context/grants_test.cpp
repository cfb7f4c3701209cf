// Tests of the compiled-in grants: catalogue, tables, the access resolution and the caller's grant rule.
#include "context/grants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/origin.hpp"
#include "context/hosted_origin.hpp"

namespace {

using velix::CallOrigin;

/// Parses a page URL from an exact-size copy, as the bridge hands it over.
CallOrigin remote_page(std::string_view text) {
  // The copy has no terminating zero, so the parser has to respect the given length and cannot
  // lean on a C string ending.
  std::vector<char> buffer(text.begin(), text.end());
  auto parsed = velix::url::parse(std::string_view(buffer.data(), buffer.size()));
  // Text that does not parse still gives a remote origin, so a malformed page address is not
  // mistaken for a local page.
  return parsed ? CallOrigin::remote(std::move(*parsed)) : CallOrigin::remote_unparsed();
}

/// The hosted origin's parts, so every expectation follows the configured origin.
struct Hosted {
  // Members are initialised in declaration order: url reads origin, and host and port_suffix read
  // url. Reordering them would read members that are not built yet.
  std::string origin{nubo::hosted_origin};
  velix::url::Url url = *velix::url::parse(origin);
  std::string host = *url.host;
  // The suffix is empty when the origin has no explicit port; a port of 8443 gives ":8443". Tests
  // can therefore append it after a host unconditionally.
  std::string port_suffix = url.port ? ":" + std::to_string(*url.port) : "";
};

class GrantsTest : public testing::Test {
 protected:
  // The grants are built once for the whole suite and then just read, so the tests do not depend
  // on their order. A failed build leaves grants_ null.
  static void SetUpTestSuite() {
    auto built = nubo::build_grants();
    ASSERT_TRUE(built.has_value()) << built.error();
    grants_ = std::move(*built);
  }
  // Releases the grants when the suite ends and does not leave them to static destruction.
  static void TearDownTestSuite() { grants_.reset(); }

  // Asks whether a call is admitted, using the window name as the web view label too. A test that
  // needs the two to differ must call resolve() itself.
  static bool admitted(std::string_view identifier, const CallOrigin& origin, std::string_view window = "main") {
    return grants_->resolve(identifier, window, window, origin).allowed();
  }

  static inline std::unique_ptr<velix::Grants> grants_;
  Hosted hosted_;
};

// --- Catalogue ----------------------------------------------------------------------------------------------

TEST(PermissionCatalogue, HasTheDocumentedSize) {
  const auto catalogue = nubo::build_permission_catalogue();
  std::size_t commands = 0;
  std::size_t permissions = 0;
  std::size_t sets = 0;
  for (const auto& [key, module] : catalogue) {
    // A command usually appears in both an allow and a deny permission of its module, so a set
    // counts it once.
    std::set<std::string> names;
    for (const auto& [id, permission] : module.permissions) {
      names.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
      names.insert(permission.denied_commands.begin(), permission.denied_commands.end());
    }
    commands += names.size();
    permissions += module.permissions.size();
    // The bool adds one for a module with a default set and zero otherwise.
    sets += module.default_set.has_value();
  }
  EXPECT_EQ(catalogue.size(), 12u);
  EXPECT_EQ(commands, 182u);
  // Two permissions for each of the 182 commands make 364; the opener's allow-default-urls, which
  // names no command, makes 365.
  EXPECT_EQ(permissions, 365u);
  EXPECT_EQ(sets, 12u);
  std::vector<std::string> keys;
  // Collected in the catalogue's own iteration order, so the comparison below checks the order of
  // the keys as well as their names.
  for (const auto& [key, module] : catalogue) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window",
                                            "notification", "opener"}));
}

TEST(PermissionCatalogue, EveryCommandHasAnAllowAndADenyPermission) {
  const auto catalogue = nubo::build_permission_catalogue();
  const auto& window = catalogue.at("core:window").permissions;
  // The permission name is the prefix plus the command with its underscores turned into hyphens,
  // so set_badge_count is found as allow-set-badge-count.
  const auto& allow = window.at("allow-set-badge-count");
  EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{"set_badge_count"});
  EXPECT_TRUE(allow.denied_commands.empty());
  // An absent scope is distinct from an empty list: this permission has none at all.
  EXPECT_FALSE(allow.scope_allow.has_value());
  const auto& deny = window.at("deny-set-badge-count");
  EXPECT_EQ(deny.denied_commands, std::vector<std::string>{"set_badge_count"});
  EXPECT_TRUE(deny.allowed_commands.empty());
  // The permission exists in the catalogue but is not in the opener's default set, which is why
  // open_path is refused in the resolution tests below.
  EXPECT_TRUE(catalogue.at("opener").permissions.contains("allow-open-path"));
  EXPECT_EQ(velix::permission_name("deny-", "a_b_c"), "deny-a-b-c");
}

TEST(PermissionCatalogue, DefaultSetsKeepTheirOrder) {
  const auto catalogue = nubo::build_permission_catalogue();
  // This order is not alphabetical, so the members must be kept in a sequence and not in a sorted
  // container.
  EXPECT_EQ(catalogue.at("core").default_set->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(catalogue.at("opener").default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(catalogue.at("core:event").default_set->members,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  // This permission allows no command and contributes URL entries instead; they are what later
  // shows up as the opener's global scope.
  const auto& urls = catalogue.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  EXPECT_EQ(nlohmann::json(*urls.scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

// --- Tables -------------------------------------------------------------------------------------------------

std::vector<std::string> documented_identifiers() {
  // Each pair holds a service name and its commands, separated by single blanks. Services and
  // commands are sorted, because the result is compared with allowed_identifiers() element by
  // element. Services appear without the "core:" prefix of the catalogue keys, so core:app is
  // written as app here.
  const std::pair<const char*, const char*> groups[] = {
      {"app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows velix_version version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"notification",
       "batch cancel check_permissions create_channel delete_channel get_active get_pending "
       "is_permission_granted list_channels notify permission_state register_action_types "
       "register_listener remove_active request_permission show"},
      {"opener", "open_url reveal_item_in_dir"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
       "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
       "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
       "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
       "is_visible monitor_from_point outer_position outer_size primary_monitor scale_factor "
       "scene_identifier theme title"},
  };
  std::vector<std::string> identifiers;
  for (const auto& [service, commands] : groups) {
    std::string_view rest = commands;
    while (!rest.empty()) {
      // For the last command find() returns npos, and substr(0, npos) then takes all that is left.
      const auto blank = rest.find(' ');
      identifiers.push_back("plugin:" + std::string(service) + "|" + std::string(rest.substr(0, blank)));
      // The npos case needs its own branch: npos + 1 wraps to zero, so substr would return the
      // same text again and the loop would not end.
      rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    }
  }
  return identifiers;
}

TEST_F(GrantsTest, AllowedCommandsAreTheDocumentedIdentifiersInOrder) {
  const auto identifiers = grants_->allowed_identifiers();
  // The separate count gives a short message when a command is added or lost, ahead of the long
  // list comparison.
  EXPECT_EQ(identifiers.size(), 110u);
  EXPECT_EQ(identifiers, documented_identifiers());
}

TEST_F(GrantsTest, EveryEntryHasALocalThenARemoteRecordForMain) {
  const std::string remote_source = hosted_.origin + "/*";
  EXPECT_EQ(nubo::remote_pattern_source(), remote_source);
  for (const auto& identifier : grants_->allowed_identifiers()) {
    SCOPED_TRACE(identifier);
    const auto* records = grants_->allowed_records(identifier);
    ASSERT_NE(records, nullptr);
    // Asserted and not just expected, because both records are indexed next. Local at 0 and remote
    // at 1 is an order that other tests here also use.
    ASSERT_EQ(records->size(), 2u);
    const auto& local = (*records)[0];
    const auto& remote = (*records)[1];
    EXPECT_TRUE(local.is_local());
    // Stops before the optional pattern is dereferenced below.
    ASSERT_FALSE(remote.is_local());
    EXPECT_EQ(remote.remote->source, remote_source);
    EXPECT_EQ(remote.remote->pattern.pathname(), "/*");
    for (const auto* record : {&local, &remote}) {
      ASSERT_EQ(record->window_labels.size(), 1u);
      EXPECT_EQ(record->window_labels[0].pattern(), "main");
      // With no web view labels, the window label is the single way to match these records.
      EXPECT_TRUE(record->webview_labels.empty());
      // Without a scope key, a granted call has an empty command scope, and limits such as the
      // opener's URLs come from the global scope.
      EXPECT_FALSE(record->scope_key.has_value());
    }
  }
}

TEST_F(GrantsTest, OnlyTheOpenerHasAGlobalScope) {
  auto opener = grants_->global_scope<nlohmann::json>("opener");
  ASSERT_TRUE(opener.has_value()) << opener.error();
  EXPECT_EQ(nlohmann::json(opener->allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener->deny.empty());
  // Services without a scope, and names that differ just in case, give empty lists, not an error.
  // A caller cannot tell a misspelled service from one without a scope.
  for (const char* service : {"notification", "__app-acl__", "window", "", "Opener"}) {
    auto scope = grants_->global_scope<nlohmann::json>(service);
    ASSERT_TRUE(scope.has_value()) << service;
    EXPECT_TRUE(scope->allow.empty()) << service;
    EXPECT_TRUE(scope->deny.empty()) << service;
  }
  // The flag is off, so commands without the plugin prefix need no grant when they come from a
  // local page.
  EXPECT_FALSE(grants_->app_commands());
}

// --- Access resolution --------------------------------------------------------------------------------------

TEST_F(GrantsTest, HostedOriginIsAdmittedAtAnyPathQueryAndFragment) {
  std::string upper_host = hosted_.host;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  std::transform(upper_host.begin(), upper_host.end(), upper_host.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  // The URL parser normalises these before matching: it lower-cases the host and resolves dot
  // segments, so "/%E2%82%AC/../x" is matched as "/x".
  std::vector<std::string> pages = {
      hosted_.origin,
      hosted_.origin + "/",
      hosted_.origin + "/index.html",
      hosted_.origin + "/a/b/c?x=1&y=2",
      hosted_.origin + "/settings#section",
      hosted_.origin + "/?q#h",
      hosted_.origin + "/%E2%82%AC/../x",
      hosted_.url.scheme + "://" + upper_host + hosted_.port_suffix + "/Path",
  };
  // 443 is the https default, which the parser drops, so writing it out leaves the origin
  // unchanged. With a configured port it would be a different origin, hence the condition.
  if (!hosted_.url.port) pages.push_back(hosted_.url.scheme + "://" + hosted_.host + ":443/written-out-port");
  for (const auto& page : pages) {
    EXPECT_TRUE(admitted("plugin:opener|open_url", remote_page(page))) << page;
    EXPECT_TRUE(admitted("plugin:notification|notify", remote_page(page))) << page;
  }
}

TEST_F(GrantsTest, LookAlikeOriginsAreRefused) {
  const std::string& host = hosted_.host;
  const std::string& port = hosted_.port_suffix;
  // Picks a port that differs from the configured one: 8443 normally, or 8444 when the hosted
  // origin already uses 8443.
  const std::string other_port = hosted_.url.port == 8443 ? ":8444" : ":8443";
  // The first Latin letter that has a Cyrillic twin, swapped for it; a host without one gets a Cyrillic label.
  std::string look_alike = host;
  const std::pair<char, const char*> twins[] = {
      {'a', "\xD0\xB0"}, {'e', "\xD0\xB5"}, {'o', "\xD0\xBE"}, {'p', "\xD1\x80"}};
  bool swapped = false;
  for (const auto& [latin, cyrillic] : twins) {
    // The order of the twins table decides which letter is swapped, not its position in the host:
    // in "example.com" the "a" is replaced, although an "e" comes first. One occurrence is changed
    // and later rounds do nothing.
    if (const auto at = look_alike.find(latin); !swapped && at != std::string::npos) {
      look_alike.replace(at, 1, cyrillic);
      swapped = true;
    }
  }
  if (!swapped) look_alike = "\xD0\xB0." + look_alike;
  const auto dot = host.find('.');
  // Drops the first label, so "app.example.com" gives "example.com". A host without a dot has no
  // parent, and "localhost" stands in for it.
  const std::string parent = dot == std::string::npos ? "localhost" : host.substr(dot + 1);
  // The list varies one part of the origin at a time: host, scheme, port or spelling. In the
  // "@evil.com" entry the hosted name is just user information and the real host is evil.com.
  // Entries that do not parse arrive as remote_unparsed().
  const std::vector<std::string> pages = {
      "https://evil.com/",
      "https://sub." + host + port + "/",
      "https://" + parent + port + "/",
      "http://" + host + port + "/",
      "https://" + host + port + "@evil.com/",
      "https://" + host + ".evil.com" + port + "/",
      "https://" + host + other_port + "/",
      "https://" + look_alike + port + "/",
      "wss://" + host + port + "/",
      "not a url",
      "",
      "about:blank",
  };
  for (const auto& page : pages) {
    EXPECT_FALSE(admitted("plugin:opener|open_url", remote_page(page))) << page;
  }
  EXPECT_FALSE(admitted("plugin:opener|open_url", CallOrigin::remote_unparsed()));
  // A trailing dot makes another domain, but an IPv4 address drops it and stays the same host.
  const std::string trailing_dot = "https://" + host + "." + port + "/";
  const bool same_host = velix::url::parse(trailing_dot)->host == host;
  EXPECT_EQ(admitted("plugin:opener|open_url", remote_page(trailing_dot)), same_host) << trailing_dot;
}

TEST_F(GrantsTest, LocalPagesAreAdmittedForGrantedCommands) {
  // Uses the written-out list and not allowed_identifiers(), so a command lost from the tables
  // fails here as well.
  for (const auto& identifier : documented_identifiers()) {
    EXPECT_TRUE(admitted(identifier, CallOrigin::local())) << identifier;
    EXPECT_TRUE(admitted(identifier, remote_page(hosted_.origin + "/"))) << identifier;
  }
}

TEST_F(GrantsTest, AdmittingRecordsComeInTableOrder) {
  const auto* records = grants_->allowed_records("plugin:opener|open_url");
  ASSERT_NE(records, nullptr);
  const auto local = grants_->resolve("plugin:opener|open_url", "main", "main", CallOrigin::local());
  ASSERT_TRUE(local.grant.has_value());
  // resolve() returns pointers to the records in the table, so they can be compared by address. A
  // local call is admitted by the record at index 0 alone, the remote call below by the one at
  // index 1.
  EXPECT_EQ(*local.grant, std::vector<const velix::GrantRecord*>{&(*records)[0]});
  const auto remote = grants_->resolve("plugin:opener|open_url", "main", "main", remote_page(hosted_.origin + "/x"));
  ASSERT_TRUE(remote.grant.has_value());
  EXPECT_EQ(*remote.grant, std::vector<const velix::GrantRecord*>{&(*records)[1]});
  EXPECT_FALSE(remote.app_commands);
  auto scope = grants_->command_scope<nlohmann::json>(*remote.grant);
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE(scope->allow.empty());
  EXPECT_TRUE(scope->deny.empty());
}

TEST_F(GrantsTest, UngrantedAndMisspelledIdentifiersAreRefused) {
  using namespace std::string_view_literals;
  // The first entries are commands outside the default sets; the others are near misses in case,
  // blanks, separators or prefix. The entry with the zero byte needs the sv suffix: without it the
  // text would end at the zero and equal a granted identifier. "greet" and the channel command
  // also have no grant; whether they run without one is decided by needs_grant().
  const std::string_view identifiers[] = {
      "plugin:opener|open_path",
      "plugin:window|close",
      "plugin:window|set_title",
      "plugin:window|destroy",
      "plugin:webview|create_webview_window",
      "plugin:app|app_hide",
      "greet",
      "plugin:__VELIX_CHANNEL__|fetch",
      "plugin:opener|Open_url",
      "plugin:Opener|open_url",
      "Plugin:opener|open_url",
      "plugin:opener|open_url ",
      " plugin:opener|open_url",
      "plugin:opener|open-url",
      "plugin:opener|open_url|extra",
      "plugin:opener|",
      "plugin:opener|open_url\0"sv,
      "opener|open_url",
      "plugin:core:opener|open_url",
      "",
  };
  for (const auto identifier : identifiers) {
    EXPECT_FALSE(admitted(identifier, CallOrigin::local())) << identifier;
    EXPECT_FALSE(admitted(identifier, remote_page(hosted_.origin + "/"))) << identifier;
  }
}

TEST_F(GrantsTest, WindowsOtherThanMainAreRefusedFromEitherOrigin) {
  // The label "main" has no wildcard, so it must match the whole name exactly: a changed case, a
  // prefix, a longer name or added whitespace is refused.
  for (const char* window : {"Main", "main2", "mai", "", "other", " main", "main\n"}) {
    EXPECT_FALSE(admitted("plugin:opener|open_url", CallOrigin::local(), window)) << window;
    EXPECT_FALSE(admitted("plugin:opener|open_url", remote_page(hosted_.origin + "/"), window)) << window;
  }
}

TEST_F(GrantsTest, ResolutionIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // Threads count failures here and do not assert, which leaves one check after the joins; the
  // counter is atomic because four threads may increment it.
  std::atomic<int> wrong = 0;
  // One origin is shared by reference and just read. It outlives the threads because they are
  // joined before the test returns.
  const auto page = remote_page(hosted_.origin + "/page");
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Checks a granted and an ungranted command in one step, so a wrong answer in either
        // direction is counted.
        if (!admitted("plugin:event|listen", page) || admitted("plugin:window|close", page)) ++wrong;
        // global_scope() keeps its converted result between calls, so this covers the state that
        // the threads share.
        if (!grants_->global_scope<nlohmann::json>("opener").has_value()) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// --- Which calls need a grant ---------------------------------------------------------------------------------

struct NeedsGrantCase {
  const char* identifier;
  bool remote;
  bool app_commands;
  bool expected;
};

TEST(NeedsGrant, FollowsThePrefixOriginAndFlag) {
  // A "plugin:" name needs a grant from either origin, except for the exact channel identifier: a
  // trailing blank or another case loses the exception. Other names need one if the page is remote
  // or the flag is set, so "greet" gives false locally, true remotely, and true locally with the
  // flag. "plugin" without the colon and "Plugin:" count as such other names.
  const NeedsGrantCase cases[] = {
      {"plugin:opener|open_url", false, false, true},
      {"plugin:opener|open_url", true, false, true},
      {"plugin:__VELIX_CHANNEL__|fetch", true, false, false},
      {"plugin:__VELIX_CHANNEL__|fetch", false, true, false},
      {"plugin:__VELIX_CHANNEL__|fetch ", true, false, true},
      {"plugin:__velix_channel__|fetch", true, false, true},
      {"greet", false, false, false},
      {"greet", true, false, true},
      {"greet", false, true, true},
      {"plugin", false, false, false},
      {"Plugin:opener|open_url", false, false, false},
      {"", true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velix::needs_grant(c.identifier, c.remote, c.app_commands), c.expected)
        << c.identifier << " remote " << c.remote << " flag " << c.app_commands;
  }
}

// The whole decision the bridge makes: greet runs from local pages only; the channel command always runs.
TEST_F(GrantsTest, CallDecisionCombinesTheRuleAndTheResolution) {
  // A call runs if it needs no grant or if it has one. The resolution is made first because the
  // rule needs its app_commands flag.
  const auto decide = [&](std::string_view identifier, const CallOrigin& origin) {
    const auto resolution = grants_->resolve(identifier, "main", "main", origin);
    return !velix::needs_grant(identifier, origin.is_remote(), resolution.app_commands) || resolution.allowed();
  };
  const auto hosted = remote_page(hosted_.origin + "/");
  EXPECT_TRUE(decide("greet", CallOrigin::local()));
  // From a remote page "greet" needs a grant, and the tables hold none for it, so it is refused.
  EXPECT_FALSE(decide("greet", hosted));
  EXPECT_TRUE(decide("plugin:__VELIX_CHANNEL__|fetch", hosted));
  // The channel command is exempt from the grant rule, so the page's origin plays no part in this
  // decision.
  EXPECT_TRUE(decide("plugin:__VELIX_CHANNEL__|fetch", remote_page("https://evil.com/")));
  EXPECT_TRUE(decide("plugin:opener|open_url", hosted));
  EXPECT_FALSE(decide("plugin:opener|open_url", remote_page("https://evil.com/")));
  // Being local does not replace a grant for a plugin command, and open_path has none.
  EXPECT_FALSE(decide("plugin:opener|open_path", CallOrigin::local()));
}

}  // namespace
