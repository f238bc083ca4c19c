#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brelt {
namespace shipped_texts_test {
namespace {

namespace fs = std::filesystem;

// Words that name the platform the program was first designed for. None of them is true on a
// Linux desktop, so no text the person reads may hold one, in either language.
constexpr std::array<std::string_view, 22> kForeignWords = {
    "macOS",         "iCloud",      "iPhone",        "iPad",           "Apple ID",     "Apple Account",
    "Apple Watch",   "Apple Developer", "Xcode",     "CloudKit",       "keychain",     "Keychain",
    "키체인",         "System Settings", "Finder",    "Dock",           "this Mac",     "in Terminal",
    "close Terminal", "Terminal closed", "app bundle", "앱 번들"};

// Stored keys, file names and identifiers that keep their names because saved files rely on them.
constexpr std::array<std::string_view, 5> kStoredNames = {"BreltCloudKitEnabled", "iCloud.com.pellwick.brelt",
                                                          "iCloudSyncEnabled", "AppleLanguages", "iCloudToggle"};

struct Literal {
  fs::path file;
  int line = 0;
  std::string text;
};

// The string literals of a C++ source, adjacent ones joined as the compiler joins them; comments,
// character literals and #include lines are skipped.
std::vector<Literal> literalsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string src = buffer.str();
  std::vector<Literal> out;
  int line = 1;
  bool joinable = false;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      for (i += 2; i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/'); ++i) {
        if (src[i] == '\n') ++line;
      }
      ++i;
      continue;
    }
    if (c == '#' && src.compare(i, 8, "#include") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1])) != 0) continue;  // 1'000
    if (c == '\'') {
      for (++i; i < src.size() && src[i] != '\''; ++i) {
        if (src[i] == '\\') ++i;
      }
      joinable = false;
      continue;
    }
    if (c == '"' && i > 0 && src[i - 1] == 'R') {
      // A raw string: R"delimiter( ... )delimiter"
      const auto open = src.find('(', i);
      const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
      const auto end = src.find(close, open);
      std::string text = src.substr(open + 1, end - open - 1);
      out.push_back({file, line, text});
      line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      i = end + close.size() - 1;
      joinable = false;
      continue;
    }
    if (c == '"') {
      std::string text;
      const int start = line;
      for (++i; i < src.size() && src[i] != '"'; ++i) {
        if (src[i] == '\\' && i + 1 < src.size()) text.push_back(src[i++]);
        text.push_back(src[i]);
      }
      if (joinable && !out.empty()) {
        out.back().text += text;
      } else {
        out.push_back({file, start, text});
      }
      joinable = true;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r') joinable = false;
  }
  return out;
}

std::vector<std::string> foreignWordsIn(std::string text) {
  for (auto name : kStoredNames) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) text.erase(at, name.size());
  }
  std::vector<std::string> found;
  for (auto word : kForeignWords) {
    if (text.find(word) != std::string::npos) found.emplace_back(word);
  }
  return found;
}

TEST(ShippedTextsTest, TheScannerFindsWordsInJoinedLiteralsOnly) {
  const fs::path file = fs::path(::testing::TempDir()) / "shipped_texts_probe.cpp";
  {
    std::ofstream out(file, std::ios::binary);
    out << "#include \"providers/macOS.h\"\n"
           "// macOS in a comment\n"
           "/* iCloud in a block\n comment */\n"
           "auto a = text(l, \"키체인 인증\", \"the mac\"\n"
           "              \"OS keychain\");\n"
           "auto b = '\"'; auto c = \"BreltCloudKitEnabled\"; int n = 1'000'000;\n"
           "auto d = R\"x(a \"Finder\" b)x\";\n";
  }
  const auto literals = literalsOf(file);
  ASSERT_EQ(literals.size(), 4u);
  EXPECT_EQ(literals[0].line, 5);
  EXPECT_EQ(foreignWordsIn(literals[0].text), std::vector<std::string>{"키체인"});
  EXPECT_EQ(literals[1].text, "the macOS keychain");
  EXPECT_EQ(foreignWordsIn(literals[1].text), (std::vector<std::string>{"macOS", "keychain"}));
  EXPECT_TRUE(foreignWordsIn(literals[2].text).empty());
  EXPECT_EQ(literals[3].text, "a \"Finder\" b");
  EXPECT_EQ(literals[3].line, 8);
  fs::remove(file);
}

TEST(ShippedTextsTest, NoShippedTextNamesTheOtherPlatform) {
  const fs::path root = BRELT_SOURCE_DIR;
  std::size_t scanned = 0;
  for (const char* folder : {"app", "base", "bridge", "core", "platform", "providers", "snapshot", "widget"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".in")) continue;
      for (const auto& literal : literalsOf(entry.path())) {
        ++scanned;
        for (const auto& word : foreignWordsIn(literal.text)) {
          ADD_FAILURE() << fs::relative(literal.file, root).string() << ":" << literal.line << ": \"" << word
                        << "\" in \"" << literal.text << "\"";
        }
      }
    }
  }
  // Guards against a scan that silently read nothing.
  EXPECT_GT(scanned, 1000u);
}

}  // namespace
}  // namespace shipped_texts_test
}  // namespace brelt
