// Tests of the page bundle: the stored files byte for byte, the script hash, the app-scheme handler's rules
// and the window origin.
#include "context/page_bundle.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "context/hosted_origin.hpp"
#include "support/content_sniffer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps carriage returns and other bytes as they are on disk, which the byte-for-byte
// comparisons depend on. A file that can't be opened records a failure but does not stop the test:
// the caller goes on with an empty string, so a second mismatch usually follows the "cannot read"
// message.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins directory and key with nothing in between, so the key has to bring its own leading slash,
// as the entries of page_keys do.
std::string page_source(std::string_view key) { return read_file(std::string{NUBO_PAGE_DIR} + std::string{key}); }

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Counts matches that don't overlap, because the search resumes after the end of the last one:
// "aa" in "aaa" counts once. The searched text must not be empty, since an empty match would leave
// the position where it is and the loop would not end.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Returns the first header whose name matches exactly, case included. The empty optional keeps an
// absent header apart from one with an empty value, so a comparison with an expected type fails
// when the header is missing.
std::optional<std::string> header(const velix::AppResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

Bytes brotli_compress(std::string_view input) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()));
  // Passed in as the capacity of the buffer and overwritten by the encoder with the number of
  // bytes written.
  std::size_t size = out.size();
  EXPECT_EQ(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                  reinterpret_cast<const std::uint8_t*>(input.data()), &size, out.data()),
            BROTLI_TRUE);
  // Cuts the worst-case buffer down to the real stream; otherwise the unused zero bytes would be
  // stored as part of the file.
  out.resize(size);
  return out;
}

// The order matters: one test compares it index by index with the bundle, and the concurrency test
// takes its keys from the front. Changing the order of the bundled files means changing it here
// too.
constexpr std::string_view page_keys[] = {"/assets/javascript.svg", "/styles.css", "/index.html", "/main.js",
                                          "/assets/velix.svg"};

// A bundle built by a test; files given as raw text are compressed, streams given as bytes are stored as is.
class FixtureBundle {
 public:
  // Owns its key and stream, so a test can build entries from temporaries.
  struct Entry {
    std::string key;
    Bytes stream;
  };
  static Entry file(std::string key, std::string_view content) { return {std::move(key), brotli_compress(content)}; }
  static Entry raw(std::string key, Bytes stream) { return {std::move(key), std::move(stream)}; }

  // Fills the file list from the member and not from the parameter, which is already moved from at
  // that point. The order of the entries is kept, and a key is not checked for duplicates or for
  // its leading slash.
  explicit FixtureBundle(std::vector<Entry> entries) : entries_(std::move(entries)) {
    for (const Entry& entry : entries_) files_.push_back({entry.key, entry.stream});
    bundle_.files = files_;
  }
  // The reference is good only while the fixture lives, so tests keep the fixture in a named local
  // for as long as they send requests.
  const velix::PageBundle& bundle() const { return bundle_; }

 private:
  // Declared first so that it is initialised before the other two members and destroyed after
  // them; anything in those that refers to the keys or streams then stays valid.
  std::vector<Entry> entries_;
  std::vector<velix::BundleFile> files_;
  velix::PageBundle bundle_;
};

// --- the compiled-in bundle ----------------------------------------------------------------------------------

TEST(PageBundle, HoldsTheFiveFilesInOrder) {
  const velix::PageBundle& bundle = nubo::page_bundle();
  // Has to be an ASSERT: the loop below indexes page_keys by the bundle's size and would run past
  // the array if the bundle held more files.
  ASSERT_EQ(bundle.files.size(), std::size(page_keys));
  for (std::size_t i = 0; i < bundle.files.size(); ++i) EXPECT_EQ(bundle.files[i].key, page_keys[i]);
  EXPECT_TRUE(bundle.page_hashes.empty());
}

TEST(PageBundle, StoredStreamsDecompressToTheSourceFiles) {
  for (std::string_view key : page_keys) {
    const auto bytes = nubo::page_bundle().find(key);
    // Stops before the optional is dereferenced, as find gives an empty one for a file it can't
    // deliver.
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(text_of(*bytes), page_source(key)) << key;
    // Compares the stream as kept in the bundle with what find unpacks from it. The check is
    // strict, so a file too small or too dense to shrink would fail here even if its content were
    // right.
    EXPECT_LT(nubo::page_bundle().stored(key)->size(), bytes->size()) << key << " is stored compressed";
  }
}

