// Tests of the executable's Windows resources: icons/nubo.rc compiled by windres into a .res file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_reader.hpp"

namespace nubo::test {
namespace {

// Checks a compiled .res file from the container down to single fields. The fixture reads the file
// and parse_res splits it into resources, whose data are views into the fixture's buffer; the
// tests then pick resources by type and name ordinal with find. Icon data is compared with the PNG
// files, the version record is parsed into a tree of nodes, and the manifest is compared with its
// source and parsed into a list of elements. The parsers return an error text instead of
// asserting, so the calling test decides how to fail.
const std::filesystem::path icons_dir{NUBO_ICONS_DIR};

constexpr std::uint16_t rt_icon = 3, rt_version = 16, rt_group_icon = 14, rt_manifest = 24;
constexpr std::uint16_t en_us = 1033;

// --- the .res container --------------------------------------------------------------------------

/// One resource of a .res file; ids given by name (not ordinal) are kept as text.
struct Resource {
  // Empty when the id was given as text, so comparing it with a number is then false.
  std::optional<std::uint16_t> type, name;
  std::u16string type_text, name_text;
  std::uint16_t language = 0;
  // A view into the buffer passed to parse_res, which must outlive this object.
  std::span<const std::uint8_t> data;
};

// A type or name field: 0xFFFF followed by an ordinal, or a NUL-terminated UTF-16 string.
void read_id(ByteReader& in, std::optional<std::uint16_t>& ordinal, std::u16string& text) {
  // The first word decides the form and is also the first character of a text id, so the loop
  // below starts from it instead of reading again.
  const std::uint16_t first = in.u16le();
  if (first == 0xFFFF) {
    ordinal = in.u16le();
    return;
  }
  // A string without its NUL ends the loop as well: the read past the end returns 0 and clears
  // ok(), which parse_res checks later.
  for (std::uint16_t c = first; in.ok() && c != 0; c = in.u16le()) text.push_back(static_cast<char16_t>(c));
}

// Each entry: DataSize, HeaderSize, TYPE, NAME, padding to 4, DataVersion, MemoryFlags,
// LanguageId, Version, Characteristics; then the data, padded to 4.
std::expected<std::vector<Resource>, std::string> parse_res(std::span<const std::uint8_t> file) {
  std::vector<Resource> out;
  ByteReader in(file);
  while (in.remaining() > 0) {
    const std::size_t start = in.pos();
    const std::uint32_t data_size = in.u32le();
    const std::uint32_t header_size = in.u32le();
    Resource r;
    read_id(in, r.type, r.type_text);
    read_id(in, r.name, r.name_text);
    // Padding is counted from the start of the file. That also fits each header, because every
    // entry starts on a multiple of 4.
    in.align4();
    in.u32le();  // data version
    in.u16le();  // memory flags
    r.language = in.u16le();
    in.u32le();  // version
    in.u32le();  // characteristics
    // The header size must match what was really read. With two ordinal ids it is 8 bytes of
    // sizes, 8 of ids and 16 of fixed fields, 32 in all; text ids make it longer.
    if (!in.ok() || in.pos() - start != header_size)
      return std::unexpected("bad resource header at " + std::to_string(start));
    r.data = in.bytes(data_size);
    // The last entry needs its padding too: 22 bytes of data ending the file without 2 more bytes
    // are an error.
    in.align4();
    if (!in.ok()) return std::unexpected("resource data runs past the end at " + std::to_string(start));
    // The file opens with an empty entry (type 0, name 0) that marks it as a 32-bit .res file.
    const bool marker = start == 0 && data_size == 0 && r.type == 0 && r.name == 0;
    if (start == 0 && !marker) return std::unexpected("missing the leading empty entry");
    if (!marker) out.push_back(r);
  }
  return out;
}

class WindowsResources : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a parsed
  // file.
  void SetUp() override {
    auto bytes = read_file(NUBO_RES_FILE);
    ASSERT_TRUE(bytes.has_value()) << "cannot read " << NUBO_RES_FILE;
    // The bytes go into the member before parsing, so that the views in resources_ point into a
    // buffer that lives as long as the fixture.
    file_ = std::move(*bytes);
    auto parsed = parse_res(file_);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    resources_ = std::move(*parsed);
  }

  /// The one resource with this type and name ordinals, or a test failure.
  const Resource* find(std::uint16_t type, std::uint16_t name) const {
    const Resource* found = nullptr;
    for (const auto& r : resources_) {
      // The search goes on after a match so that duplicates are reported; the last match is then
      // the one returned.
      if (r.type != type || r.name != name) continue;
      if (found) ADD_FAILURE() << "resource " << type << "/" << name << " appears twice";
      found = &r;
    }
    if (!found) ADD_FAILURE() << "no resource " << type << "/" << name;
    return found;
  }

