// Build-time generator: compresses the page files with brotli and writes them, with the script hashes, as a
// C++ source that defines nubo::page_bundle().
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One page file: the path it is served under, with its leading slash, and its content before
// compression.
struct Page {
  std::string key;
  Bytes bytes;
};

// Replaces whatever `out` held. An empty file is a success with no bytes.
bool read_file(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const Bytes& input, Bytes& out) {
  out.resize(BrotliEncoderMaxCompressedSize(input.size()));
  // Goes in as the room available and comes back as the number of bytes written; the worst-case
  // buffer is then cut to that.
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                            &size, out.data()) != BROTLI_TRUE) {
    return false;
  }
  out.resize(size);
  return true;
}

// The hash a content security policy would name: taken over the text with CR LF line breaks read as LF, so it
// does not depend on how the file was checked out.
std::string script_hash(const Bytes& bytes) {
  Bytes normalized;
  normalized.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Skips a CR only when an LF follows, so "a\r\nb" is hashed as "a\nb" while a lone CR stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    normalized.push_back(bytes[i]);
  }
  // The single quotes belong to the source expression in a content security policy.
  return "'sha256-" + velix::base64_encode(velix::sha256(normalized)) + "'";
}

// Escapes quotes and backslashes only, so the text must not contain a line break, which would end
// the generated literal.
std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Returns an empty string if a file cannot be compressed. A successful result is never empty,
// since the header is written first, so main() can tell the two apart.
std::string generate(const std::vector<Page>& pages) {
  std::ostringstream out;
  out << "// Generated at build time by page_bundle_gen from the files in page/; never edit by hand.\n"
         "#include <cstdint>\n\n"
         "#include \"context/page_bundle.hpp\"\n\n"
         "namespace nubo {\nnamespace {\n\n";
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Bytes stream;
    if (!compress(pages[i].bytes, stream)) return {};
    out << "// " << pages[i].key << ": " << pages[i].bytes.size() << " bytes, " << stream.size()
        << " compressed\nconstexpr std::uint8_t file_" << i << "[] = {";
    // The cast to int prints a byte as its number: 65 comes out as "65" and not as "A". A new line
    // starts after every 20 values.
    for (std::size_t j = 0; j < stream.size(); ++j) out << (j % 20 == 0 ? "\n    " : " ") << int{stream[j]} << ',';
    out << "\n};\n\n";
    // Hashes the original content, not the compressed stream, because a browser checks the script
    // text it receives.
    if (pages[i].key.ends_with(".js")) hashes.push_back(script_hash(pages[i].bytes));
  }
  out << "constexpr velix::BundleFile files[] = {\n";
  // The index ties each key to the array file_N written above, so both loops must go through the
  // pages in the same order.
  for (std::size_t i = 0; i < pages.size(); ++i) out << "    {" << cpp_string(pages[i].key) << ", file_" << i << "},\n";
  out << "};\n\n";
  // An empty array is ill-formed, so a bundle without scripts keeps an empty span instead.
  if (!hashes.empty()) {
    out << "constexpr velix::CspHash script_hashes[] = {\n";
    for (const std::string& hash : hashes) out << "    {" << cpp_string(hash) << ", velix::CspHashKind::script},\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
         "const velix::PageBundle& page_bundle() {\n"
         "  static constexpr velix::PageBundle bundle{files, "
      << (hashes.empty() ? "{}" : "script_hashes")
      << ", {}};\n"
         "  return bundle;\n"
         "}\n\n"
         "}  // namespace nubo\n";
  return out.str();
}

}  // namespace

// Usage: page_bundle_gen OUTPUT KEY=FILE...; the keys keep the order given.
int main(int argc, char** argv) {
  // Asking for at least one page also keeps the generated files[] from being empty, which would
  // not compile.
  if (argc < 3) {
    std::fputs("usage: page_bundle_gen OUTPUT KEY=FILE...\n", stderr);
    return 2;
  }
  std::vector<Page> pages;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Splits at the first "=", so a file path may contain one but a key may not: "/a=b=c" gives
    // the key "/a" and the file "b=c".
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos || !arg.starts_with('/')) {
      std::fprintf(stderr, "page_bundle_gen: expected KEY=FILE with a key beginning with \"/\", got %s\n", argv[i]);
      return 2;
    }
    Page page{std::string{arg.substr(0, eq)}, {}};
    if (!read_file(std::string{arg.substr(eq + 1)}, page.bytes)) {
      std::fprintf(stderr, "page_bundle_gen: cannot read %s\n", argv[i] + eq + 1);
      return 1;
    }
    pages.push_back(std::move(page));
  }
  // The whole source is built in memory before the output is opened, so a failure up to here
  // leaves an existing output file untouched.
  const std::string source = generate(pages);
  if (source.empty()) {
    std::fputs("page_bundle_gen: brotli compression failed\n", stderr);
    return 1;
  }
  // Binary mode keeps the line breaks as LF on every platform.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << source;
  // Flushing brings out write errors while they can still be reported. A file that could not be
  // opened ends up here too, as its stream has already failed.
  if (!out.flush()) {
    std::fprintf(stderr, "page_bundle_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