TEST(PageBundle, LineEndings) {
  for (std::string_view key : {"/index.html", "/main.js", "/styles.css", "/assets/velix.svg"}) {
    const std::string text = text_of(*nubo::page_bundle().find(key));
    // Pairs, line feeds and carriage returns are counted separately; all three being equal means
    // no half of a pair stands alone. For "a\r\nb\n" there is 1 pair but 2 line feeds, so the
    // check fails.
    const std::size_t crlf = count(text, "\r\n");
    // Asks for at least two line breaks, so that the equal counts below can't be met by a file
    // that has none at all.
    EXPECT_GT(crlf, 1u) << key;
    EXPECT_EQ(count(text, "\n"), crlf) << key << " has a line feed without a carriage return";
    EXPECT_EQ(count(text, "\r"), crlf) << key << " has a carriage return without a line feed";
    EXPECT_TRUE(text.ends_with("\r\n")) << key;
    EXPECT_FALSE(text.ends_with("\r\n\r\n")) << key << " ends with an empty line";
  }
  const std::string svg = text_of(*nubo::page_bundle().find("/assets/javascript.svg"));
  // Searches for either character, so this also rules out a line break at the end of the file,
  // unlike the four files above.
  EXPECT_EQ(svg.find_first_of("\r\n"), std::string::npos) << "javascript.svg is one line";
  EXPECT_TRUE(svg.ends_with("</svg>"));
}