  // Must not be changed after SetUp, since resources_ and the version nodes view its bytes.
  std::vector<std::uint8_t> file_;
  std::vector<Resource> resources_;
};

TEST_F(WindowsResources, HoldExactlyTheIconsVersionAndManifestInUsEnglish) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
  for (const auto& r : resources_) {
    // Fatal, because both optionals are dereferenced below.
    ASSERT_TRUE(r.type && r.name) << "a resource is named by text instead of a number";
    EXPECT_EQ(r.language, en_us) << "resource " << *r.type << "/" << *r.name;
    ids.emplace_back(*r.type, *r.name);
  }
  // The order of resources in the file does not matter here, but a missing, extra or repeated one
  // changes the list and fails.
  std::sort(ids.begin(), ids.end());
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected{
      {rt_icon, 1}, {rt_icon, 2},           {rt_icon, 3},    {rt_icon, 4},    {rt_icon, 5},
      {rt_icon, 6}, {rt_group_icon, 32512}, {rt_version, 1}, {rt_manifest, 1}};
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ids, sorted);
}

// --- icon group and icons ------------------------------------------------------------------------

struct GroupEntry {
  const char* file;
  std::uint8_t width;  // the directory's byte: 0 stands for 256
  // Name ordinal of the icon resource that holds the image.
  std::uint16_t icon_id;
};

// The ids count up from 1 in list order, so moving an image within icon.ico changes its id here as
// well.
constexpr std::array<GroupEntry, 6> group_entries{{
    {"32x32.png", 32, 1},
    {"16x16.png", 16, 2},
    {"24x24.png", 24, 3},
    {"48x48.png", 48, 4},
    {"64x64.png", 64, 5},
    {"256x256.png", 0, 6},
}};

// The layout is that of an .ico directory, except that each entry ends in a 2-byte resource id
// instead of a 4-byte file offset. Entries are thus 14 bytes, and the whole group is 6 + 6 * 14 =
// 90.
TEST_F(WindowsResources, IconGroupListsTheSixPngIconsInOrder) {
  const Resource* group = find(rt_group_icon, 32512);
  ASSERT_NE(group, nullptr);
  ByteReader in(group->data);
  EXPECT_EQ(in.u16le(), 0);  // reserved
  EXPECT_EQ(in.u16le(), 1);  // type: icon
  ASSERT_EQ(in.u16le(), group_entries.size());
  for (const auto& e : group_entries) {
    SCOPED_TRACE(e.file);
    const auto png = read_file(icons_dir / e.file);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(in.u8(), e.width);
    EXPECT_EQ(in.u8(), e.width);  // height
    EXPECT_EQ(in.u8(), 0);        // colour count
    EXPECT_EQ(in.u8(), 0);        // reserved
    EXPECT_EQ(in.u16le(), 1);     // planes
    EXPECT_EQ(in.u16le(), 32);    // bit count
    EXPECT_EQ(in.u32le(), png->size());
    EXPECT_EQ(in.u16le(), e.icon_id);
  }
  EXPECT_TRUE(in.ok());
  // Nothing may follow the last entry, so the count field and the data size have to agree.
  EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(WindowsResources, EachIconResourceIsItsPngByteForByte) {
  for (const auto& e : group_entries) {
    SCOPED_TRACE(e.file);
    const auto png = read_file(icons_dir / e.file);
    ASSERT_TRUE(png.has_value());
    const Resource* icon = find(rt_icon, e.icon_id);
    ASSERT_NE(icon, nullptr);
    // The lengths are compared as well, so padding counted into the resource data would fail.
    EXPECT_TRUE(std::equal(icon->data.begin(), icon->data.end(), png->begin(), png->end()));
  }
}

// --- version record ------------------------------------------------------------------------------

/// One node of the version record's tree (VS_VERSIONINFO, StringFileInfo, StringTable, String, ...).
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;  // 1: the value is text, 0: binary
  // A view into the resource data; the children, by contrast, are owned by their parent.
  std::span<const std::uint8_t> value;
  std::vector<VersionNode> children;
};

