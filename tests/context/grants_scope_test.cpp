// Tests of the resolution rules and scope lookups on small fixture tables: deny records, web view labels,
// command scopes and the per-type global scope cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/grants.hpp"

namespace {

using velix::CallOrigin;
using velix::GrantRecord;

/// A scope entry of the shape the URL-opening service reads.
struct UrlEntry {
  std::string url;
};
// The JSON library finds this overload by argument-dependent lookup. at() throws when the key is
// missing and get_to() throws when the value is not a string; the scope lookups report such a
// failure as an error value.
void from_json(const nlohmann::json& j, UrlEntry& entry) { j.at("url").get_to(entry.url); }

GrantRecord record(bool remote, std::vector<std::string> windows, std::vector<std::string> webviews = {},
                   std::optional<std::uint64_t> scope_key = std::nullopt) {
  GrantRecord r;
  if (remote) {
    auto pattern = velix::compile_remote_pattern("https://fixture.example/*");
    EXPECT_TRUE(pattern.has_value());
    r.remote = std::move(*pattern);
  }
  // Labels must be valid glob patterns, because the compile result is dereferenced at once.
  for (const auto& w : windows) r.window_labels.push_back(*velix::Glob::compile(w));
  for (const auto& w : webviews) r.webview_labels.push_back(*velix::Glob::compile(w));
  // The key links the record to an entry in GrantTables::command_scopes; without one the record
  // adds nothing to a command scope.
  r.scope_key = scope_key;
  return r;
}

// The page text must parse, as the result is dereferenced directly.
CallOrigin remote(std::string_view page) { return CallOrigin::remote(*velix::url::parse(page)); }

// Builds the tables shared by the GrantFixture tests: "run" has scoped records, "stop" is partly
// denied, and "side" can be admitted through a web view label.
std::unique_ptr<velix::Grants> fixture() {
  velix::GrantTables tables;
  std::vector<GrantRecord> run;
  // Keys 7 and 8 differ so that a test can tell from the scope entries which record admitted the
  // call.
  run.push_back(record(false, {"main"}, {}, 7));
  run.push_back(record(true, {"main"}, {}, 8));
  tables.allowed.emplace("plugin:demo|run", std::move(run));
  std::vector<GrantRecord> stop;
  stop.push_back(record(false, {"main"}));
  stop.push_back(record(true, {"main"}));
  tables.allowed.emplace("plugin:demo|stop", std::move(stop));
  // Denied from local pages only: the remote allow record still holds for remote pages.
  std::vector<GrantRecord> stop_denied;
  stop_denied.push_back(record(false, {"*"}));
  tables.denied.emplace("plugin:demo|stop", std::move(stop_denied));
  std::vector<GrantRecord> side;
  // The window label matches just a window called "nobody", so for other windows admission has to
  // come from "side-*".
  side.push_back(record(false, {"nobody"}, {"side-*"}));
  tables.allowed.emplace("plugin:demo|side", std::move(side));
  // The first inner list is the allow list and the second the deny list.
  tables.command_scopes[7] = {{{{"url", "https://a.example/*"}}}, {{{"url", "https://a.example/private"}}}};
  tables.command_scopes[8] = {{{{"url", "https://b.example/*"}}}, {}};
  // The number 5 is valid JSON but no string, so the second entry converts as raw JSON and fails
  // as a UrlEntry.
  tables.global_scopes["demo"] = {{{{"url", "mailto:*"}}, {{"url", 5}}}, {}};
  tables.app_commands = true;
  // Grants takes the tables over. The catalogue can be empty because these tests depend on the
  // tables alone.
  return std::make_unique<velix::Grants>(std::move(tables), velix::PermissionCatalogue{});
}

TEST(GrantFixture, DenyRecordsRefuseOnlyTheOriginsTheyHoldFor) {
  const auto grants = fixture();
  // Both the local allow record for "main" and the local deny record for "*" match this call, and
  // the deny wins.
  const auto local = grants->resolve("plugin:demo|stop", "main", "main", CallOrigin::local());
  EXPECT_FALSE(local.allowed());
  // The flag is filled in even when the call is refused, since the caller needs it to decide
  // whether a grant was required at all.
  EXPECT_TRUE(local.app_commands);
  EXPECT_TRUE(grants->resolve("plugin:demo|stop", "main", "main", remote("https://fixture.example/")).allowed());
  EXPECT_TRUE(grants->resolve("plugin:demo|run", "main", "main", CallOrigin::local()).allowed());
}

TEST(GrantFixture, AWebViewLabelPatternAdmitsWithoutTheWindow) {
  const auto grants = fixture();
  // Window and web view labels are alternatives: "other" fails against "nobody", but "side-panel"
  // matches "side-*", which is enough.
  EXPECT_TRUE(grants->resolve("plugin:demo|side", "other", "side-panel", CallOrigin::local()).allowed());
  // The reverse case: the window matches and the web view does not.
  EXPECT_TRUE(grants->resolve("plugin:demo|side", "nobody", "main", CallOrigin::local()).allowed());
  EXPECT_FALSE(grants->resolve("plugin:demo|side", "other", "main", CallOrigin::local()).allowed());
  // A matching label does not make up for the origin: the record is local, so a remote page is
  // refused.
  EXPECT_FALSE(
      grants->resolve("plugin:demo|side", "other", "side-panel", remote("https://fixture.example/")).allowed());
}

TEST(GrantFixture, CommandScopeGathersTheScopesTheRecordsName) {
  const auto grants = fixture();
  // A local call is admitted by the first record alone, so the scope holds the entries of key 7
  // and none of key 8.
  const auto local = grants->resolve("plugin:demo|run", "main", "main", CallOrigin::local());
  ASSERT_TRUE(local.grant.has_value());
  auto scope = grants->command_scope<UrlEntry>(*local.grant);
  ASSERT_TRUE(scope.has_value()) << scope.error();
  ASSERT_EQ(scope->allow.size(), 1u);
  EXPECT_EQ(scope->allow[0].url, "https://a.example/*");
  ASSERT_EQ(scope->deny.size(), 1u);
  EXPECT_EQ(scope->deny[0].url, "https://a.example/private");

  // Both records at once (as two admitting records would be): entries follow the records' order.
  const auto* records = grants->allowed_records("plugin:demo|run");
  ASSERT_NE(records, nullptr);
  // The records are listed in reverse table order, so b.example from key 8 must come out before
  // a.example from key 7.
  const GrantRecord* both[] = {&(*records)[1], &(*records)[0]};
  auto merged = grants->command_scope<nlohmann::json>(both);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(nlohmann::json(merged->allow).dump(), R"([{"url":"https://b.example/*"},{"url":"https://a.example/*"}])");

  // Records without a scope key name no scope.
  const auto stop = grants->resolve("plugin:demo|stop", "main", "main", remote("https://fixture.example/"));
  ASSERT_TRUE(stop.grant.has_value());
  // A grant without scope keys yields two empty lists and no error.
  auto none = grants->command_scope<UrlEntry>(*stop.grant);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allow.empty());
  EXPECT_TRUE(none->deny.empty());
}

TEST(GrantFixture, GlobalScopeIsConvertedPerEntryType) {
  const auto grants = fixture();
  // The second entry has no text "url": conversion to UrlEntry fails, and fails again on the next request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // One entry that fails to convert fails the whole scope, although the first entry is a valid
    // UrlEntry.
    auto typed = grants->global_scope<UrlEntry>("demo");
    ASSERT_FALSE(typed.has_value());
    EXPECT_NE(typed.error().find("type must be string"), std::string::npos) << typed.error();
  }
  // The same entries as JSON convert, and the kept result is returned on later requests.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Results are kept per entry type, so the failed UrlEntry conversion does not spoil this
    // request for the same service.
    auto raw = grants->global_scope<nlohmann::json>("demo");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(nlohmann::json(raw->allow).dump(), R"([{"url":"mailto:*"},{"url":5}])");
  }
  // A key with no recorded scope gives an empty scope, not an error.
  auto missing = grants->global_scope<UrlEntry>(velix::app_acl_key);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->allow.empty());
  EXPECT_TRUE(missing->deny.empty());
}

