// Tests of the origin class of a call, in the http form (WebView2) and the custom-scheme form (WebKitGTK).
#include "bridge/origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/hosted_origin.hpp"

namespace {

// One row of a classification table: a page address and whether it counts as the app's own page.
// expect_classes() runs each row through a classifier built once and through the one-shot
// function, so a new case needs just a new row in one of the tables.
struct OriginCase {
  std::string page;
  bool local;
};

// Both the base's own scheme and ipc are registered, so addresses of either can be local. The
// scheme asset is not in the list, and its addresses are expected to be remote in both tables.
const std::vector<std::string> registered_schemes = {"velix", "ipc"};

void expect_classes(std::string_view base, const std::vector<OriginCase>& cases) {
  auto classifier = velix::OriginClassifier::create(base, registered_schemes);
  // ASSERT returns from this helper and not from the calling test. That is enough here, because
  // the tests that use it do nothing after the call.
  ASSERT_TRUE(classifier.has_value()) << classifier.error();
  for (const auto& c : cases) {
    // The characters are copied into a vector so that no terminating NUL follows them: the
    // classifier has to respect the view's length. For the empty page the view has length zero and
    // its pointer may be null.
    std::vector<char> buffer(c.page.begin(), c.page.end());
    const std::string_view page(buffer.data(), buffer.size());
    const velix::CallOrigin origin = classifier->classify(page);
    EXPECT_EQ(origin.is_remote(), !c.local) << base << " page " << c.page;
    // The one-shot form agrees with the classifier built once.
    EXPECT_EQ(velix::classify_origin(page, base, registered_schemes).is_remote(), !c.local) << c.page;
    if (origin.is_remote()) {
      // A remote page keeps its parsed URL, and only a page that does not parse has none.
      const auto parsed = velix::url::parse(page);
      // This is an ASSERT because the next check reads through both values. A page such as "not a
      // url" has neither and stops being checked here.
      ASSERT_EQ(origin.page_url.has_value(), parsed.has_value()) << c.page;
      if (parsed) {
        EXPECT_EQ(origin.page_url->href(), parsed->href()) << c.page;
      }
    } else {
      // A missing page_url does not by itself mean a local page: it is missing here and also for a
      // remote page that does not parse. Callers have to ask is_remote().
      EXPECT_FALSE(origin.page_url.has_value());
    }
  }
}

TEST(OriginClass, HttpFormAsWebView2ServesTheAppScheme) {
  expect_classes("http://velix.localhost", {
                                               {"http://velix.localhost", true},
                                               {"http://velix.localhost/", true},
                                               {"http://velix.localhost/index.html?x=1#top", true},
                                               {"http://VELIX.localhost/main.js", true},
                                               {"http://velix.localhost:8080/", true},
                                               {"http://ipc.localhost/plugin%3Aapp%7Cversion", true},
                                               {"https://velix.localhost/", false},
                                               {"http://velix.localhost.evil.com/", false},
                                               {"http://velix.localhost@evil.com/", false},
                                               {"http://evil.com/?http://velix.localhost/", false},
                                               {"http://asset.localhost/", false},
                                               {"http://localhost/", false},
                                               {"http://velix.localhost./", false},
                                               {"http://xvelix.localhost/", false},
                                               {"velix://localhost/index.html", false},
                                               {std::string(nubo::hosted_origin) + "/", false},
                                               {"about:blank", false},
                                               {"not a url", false},
                                               {"", false},
                                           });
}

TEST(OriginClass, CustomSchemeFormAsWebKitGtkServesTheAppScheme) {
  expect_classes("velix://localhost", {
                                          {"velix://localhost", true},
                                          {"velix://localhost/", true},
                                          {"velix://localhost/index.html", true},
                                          {"velix://localhost/assets/velix.svg?x#y", true},
                                          {"VELIX://localhost/index.html", true},
                                          {"velix://localhost:1234/index.html", true},
                                          {"ipc://localhost/plugin%3Aapp%7Cversion", true},
                                          {"velix://evil.com/", false},
                                          {"velix://localhost.evil.com/", false},
                                          {"velix://localhost@evil.com/", false},
                                          {"velix://evil.com/localhost", false},
                                          {"velix:/index.html", false},
                                          {"velix:localhost", false},
                                          {"velix:///index.html", false},
                                          {"asset://localhost/", false},
                                          {"http://velix.localhost/", false},
                                          {"http://velix.localhost.evil.com/", false},
                                          {"http://localhost/", false},
                                          {"https://localhost/", false},
                                          {std::string(nubo::hosted_origin) + "/", false},
                                          {"not a url", false},
                                      });
}

TEST(OriginClass, BaseAddressMustParseAndHaveAHost) {
  // Two ways for a base to fail: "not a url" and the empty text do not parse, while "velix:opaque"
  // and "velix:/path-only" parse as URLs but have no host to compare pages with.
  for (const char* base : {"not a url", "velix:opaque", "velix:/path-only", ""}) {
    auto classifier = velix::OriginClassifier::create(base, registered_schemes);
    EXPECT_FALSE(classifier.has_value()) << base;
    // A page is never local against a base that cannot be used.
    EXPECT_TRUE(velix::classify_origin("velix://localhost/", base, registered_schemes).is_remote()) << base;
  }
}

}  // namespace