// The parts of each file that other code and the user rely on.
TEST(PageBundle, FilesCarryWhatThePageNeeds) {
  // Snippets are matched as exact bytes anywhere in the unpacked file. Reformatting a page, even
  // changing only spaces or quotes, therefore breaks a case, and the first snippet also depends on
  // the carriage return between its two lines.
  struct Case {
    std::string_view key;
    std::string_view snippet;
  };
  const Case cases[] = {
      {"/index.html", "<!doctype html>\r\n<html lang=\"en\">"},
      {"/index.html", "<meta charset=\"UTF-8\" />"},
      {"/index.html", "<link rel=\"stylesheet\" href=\"styles.css\" />"},
      {"/index.html", "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />"},
      {"/index.html", "<title>Velix App</title>"},
      {"/index.html", "<script type=\"module\" src=\"/main.js\" defer></script>"},
      {"/index.html", "<main class=\"container\">"},
      {"/index.html", "<h1>Welcome to Velix</h1>"},
      {"/index.html", "<img src=\"/assets/velix.svg\" class=\"logo velix\" alt=\"Velix logo\" />"},
      {"/index.html", "https://developer.mozilla.org/en-US/docs/Web/JavaScript"},
      {"/index.html", "alt=\"JavaScript logo\""},
      {"/index.html", "<p>Click on the Velix logo to learn more about the framework</p>"},
      {"/index.html", "<form class=\"row\" id=\"greet-form\">"},
      {"/index.html", "<input id=\"greet-input\" placeholder=\"Enter a name...\" />"},
      {"/index.html", "<button type=\"submit\">Greet</button>"},
      {"/index.html", "<p id=\"greet-msg\"></p>"},
      {"/main.js", "const { invoke } = window.__VELIX__.core;"},
      {"/main.js", "\"DOMContentLoaded\""},
      {"/main.js", "e.preventDefault();"},
      {"/main.js", "invoke(\"greet\", { name: greetInputEl.value }).then(msg => greetMsgEl.textContent = msg)"},
      {"/styles.css", "font-family: Inter, Avenir, Helvetica, Arial, sans-serif;"},
      {"/styles.css", "filter: drop-shadow(0 0 2em #24c8db);"},
      {"/styles.css", "filter: drop-shadow(0 0 2em #ffe21c);"},
      {"/styles.css", "@media (prefers-color-scheme: dark)"},
      {"/assets/javascript.svg",
       "aria-hidden=\"true\" role=\"img\" width=\"32\" height=\"32\" viewBox=\"0 0 256 256\""},
      {"/assets/javascript.svg", "fill=\"#F7DF1E\""},
      {"/assets/velix.svg", "<svg width=\"206\" height=\"231\" viewBox=\"0 0 206 231\" fill=\"none\""},
      {"/assets/velix.svg", "#FFC131"},
      {"/assets/velix.svg", "#24C8DB"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(text_of(*nubo::page_bundle().find(c.key)).find(c.snippet), std::string::npos)
        << c.key << " lacks " << c.snippet;
  }
  const std::string js = text_of(*nubo::page_bundle().find("/main.js"));
  // A plain text search, so the word would fail the test even inside a script comment.
  EXPECT_EQ(js.find(".catch"), std::string::npos) << "a refused greet call is not caught";
}

TEST(PageBundle, ScriptHashOfMainJs) {
  const velix::PageBundle& bundle = nubo::page_bundle();
  ASSERT_EQ(bundle.script_hashes.size(), 1u);
  const velix::CspHash& hash = bundle.script_hashes[0];
  EXPECT_EQ(hash.kind, velix::CspHashKind::script);
  // The length follows from the format: 8 characters for the opening quote and "sha256-", 44 for
  // the Base64 form of a 32-byte digest, and 1 for the closing quote, 53 in all.
  EXPECT_EQ(hash.text.size(), 53u);
  // The hash file is inserted whole between the quotes. It must hold the bare Base64 text, since a
  // line break at its end would land inside the expected value.
  EXPECT_EQ(hash.text, "'sha256-" + read_file(NUBO_MAIN_JS_HASH_FILE) + "'");
}

TEST(PageBundle, SnifferSeesOnlyTheHtmlPage) {
  const velix::PageBundle& bundle = nubo::page_bundle();
  EXPECT_EQ(velix::sniff_content_type(*bundle.find("/index.html")), "text/html");
  // An empty result means that the bytes show no known type. The handler then goes by the
  // extension, which is how the script and the style sheet get their types in the tests below.
  EXPECT_EQ(velix::sniff_content_type(*bundle.find("/main.js")), std::nullopt);
  EXPECT_EQ(velix::sniff_content_type(*bundle.find("/styles.css")), std::nullopt);
}

// --- the handler over the compiled-in bundle -----------------------------------------------------------------

struct RequestCase {
  // An owned string and not a view, because some cases build their URL by concatenation and a view
  // would outlive that temporary.
  std::string url;
  std::string_view served_key;
  std::string_view content_type;
};

// Checks status, both headers in their order, and the body against the source file on disk. It
// returns void because ASSERT needs that; a failed ASSERT leaves only this function, so the
// caller's loop still runs the remaining cases.
void expect_served(const RequestCase& c) {
  const velix::AppResponse response = velix::serve_app_request(nubo::page_bundle(), c.url, nubo::hosted_origin);
  // Keeps failure messages readable for the cases with paths of 100 KiB.
  const std::string shown = c.url.size() > 120 ? c.url.substr(0, 120) + "..." : c.url;
  EXPECT_EQ(response.status, 200) << shown;
  // Guards the two index accesses below.
  ASSERT_EQ(response.headers.size(), 2u) << shown;
  EXPECT_EQ(response.headers[0].name, "Access-Control-Allow-Origin");
  EXPECT_EQ(response.headers[0].value, nubo::hosted_origin);
  EXPECT_EQ(response.headers[1].name, "Content-Type");
  EXPECT_EQ(response.headers[1].value, c.content_type) << shown;
  EXPECT_EQ(text_of(response.body), page_source(c.served_key)) << shown << " should serve " << c.served_key;
}

TEST(AppScheme, ServesTheRequestedFile) {
  const RequestCase cases[] = {
      {"velix://localhost", "/index.html", "text/html"},
      {"velix://localhost/", "/index.html", "text/html"},
      {"velix://localhost/index.html", "/index.html", "text/html"},
      {"velix://localhost/main.js", "/main.js", "text/javascript"},
      {"velix://localhost/styles.css", "/styles.css", "text/css"},
      {"velix://localhost/assets/javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
      {"velix://localhost/assets/velix.svg", "/assets/velix.svg", "image/svg+xml"},
      // query and fragment are cut, whichever comes first
      {"velix://localhost/main.js?v=2#top", "/main.js", "text/javascript"},
      {"velix://localhost/main.js#top?v=2", "/main.js", "text/javascript"},
      {"velix://localhost/?v=2", "/index.html", "text/html"},
      {"velix://localhost#x", "/index.html", "text/html"},
      {"velix://localhost?x", "/index.html", "text/html"},
      // the ".html" candidate
      {"velix://localhost/index", "/index.html", "text/html"},
      // one trailing slash is removed
      {"velix://localhost/styles.css/", "/styles.css", "text/css"},
      // percent-decoding before lookup
      {"velix://localhost/%6Dain.js", "/main.js", "text/javascript"},
      {"velix://localhost/assets%2Fvelix.svg", "/assets/velix.svg", "image/svg+xml"},
      // both separators, empty and "." segments
      {"velix://localhost/assets\\velix.svg", "/assets/velix.svg", "image/svg+xml"},
      {"velix://localhost/assets%5Cvelix.svg", "/assets/velix.svg", "image/svg+xml"},
      {"velix://localhost//assets//velix.svg", "/assets/velix.svg", "image/svg+xml"},
      {"velix://localhost/./assets/./velix.svg", "/assets/velix.svg", "image/svg+xml"},
      {"velix://localhost///main.js", "/main.js", "text/javascript"},
      // the rule only asks for the prefix, so a longer host-looking text is read as part of the name
      {"velix://localhostmain.js", "/main.js", "text/javascript"},
      {"velix://localhostX/main.js", "/index.html", "text/html"},
  };
  for (const RequestCase& c : cases) expect_served(c);
}

TEST(AppScheme, FallsBackToIndexHtml) {
  // A miss is still answered with status 200 and the index page. The "main.js%00" case shows that
  // the decoded NUL stays part of the name: if the name were cut there, the script would be
  // served. In the last case the run of slashes yields only empty segments, which are dropped,
  // leaving "/main.js".
  const RequestCase cases[] = {
      // assets, assets.html and assets/index.html are missing
      {"velix://localhost/assets/", "/index.html", "text/html"},
      {"velix://localhost/about", "/index.html", "text/html"},
      // sniffing wins over the extension
      {"velix://localhost/logo.png", "/index.html", "text/html"},
      {"velix://localhost/app.js", "/index.html", "text/html"},
      // a name ending in .svg takes its type from the extension even when index.html is served
      {"velix://localhost/missing.svg", "/index.html", "image/svg+xml"},
      // ".." is never resolved: it names no key
      {"velix://localhost/..", "/index.html", "text/html"},
      {"velix://localhost/../index.html", "/index.html", "text/html"},
      {"velix://localhost/assets/../main.js", "/index.html", "text/html"},
      {"velix://localhost/%2E%2E/%2E%2E/etc/passwd", "/index.html", "text/html"},
      {"velix://localhost/..\\..\\main.js", "/index.html", "text/html"},
      // bytes that are not UTF-8, NUL and the like
      {"velix://localhost/%FF%FE", "/index.html", "text/html"},
      {"velix://localhost/%00", "/index.html", "text/html"},
      {"velix://localhost/main.js%00", "/index.html", "text/html"},
      {"velix://localhost/%", "/index.html", "text/html"},
      {"velix://localhost/%zz", "/index.html", "text/html"},
      {"velix://localhost/MAIN.JS", "/index.html", "text/html"},
      {"velix://localhost//", "/index.html", "text/html"},
      // URLs without the app-scheme prefix have an empty path
      {"", "/index.html", "text/html"},
      {"https://evil.example/main.js", "/index.html", "text/html"},
      {"http://velix.localhost/main.js", "/index.html", "text/html"},
      {"VELIX://localhost/main.js", "/index.html", "text/html"},
      {"velix://localhos", "/index.html", "text/html"},
      // very long paths
      {"velix://localhost/" + std::string(100 * 1024, 'a'), "/index.html", "text/html"},
      {"velix://localhost/" + std::string(100 * 1024, '/') + "main.js", "/main.js", "text/javascript"},
  };
  for (const RequestCase& c : cases) expect_served(c);
}

// Whatever the URL, the answer is one of the five files, and never anything from outside the bundle.
TEST(AppScheme, AnyUrlGetsOneOfTheFiles) {
  // Source files are read once up front, so the 2000 rounds compare against memory and not the
  // disk.
  std::vector<std::string> sources;
  for (std::string_view key : page_keys) sources.push_back(page_source(key));
  // Several pieces are halves that gain a meaning only when joined: "%C3" followed by "%A9"
  // decodes to one UTF-8 character, while either alone is invalid, and "%2" takes its second digit
  // from whatever comes next.
  const std::string_view pieces[] = {
      "/", "\\", ".",       "..",    "%",     "%2",     "%2F",  "%C3",      "%A9", "%00",
      "?", "#",  "main.js", "index", ".html", "assets", "\xFF", "\xC3\xA9", " ",   "velix://localhost"};
  // A fixed start value makes every run produce the same URLs, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string url = "velix://localhost";
    // Gives 0 to 8 pieces, so the bare prefix is tried too. The first round has 12345 % 9 = 6
    // pieces.
    const int length = static_cast<int>(state % 9);
    for (int i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      // Picks by the upper bits, because the low bits of a generator that wraps at a power of two
      // repeat after very few steps. The unsigned wrap-around itself is well defined.
      url += pieces[(state >> 16) % std::size(pieces)];
    }
    // One step outside the inner loop is needed for progress: when the length is 0 the inner loop
    // does not touch the state, and without this line all later rounds would have length 0 as
    // well.
    state = state * 1664525u + 1013904223u;
    const velix::AppResponse response = velix::serve_app_request(nubo::page_bundle(), url, "null");
    ASSERT_EQ(response.status, 200) << url;
    ASSERT_NE(std::find(sources.begin(), sources.end(), text_of(response.body)), sources.end()) << url;
  }
}

TEST(AppScheme, ConcurrentRequestsAreIndependent) {
  std::vector<std::thread> threads;
  // One counter per thread, each written by its own thread only and read after the joins, so no
  // lock or atomic is needed. The four slots also set the number of threads, which covers the
  // first four page keys.
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The counters are captured by reference, which holds because they outlive the joined threads.
    threads.emplace_back([t, &wrong] {
      const std::string key{page_keys[t]};
      const std::string expected = page_source(key);
      for (int i = 0; i < 200; ++i) {
        const auto response = velix::serve_app_request(nubo::page_bundle(), "velix://localhost" + key, "null");
        if (text_of(response.body) != expected) ++wrong[t];
      }
    });
  }
  // Must come before the counters are read, and before the vector is destroyed, since destroying a
  // thread that is still joinable ends the program.
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << page_keys[t];
}