TEST(RemotePattern, FillsWildcardsForMissingComponents) {
  struct Case {
    const char* source;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://fixture.example/*", "/*", "*", "*"},
      {"https://fixture.example", "*", "*", "*"},
      {"https://fixture.example/", "*", "*", "*"},
      {"https://fixture.example/app?x#y", "/app", "x", "y"},
  };
  for (const auto& c : cases) {
    auto pattern = velix::compile_remote_pattern(c.source);
    ASSERT_TRUE(pattern.has_value()) << c.source;
    EXPECT_EQ(pattern->source, c.source);
    EXPECT_EQ(pattern->pattern.pathname(), c.pathname) << c.source;
    EXPECT_EQ(pattern->pattern.search(), c.search) << c.source;
    EXPECT_EQ(pattern->pattern.hash(), c.hash) << c.source;
    // One page with a path, query and fragment must match all four patterns, from the widest to
    // the exact one.
    EXPECT_TRUE(pattern->pattern.test(*velix::url::parse(std::string("https://fixture.example/app?x#y")))) << c.source;
  }
  // The unclosed group makes the pattern invalid, which comes back as an error value.
  EXPECT_FALSE(velix::compile_remote_pattern("https://fixture.example/(").has_value());
}

TEST(ResolveDefaultGrants, APatternThatDoesNotCompileStopsWithTheUnwrapText) {
  const auto catalogue = nubo::build_permission_catalogue();
  const std::string_view roots[] = {"opener"};
  // The window label is valid here, so the failure can come from the remote pattern alone; the
  // next case swaps the roles.
  auto bad_pattern = velix::resolve_default_grants(catalogue, roots, "main", "https://fixture.example/(");
  ASSERT_FALSE(bad_pattern.has_value());
  EXPECT_EQ(bad_pattern.error(), "called `Result::unwrap()` on an `Err` value");
  // The character class opened by "[" is not closed, so the glob does not compile.
  auto bad_glob = velix::resolve_default_grants(catalogue, roots, "[main", "https://fixture.example/*");
  ASSERT_FALSE(bad_glob.has_value());
  EXPECT_EQ(bad_glob.error(), "called `Result::unwrap()` on an `Err` value");
  auto fine = velix::resolve_default_grants(catalogue, roots, "main", "https://fixture.example/*");
  ASSERT_TRUE(fine.has_value());
  // The opener's default set has three members: two allow one command each, giving two allowed
  // entries, and the third carries URL scope entries without a command, giving the one global
  // scope.
  EXPECT_EQ(fine->allowed.size(), 2u);
  EXPECT_EQ(fine->global_scopes.size(), 1u);
  const std::string_view unknown[] = {"nope"};
  // A root that the catalogue does not contain is an error and is not skipped.
  EXPECT_FALSE(velix::resolve_default_grants(catalogue, unknown, "main", "https://fixture.example/*").has_value());
}

}  // namespace