// Characters outside ASCII become '?'. The expected strings contain no '?', so such a character
// shows up as a mismatch and is not dropped unnoticed.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Each node: wLength, wValueLength, wType, szKey, padding, Value, padding, Children; wValueLength
// counts 16-bit characters for text values and bytes for binary ones.
std::expected<VersionNode, std::string> parse_version_node(std::span<const std::uint8_t> file, std::size_t start,
                                                           int depth) {
  // Bounds the recursion on malformed input. The root is depth 0, StringFileInfo 1, its table 2
  // and a string 3, so real records stay below the limit.
  if (depth > 4) return std::unexpected("version record nested too deep");
  // The reader covers the data from its beginning and only starts at `start`, so align4 pads
  // relative to the resource and not to the node.
  ByteReader in(file, start);
  const std::uint16_t length = in.u16le();
  const std::uint16_t value_length = in.u16le();
  VersionNode node;
  node.type = in.u16le();
  for (std::uint16_t c = in.u16le(); in.ok() && c != 0; c = in.u16le()) node.key.push_back(static_cast<char16_t>(c));
  in.align4();
  const std::size_t end = start + length;
  // Six bytes are the three leading words, the least a node can hold. For a child, `file` ends
  // where its parent ends, so a child reaching past its parent is refused here.
  if (!in.ok() || length < 6 || end > file.size())
    return std::unexpected("bad version node at " + std::to_string(start));
  // A text value of length 5, such as four letters and a NUL, takes 10 bytes; a binary value of
  // length 52 takes 52.
  node.value = in.bytes(node.type == 1 ? std::size_t{value_length} * 2 : value_length);
  if (!in.ok() || in.pos() > end) return std::unexpected("version value past its node: " + narrow(node.key));
  while (true) {
    in.align4();
    // Failed alignment is a normal end here: the node's length need not be a multiple of 4, and
    // for a node ending at 90 in 90 bytes the step to 92 fails.
    if (!in.ok() || in.pos() >= end) break;
    // Cutting the span at this node's end limits the child while keeping offsets counted from the
    // start of the resource.
    auto child = parse_version_node(file.first(end), in.pos(), depth + 1);
    if (!child) return child;
    node.children.push_back(std::move(*child));
    // The child does not keep its length, so it is read again from its first word. It was checked
    // to be at least 6, so the loop moves forward; a child at 40 with length 30 leads to 70, then
    // 72 after alignment.
    in.seek(in.pos() + ByteReader(file, in.pos()).u16le());
  }
  return node;
}