// --- the handler over fixture bundles ------------------------------------------------------------------------

TEST(AppScheme, BadStreamCountsAsMissing) {
  Bytes truncated = brotli_compress("console.log('main');\n");
  // Without its last byte the stream starts out valid but has no proper end, which tests that a
  // partly unpacked file is not served.
  truncated.pop_back();
  // Candidates are tried in the order key, key plus ".html", key plus "/index.html", then
  // "/index.html". For "/about" the first is cut short and the second is an empty stream, so the
  // third is served. For "/app.css" only the last one can be unpacked.
  const FixtureBundle fixture({
      FixtureBundle::raw("/main.js", Bytes{0xFF, 0xFF, 0xFF, 0xFF}),
      FixtureBundle::file("/main.js.html", "<p>second candidate</p>"),
      FixtureBundle::raw("/about", truncated),
      FixtureBundle::raw("/about.html", Bytes{}),
      FixtureBundle::file("/about/index.html", "<p>third candidate</p>"),
      FixtureBundle::raw("/app.css", Bytes{0x1B, 0x00}),
      FixtureBundle::file("/index.html", "<!DOCTYPE html><p>fallback</p>"),
  });
  struct Case {
    std::string_view url;
    std::string_view body;
    std::string_view type;
  };
  // The type follows the body that is served: a URL ending in .js or .css still gets text/html
  // once another candidate has taken its place.
  const Case cases[] = {
      {"velix://localhost/main.js", "<p>second candidate</p>", "text/html"},
      {"velix://localhost/about", "<p>third candidate</p>", "text/html"},
      {"velix://localhost/app.css", "<!DOCTYPE html><p>fallback</p>", "text/html"},
  };
  for (const Case& c : cases) {
    const velix::AppResponse response = velix::serve_app_request(fixture.bundle(), c.url, "null");
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(text_of(response.body), c.body) << c.url;
    EXPECT_EQ(header(response, "Content-Type"), c.type) << c.url;
  }
}

TEST(AppScheme, NothingFoundIsA500WithTheRequestedName) {
  const FixtureBundle without_index({FixtureBundle::file("/main.js", "x")});
  // Plain text put in without compression; it isn't a valid stream, so even a present index page
  // counts as not found.
  const FixtureBundle corrupt_index({FixtureBundle::raw("/index.html", Bytes{'<', 'h', 't', 'm', 'l', '>'})});
  const FixtureBundle empty({});
  struct Case {
    // Points at one of the fixtures above, which live until the end of the test.
    const FixtureBundle* fixture;
    std::string_view url;
    std::string_view body;
  };
  // The message carries the decoded name, not the lookup key. "/a/%FF/b/" loses its outer slashes
  // and the bad byte becomes U+FFFD, giving "a/\xEF\xBF\xBD/b". A bare "/" is named index.html,
  // but "//" leaves an empty name.
  const Case cases[] = {
      {&without_index, "velix://localhost/about", "asset not found: about"},
      {&without_index, "velix://localhost/", "asset not found: index.html"},
      {&without_index, "velix://localhost/a/%FF/b/", "asset not found: a/\xEF\xBF\xBD/b"},
      {&without_index, "velix://localhost//", "asset not found: "},
      {&corrupt_index, "velix://localhost/index.html", "asset not found: index.html"},
      {&empty, "velix://localhost/main.js", "asset not found: main.js"},
  };
  for (const Case& c : cases) {
    // Uses an origin that appears nowhere else here, which shows that the error answer also
    // carries the value passed in.
    const velix::AppResponse response = velix::serve_app_request(c.fixture->bundle(), c.url, "https://app.test");
    EXPECT_EQ(response.status, 500) << c.url;
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0].name, "Access-Control-Allow-Origin");
    EXPECT_EQ(response.headers[0].value, "https://app.test");
    EXPECT_EQ(response.headers[1].name, "Content-Type");
    EXPECT_EQ(response.headers[1].value, "text/plain");
    EXPECT_EQ(text_of(response.body), c.body) << c.url;
  }
}