// Trailing NULs are removed, so a value compares equal with or without its terminator; NULs inside
// the text stay.
std::u16string text_value(const VersionNode& node) {
  std::u16string out;
  ByteReader in(node.value);
  while (in.remaining() >= 2) out.push_back(static_cast<char16_t>(in.u16le()));
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

class VersionRecord : public WindowsResources {
 protected:
  void SetUp() override {
    WindowsResources::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // lookup would run on resources that were not loaded.
    if (HasFatalFailure()) return;
    const Resource* version = find(rt_version, 1);
    ASSERT_NE(version, nullptr);
    auto root = parse_version_node(version->data, 0, 0);
    ASSERT_TRUE(root.has_value()) << root.error();
    // The parser accepts bytes after the root node; this check rules them out.
    ASSERT_EQ(ByteReader(version->data).u16le(), version->data.size()) << "record length does not match the resource";
    root_ = std::move(*root);
    ASSERT_EQ(narrow(root_.key), "VS_VERSION_INFO");
  }
  VersionNode root_;
};

TEST_F(VersionRecord, FixedPartCarriesVersionFlagsOsAndType) {
  ASSERT_EQ(root_.type, 0);
  // Thirteen 32-bit fields make 52 bytes. The table below covers the first eleven; the last two,
  // the file date, are not compared.
  ASSERT_EQ(root_.value.size(), 52u);  // VS_FIXEDFILEINFO
  ByteReader in(root_.value);
  struct Field {
    const char* name;
    std::uint32_t value;
  };
  // Listed in the order of the structure, since the loop reads one word per row. In a version word
  // the high half is the major number: 1.2 would be 0x00010002.
  constexpr std::array<Field, 11> fields{{
      {"dwSignature", 0xFEEF04BD},
      {"dwStrucVersion", 0x00010000},
      {"dwFileVersionMS", 0x00000001},  // 0.1
      {"dwFileVersionLS", 0x00000000},  // .0.0
      {"dwProductVersionMS", 0x00000001},
      {"dwProductVersionLS", 0x00000000},
      {"dwFileFlagsMask", 0x3F},
      {"dwFileFlags", 0},
      {"dwFileOS", 0x40004},
      {"dwFileType", 1},
      {"dwFileSubtype", 0},
  }};
  for (const auto& f : fields) EXPECT_EQ(in.u32le(), f.value) << f.name;
  EXPECT_TRUE(in.ok());
}

TEST_F(VersionRecord, StringTableHasExactlyTheFiveEntries) {
  const auto sfi = std::find_if(root_.children.begin(), root_.children.end(),
                                [](const VersionNode& n) { return narrow(n.key) == "StringFileInfo"; });
  ASSERT_NE(sfi, root_.children.end());
  // Fatal, because the first child is taken right after it.
  ASSERT_EQ(sfi->children.size(), 1u) << "one string table only";
  const VersionNode& table = sfi->children[0];
  // Eight hex digits: language 0000, then code page 04b0, which is 1200, UTF-16. They match the
  // pair checked in the Translation test.
  EXPECT_EQ(narrow(table.key), "000004b0");
  std::vector<std::pair<std::string, std::string>> strings;
  for (const auto& s : table.children) {
    EXPECT_EQ(s.type, 1) << narrow(s.key);
    strings.emplace_back(narrow(s.key), narrow(text_value(s)));
  }
  const std::vector<std::pair<std::string, std::string>> expected{{"CompanyName", "nubo"},
                                                                  {"FileDescription", "NUBO"},
                                                                  {"FileVersion", "0.1.0"},
                                                                  {"ProductName", "NUBO"},
                                                                  {"ProductVersion", "0.1.0"}};
  // Compared as a list, so the order of the strings counts, and an extra or repeated one fails.
  EXPECT_EQ(strings, expected);
}

TEST_F(VersionRecord, TranslationIsLanguageNeutralUnicode) {
  std::vector<std::string> keys;
  for (const auto& c : root_.children) keys.push_back(narrow(c.key));
  // Exactly these two children, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));
  const auto vfi = std::find_if(root_.children.begin(), root_.children.end(),
                                [](const VersionNode& n) { return narrow(n.key) == "VarFileInfo"; });
  ASSERT_NE(vfi, root_.children.end());
  ASSERT_EQ(vfi->children.size(), 1u);
  const VersionNode& var = vfi->children[0];
  EXPECT_EQ(narrow(var.key), "Translation");
  EXPECT_EQ(var.type, 0);
  ASSERT_EQ(var.value.size(), 4u) << "one language and code page pair";
  ByteReader in(var.value);
  // Language first, then code page, each a 16-bit word.
  EXPECT_EQ(in.u16le(), 0x0000);
  EXPECT_EQ(in.u16le(), 0x04B0);
}

// --- manifest ------------------------------------------------------------------------------------

/// An element of the manifest: its name, attributes and nesting depth.
struct XmlElement {
  std::string name;
  // Keyed by name, so the order in which attributes are written does not affect comparisons.
  std::map<std::string, std::string> attributes;
  int depth = 0;
};

// Just enough XML for a manifest: the declaration, comments, elements with quoted attributes and
// whitespace between them. Anything else (text content, CDATA, entities) is reported as an error.
std::expected<std::vector<XmlElement>, std::string> parse_manifest_elements(std::string_view xml) {
  std::vector<XmlElement> out;
  // Names of the elements still open, innermost last; its size is the depth of the next element.
  std::vector<std::string> open;
  std::size_t i = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
  };
  // Each pass consumes one whitespace character, declaration, comment, end tag or start tag, and
  // leaves i just behind it.
  while (i < xml.size()) {
    if (is_space(xml[i])) {
      ++i;
      continue;
    }
    if (xml[i] != '<') return std::unexpected("text content at " + std::to_string(i));
    if (xml.substr(i, 5) == "<?xml") {
      // Even a space before the declaration is an error.
      if (i != 0) return std::unexpected("XML declaration not at the start");
      const auto end = xml.find("?>", i);
      if (end == std::string_view::npos) return std::unexpected("unterminated declaration");
      i = end + 2;
      continue;
    }
    if (xml.substr(i, 4) == "<!--") {
      const auto end = xml.find("-->", i);
      if (end == std::string_view::npos) return std::unexpected("unterminated comment");
      i = end + 3;
      continue;
    }
    if (xml.substr(i, 2) == "</") {
      std::size_t j = i + 2;
      while (j < xml.size() && is_name(xml[j])) ++j;
      const std::string name(xml.substr(i + 2, j - i - 2));
      while (j < xml.size() && is_space(xml[j])) ++j;
      // An end tag must name the innermost open element. The emptiness test comes before back(),
      // which needs a non-empty vector.
      if (j >= xml.size() || xml[j] != '>' || open.empty() || open.back() != name)
        return std::unexpected("mismatched end tag " + name);
      open.pop_back();
      i = j + 1;
      continue;
    }
    std::size_t j = i + 1;
    while (j < xml.size() && is_name(xml[j])) ++j;
    // The depth is taken before the element is pushed, so the root gets 0 and its child 1.
    XmlElement element{std::string(xml.substr(i + 1, j - i - 1)), {}, static_cast<int>(open.size())};
    // This also rejects CDATA and DOCTYPE, because '!' is not a name character and the name stays
    // empty.
    if (element.name.empty()) return std::unexpected("bad tag at " + std::to_string(i));
    while (true) {
      while (j < xml.size() && is_space(xml[j])) ++j;
      if (j >= xml.size()) return std::unexpected("unterminated tag " + element.name);
      if (xml[j] == '>') {
        open.push_back(element.name);
        ++j;
        break;
      }
      // A self-closing element is not pushed: it expects no end tag, and what follows keeps the
      // same depth.
      if (xml.substr(j, 2) == "/>") {
        j += 2;
        break;
      }
      const std::size_t name_start = j;
      while (j < xml.size() && is_name(xml[j])) ++j;
      const std::string attribute(xml.substr(name_start, j - name_start));
      while (j < xml.size() && is_space(xml[j])) ++j;
      // The test on j + 1 guarantees a character after the '='. An empty name catches stray
      // characters such as a lone '/'.
      if (attribute.empty() || j + 1 >= xml.size() || xml[j] != '=')
        return std::unexpected("bad attribute in " + element.name);
      ++j;
      while (j < xml.size() && is_space(xml[j])) ++j;
      if (j >= xml.size() || (xml[j] != '"' && xml[j] != '\''))
        return std::unexpected("unquoted attribute " + attribute);
      // The value ends at the same kind of quote that opened it, so the other kind may appear
      // inside.
      const auto close = xml.find(xml[j], j + 1);
      if (close == std::string_view::npos) return std::unexpected("unterminated attribute " + attribute);
      const std::string value(xml.substr(j + 1, close - j - 1));
      if (value.find('&') != std::string::npos) return std::unexpected("entity in attribute " + attribute);
      // emplace leaves an existing entry alone and returns false, which is how a repeated
      // attribute is found.
      if (!element.attributes.emplace(attribute, value).second)
        return std::unexpected("repeated attribute " + attribute);
      j = close + 1;
    }
    out.push_back(std::move(element));
    i = j;
  }
  if (!open.empty()) return std::unexpected("unclosed element " + open.back());
  return out;
}