TEST(AppScheme, HtmlPassRepairsUtf8AndOtherFilesPassUnchanged) {
  // Holds three cases: a lone \xE9, a four-byte character that lacks its last byte, and a valid
  // two-byte character at the end.
  const std::string broken = "<!doctype html><p>caf\xE9 \xF0\x9F\x98</p>\xC3\xA9";
  const FixtureBundle fixture({
      FixtureBundle::file("/index.html", broken),
      FixtureBundle::file("/page.htm", broken),
      FixtureBundle::file("/data.bin", broken),
  });
  const auto served = [&](std::string_view url) {
    return text_of(velix::serve_app_request(fixture.bundle(), url, "null").body);
  };
  // The three bytes of the cut character become one U+FFFD together, not one each, and the valid
  // character at the end stays as it was. The .htm file below has the same HTML content but is
  // left alone, so looking like HTML is not what triggers the repair.
  const std::string repaired = "<!doctype html><p>caf\xEF\xBF\xBD \xEF\xBF\xBD</p>\xC3\xA9";
  EXPECT_EQ(served("velix://localhost/"), repaired);
  EXPECT_EQ(served("velix://localhost/index"), repaired);
  EXPECT_EQ(served("velix://localhost/page.htm"), broken);
  EXPECT_EQ(served("velix://localhost/data.bin"), broken);
}

TEST(AppScheme, ContentTypeFromSnifferThenExtension) {
  // The length is given because the literal contains NUL bytes, at which the string would
  // otherwise end: 8 signature bytes, 4 length bytes and 4 for "IHDR" make 16.
  const std::string png{"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16};
  // Many contents deliberately don't fit their names, such as "not an icon" in the .ico file, so
  // that the expected type can only come from the extension. The same PNG bytes are stored under
  // two names to show when the signature counts and when it doesn't.
  const FixtureBundle fixture({
      FixtureBundle::file("/index.html", "<p>index</p>"),
      FixtureBundle::file("/image.bin", png),
      FixtureBundle::file("/picture.svg", png),
      FixtureBundle::file("/bom.css", "\xEF\xBB\xBF:root {}"),
      FixtureBundle::file("/notes.txt", "notes"),
      FixtureBundle::file("/data.json", "{}"),
      FixtureBundle::file("/data.jsonld", "{}"),
      FixtureBundle::file("/module.mjs", "export {}"),
      FixtureBundle::file("/doc.rtf", "{\\rtf1}"),
      FixtureBundle::file("/table.csv", "a,b"),
      FixtureBundle::file("/theme.less", "a {}"),
      FixtureBundle::file("/favicon.ico", "not an icon"),
      FixtureBundle::file("/clip.mp4", "not a video"),
      FixtureBundle::file("/blob.bin", "bytes"),
      FixtureBundle::file("/UPPER.JS", "x"),
      FixtureBundle::file("/Makefile", "all:"),
      FixtureBundle::file("/run.sh", "#!/bin/sh"),
      FixtureBundle::file("/feed.rss", "<?xml version=\"1.0\"?>"),
      FixtureBundle::file("/archive.tar.gz", "x"),
  });
  struct Case {
    std::string_view url;
    std::string_view type;
  };
  const Case cases[] = {
      {"velix://localhost/image.bin", "image/png"},        // the signature decides
      {"velix://localhost/picture.svg", "image/svg+xml"},  // .svg skips the sniffer
      {"velix://localhost/bom.css", "text/css"},           // a byte-order mark only says text/plain
      {"velix://localhost/notes.txt", "text/plain"},
      {"velix://localhost/data.json", "application/json"},
      {"velix://localhost/data.jsonld", "application/ld+json"},
      {"velix://localhost/module.mjs", "text/javascript"},
      {"velix://localhost/doc.rtf", "application/rtf"},
      {"velix://localhost/table.csv", "text/csv"},
      {"velix://localhost/theme.less", "text/css"},
      {"velix://localhost/favicon.ico", "image/vnd.microsoft.icon"},
      {"velix://localhost/clip.mp4", "video/mp4"},
      {"velix://localhost/blob.bin", "application/octet-stream"},
      {"velix://localhost/UPPER.JS", "text/html"},  // extensions are matched as written
      {"velix://localhost/Makefile", "text/html"},  // no dot: the whole name is the extension
      {"velix://localhost/run.sh", "text/x-shellscript"},
      {"velix://localhost/feed.rss", "text/xml"},
      {"velix://localhost/archive.tar.gz", "text/html"},
      {"velix://localhost/image", "text/html"},  // index.html by fallback: type from the name, not the key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header(velix::serve_app_request(fixture.bundle(), c.url, "null"), "Content-Type"), c.type) << c.url;
  }
}

// --- the steps one by one -------------------------------------------------------------------------------------

TEST(AppScheme, RequestPathRequestedNameAndKey) {
  // Follows one URL through the three steps. The path is cut out still encoded, the name loses at
  // most one slash at each end and is then decoded, and the key is the cleaned-up name. "/a%2F"
  // shows the order: its name is "a/", whereas decoding first would have exposed the slash and
  // given "a".
  struct Case {
    std::string_view url;
    std::string_view path;
    std::string_view name;
    std::string_view key;
  };
  const Case cases[] = {
      {"velix://localhost", "", "index.html", "/index.html"},
      {"velix://localhost/", "/", "index.html", "/index.html"},
      {"velix://localhost/a/b/", "/a/b/", "a/b", "/a/b"},
      {"velix://localhost/a//", "/a//", "a/", "/a"},
      {"velix://localhost/a%2F", "/a%2F", "a/", "/a"},
      {"velix://localhost/%2Fa", "/%2Fa", "/a", "/a"},
      {"velix://localhost/./a/./b", "/./a/./b", "./a/./b", "/a/b"},
      {"velix://localhost/a/../b", "/a/../b", "a/../b", "/a/../b"},
      {"velix://localhost/a\\\\b\\", "/a\\\\b\\", "a\\\\b\\", "/a/b"},
      {"velix://localhost/%E2%82%AC", "/%E2%82%AC", "\xE2\x82\xAC", "/\xE2\x82\xAC"},
      {"velix://localhost/%E2%82", "/%E2%82", "\xEF\xBF\xBD", "/\xEF\xBF\xBD"},
      {"velix://localhost/x?a/b#c", "/x", "x", "/x"},
      {"velix://localhostX/y", "X/y", "X/y", "/X/y"},
      {"https://evil/velix://localhost/x", "", "index.html", "/index.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velix::detail::request_path(c.url), c.path) << c.url;
    const std::string name = velix::detail::requested_name(velix::detail::request_path(c.url));
    EXPECT_EQ(name, c.name) << c.url;
    EXPECT_EQ(velix::detail::normalize_key(name), c.key) << c.url;
  }
}

TEST(AppScheme, KeyNormalisation) {
  struct Case {
    std::string_view name;
    std::string_view key;
  };
  // Both separators split the name, empty and "." segments are dropped, and the rest is joined
  // behind a leading slash. Only a segment that is exactly "." goes: "...", ".hidden" and ".." are
  // kept, so "a/./b/../c" becomes "/a/b/../c".
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"\\", "/"},
      {".", "/"},
      {"./.", "/"},
      {"..", "/.."},
      {"assets\\velix.svg", "/assets/velix.svg"},
      {"/assets//velix.svg", "/assets/velix.svg"},
      {"assets/", "/assets"},
      {"a/./b/../c", "/a/b/../c"},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {"index.html/index.html", "/index.html/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(velix::detail::normalize_key(c.name), c.key) << c.name;
}

// --- window origin ---------------------------------------------------------------------------------------------

TEST(WindowOrigin, FromStartUrl) {
  struct Case {
    std::string_view start_url;
    std::string_view origin;
  };
  const Case cases[] = {
      {"data:text/html,<p>hi</p>", "null"},
      {"https://app.nubo.in/", "https://app.nubo.in"},
      {"https://app.nubo.in", "https://app.nubo.in"},
      {"https://App.Nubo.IN/path?q#f", "https://app.nubo.in"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
      {"https://app.nubo.in:443/", "https://app.nubo.in"},  // the default port is not named
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:8080/x", "http://localhost:8080"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"https://user:pw@example.com/", "https://example.com"},
      {"velix://localhost/", "http://velix.localhost"},
      {"file:///home/user/index.html", "http://file.localhost"},
      {"about:blank", "http://about.localhost"},
      {"custom-scheme:thing", "http://custom-scheme.localhost"},
  };
  for (const Case& c : cases) {
    const auto origin = velix::window_origin_for(c.start_url);
    // Prints the error text on failure and stops before the missing value would be read.
    ASSERT_TRUE(origin.has_value()) << c.start_url << ": " << origin.error();
    EXPECT_EQ(*origin, c.origin) << c.start_url;
  }
  // The hosted origin has to map to itself, so the constant must already be in this normal form,
  // without a path or a trailing slash.
  EXPECT_EQ(velix::window_origin_for(nubo::hosted_origin), std::string{nubo::hosted_origin});
}

TEST(WindowOrigin, UnparsableStartUrlIsAnError) {
  // Covers an empty text, one without a scheme, a missing host, a space inside the host, and a
  // port above the limit of 65535.
  for (std::string_view bad : {"", "not a url", "https://", "http://exa mple.com/", "https://x:99999/"}) {
    const auto origin = velix::window_origin_for(bad);
    ASSERT_FALSE(origin.has_value()) << bad;
    // The message repeats the input unchanged, so for the empty URL it ends right after the colon
    // and space.
    EXPECT_EQ(origin.error(), "invalid start URL: " + std::string{bad});
  }
}

}  // namespace