TEST_F(WindowsResources, ManifestIsTheCommonControlsDependencyAndNothingElse) {
  const Resource* manifest = find(rt_manifest, 1);
  ASSERT_NE(manifest, nullptr);
  const auto source = read_file(icons_dir / "nubo.manifest");
  ASSERT_TRUE(source.has_value());
  EXPECT_TRUE(std::equal(manifest->data.begin(), manifest->data.end(), source->begin(), source->end()));

  // The length is passed explicitly because resource data has no terminating NUL to rely on.
  const std::string_view xml(reinterpret_cast<const char*>(manifest->data.data()), manifest->data.size());
  const auto elements = parse_manifest_elements(xml);
  ASSERT_TRUE(elements.has_value()) << elements.error();
  // No trustInfo (execution level) and no application/windowsSettings (DPI awareness).
  std::vector<std::pair<std::string, int>> shape;
  for (const auto& e : *elements) shape.emplace_back(e.name, e.depth);
  // Elements come in document order, so names with depths fix the whole nesting: a single chain of
  // four.
  const std::vector<std::pair<std::string, int>> expected_shape{
      {"assembly", 0}, {"dependency", 1}, {"dependentAssembly", 2}, {"assemblyIdentity", 3}};
  // Fatal, since the checks below index elements 0 to 3.
  ASSERT_EQ(shape, expected_shape);

  const std::map<std::string, std::string> assembly{{"xmlns", "urn:schemas-microsoft-com:asm.v1"},
                                                    {"manifestVersion", "1.0"}};
  EXPECT_EQ((*elements)[0].attributes, assembly);
  EXPECT_TRUE((*elements)[1].attributes.empty());
  EXPECT_TRUE((*elements)[2].attributes.empty());
  // Whole maps are compared, so an additional attribute fails just as a missing one does.
  const std::map<std::string, std::string> identity{{"type", "win32"},
                                                    {"name", "Microsoft.Windows.Common-Controls"},
                                                    {"version", "6.0.0.0"},
                                                    {"processorArchitecture", "*"},
                                                    {"publicKeyToken", "6595b64144ccf1df"},
                                                    {"language", "*"}};
  EXPECT_EQ((*elements)[3].attributes, identity);
}

}  // namespace
}  // namespace nubo::test
