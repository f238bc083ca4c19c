/*
 * Fails when a text that ships holds a word from the lists below. A small scanner cuts C++ sources
 * into string literals, a matcher looks each text up in two word lists, and a short exemption
 * table lets stored names pass in the source scan alone. The first test proves scanner and matcher
 * on a probe file, the second runs them over the source folders and packaging files, and the third
 * builds page models and checks the finished texts. The source scan sees literals one by one,
 * while the model check sees texts after values are filled in. The second and third tests also
 * count what they looked at, so an empty run cannot pass.
 */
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

#include "app/windows/DiagnosticsPage.h"
#include "app/windows/NotificationSettingsSection.h"
#include "app/windows/SyncSettingsSection.h"
#include "base/BundleInfo.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "snapshot/DiagnosticLogEntry.h"

namespace brelt {
namespace shipped_texts_test {
namespace {

namespace fs = std::filesystem;

// Words that name the platform the program was first designed for, or things of it that do not
// exist on a Linux desktop (its shared containers, its signing, its menu bar). None of them is
// true here, so no text the person reads may hold one, in either language.
constexpr std::array<std::string_view, 29> kForeignWords = {"macOS",
                                                            "iPhone",
                                                            "iPad",
                                                            "Apple ID",
                                                            "Apple Account",
                                                            "Apple Watch",
                                                            "Apple Developer",
                                                            "Xcode",
                                                            "keychain",
                                                            "Keychain",
                                                            "키체인",
                                                            "System Settings",
                                                            "Finder",
                                                            "Dock",
                                                            "this Mac",
                                                            "in Terminal",
                                                            "close Terminal",
                                                            "Terminal closed",
                                                            "app bundle",
                                                            "앱 번들",
                                                            "App Group",
                                                            "Application Support",
                                                            "메뉴 막대",
                                                            "프로비저닝",
                                                            "development build",
                                                            "개발 빌드",
                                                            "signing/",
                                                            "서명/",
                                                            "entitlement"};

// Matched in any letter case: "iCloud", "icloud_sync_failed", "Menu Bar" and "menu bar" alike.
constexpr std::array<std::string_view, 5> kForeignWordsAnyCase = {"icloud", "cloudkit", "menu bar", "provisioning",
                                                                  "app group"};

// The only literals that may hold such a word: keys and names that files written by earlier
// versions rely on, each where it is declared or read, and each only as the whole literal. None of
// them reaches the screen: `ShownTextsNameNothingOfTheOtherPlatform` walks the pages that show
// stored values.
struct StoredName {
  // Path relative to the source root with forward slashes, since it is compared as a plain string
  // with the relative path that the folder scan computes.
  std::string_view file;
  // Spelled as literalsOf returns it: adjacent parts joined, escapes left as written in the
  // source. It must equal the literal entirely, so a longer sentence that contains the name is
  // still reported.
  std::string_view literal;
};
// The size is part of the type, so a seventh entry does not compile until the count is raised. A
// renamed or moved source file needs its entry changed too, or its literal is reported again.
constexpr std::array<StoredName, 6> kStoredNames = {{
    {"base/BundleInfo.h", "BreltCloudKitEnabled"},                         // read from existing bundle-info.json files
    {"core/sync/CloudSyncSchema.h", "iCloud.com.pellwick.brelt.sqlite3"},  // the sync database file moved on start
    {"core/store/AppPrivateState.cpp", "iCloudSyncEnabled"},               // a key of the state file
    {"app/windows/qt/SyncSettingsWidget.cpp", "iCloudToggle"},             // an object name, never drawn
    {"snapshot/DiagnosticLogEntry.cpp", "icloud_sync_failed"},             // old log codes read under new names
    {"snapshot/DiagnosticLogEntry.cpp", "icloud_sync_key_adopted"},
}};

// One result of the scanner. literalsOf returns these in source order, which the probe test relies
// on when it indexes them.
struct Literal {
  // The path as it was handed to the scanner; the folder scan makes it relative to the root before
  // it looks up exemptions or prints it.
  fs::path file;
  // Counted from 1. For joined literals it is the line on which the first part opens, so a word in
  // a later part is reported at the start of the whole text.
  int line = 0;
  // The characters between the quotes in source spelling: an escaped quote stays a backslash and a
  // quote, and escapes are not evaluated.
  std::string text;
};

// The string literals of a C++ source, adjacent ones joined as the compiler joins them; comments,
// character literals and #include lines are skipped.
std::vector<Literal> literalsOf(const fs::path& file) {
  // A file that cannot be opened yields an empty source and so an empty result, not an error. The
  // folder scan's minimum count is there for such a case.
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string src = buffer.str();
  std::vector<Literal> out;
  int line = 1;
  // True while only blanks, line breaks, comments or #include lines have followed an ordinary
  // literal; the next ordinary literal then continues that one instead of starting a new entry.
  bool joinable = false;
  // Every branch that consumes several characters leaves i on the last one it used, because the
  // loop adds one. Comments and literals are each swallowed whole from their first character, so a
  // quote in a comment opens no literal and the two slashes in a web address inside a string start
  // no comment.
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '\n') {
      // Line breaks leave joinable untouched, which is how a text split over several source lines
      // becomes one entry.
      ++line;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      // Steps back so that the main loop meets the line break itself and counts it; otherwise
      // later line numbers would be one too small.
      --i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      for (i += 2; i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/'); ++i) {
        // The newlines inside a block comment never reach the main loop, so they have to be
        // counted here.
        if (src[i] == '\n') ++line;
      }
      // The inner loop stops on the closing asterisk; this moves to the slash, so that the slash
      // is not taken for the start of another comment.
      ++i;
      continue;
    }
    // A quoted header name is a path and not a text, so the whole line is passed over. The probe
    // includes a header named after the platform to hold this.
    if (c == '#' && src.compare(i, 8, "#include") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
      --i;
      continue;
    }
    // The quote in 1'000 separates digits. Taken as the start of a character literal, it would
    // swallow the code up to the next single quote, along with the strings in between.
    if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1])) != 0) continue;  // 1'000
    // Character literals must be consumed because one may hold a double quote, as '"' does, which
    // would otherwise open a string and turn the rest of the file inside out.
    if (c == '\'') {
      for (++i; i < src.size() && src[i] != '\''; ++i) {
        // Skips the escaped character, so that the quote in '\'' does not end the literal early.
        if (src[i] == '\\') ++i;
      }
      joinable = false;
      continue;
    }
    if (c == '"' && i > 0 && src[i - 1] == 'R') {
      // A raw string: R"delimiter( ... )delimiter"
      const auto open = src.find('(', i);
      // The text between the opening quote and the parenthesis is the delimiter. For R"x(a
      // "Finder" b)x" it is x, so the end searched for is )x" and the inner quotes stay part of
      // the text.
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
        // Pushes the backslash and moves on, so the next line stores the escaped character without
        // the loop testing it as a closing quote.
        if (src[i] == '\\' && i + 1 < src.size()) text.push_back(src[i++]);
        text.push_back(src[i]);
      }
      // A word may be split across two source parts: "the mac" followed by "OS keychain" shows its
      // first word only once they are joined. The entry keeps the line of its first part.
      if (joinable && !out.empty()) {
        out.back().text += text;
      } else {
        out.push_back({file, start, text});
      }
      joinable = true;
      continue;
    }
    // Any other character, such as a comma or a parenthesis, ends the run, so two arguments of one
    // call stay two entries.
    if (c != ' ' && c != '\t' && c != '\r') joinable = false;
  }
  return out;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which the
// bytes of Korean text would be where char is signed.
std::string lowercasedASCII(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Matches substrings, not whole words, so "Dock" is also found in "Docking". Each listed word is
// returned at most once, in list order with the exact list first, and in the list's spelling
// rather than the text's. A word on both lists gives two results, as "App Group ID" shows in the
// test below.
std::vector<std::string> foreignWordsIn(const std::string& text) {
  std::vector<std::string> found;
  for (auto word : kForeignWords) {
    if (text.find(word) != std::string::npos) found.emplace_back(word);
  }
  const std::string lower = lowercasedASCII(text);
  for (auto word : kForeignWordsAnyCase) {
    if (lower.find(word) != std::string::npos) found.emplace_back(word);
  }
  return found;
}

// File and literal must match within the same entry; a known literal in another file is not
// exempt.
bool isStoredName(const std::string& relativeFile, const std::string& literal) {
  return std::any_of(kStoredNames.begin(), kStoredNames.end(),
                     [&](const StoredName& n) { return n.file == relativeFile && n.literal == literal; });
}

TEST(ShippedTextsTest, TheScannerFindsWordsInJoinedLiteralsOnly) {
  const fs::path file = fs::path(::testing::TempDir()) / "shipped_texts_probe.cpp";
  {
    // The stream lives in its own block so that it is closed, and its content written out, before
    // the scanner opens the file.
    std::ofstream out(file, std::ios::binary);
    // Each probe line aims at one branch: include, line comment, block comment over two lines,
    // separate and joined arguments, a quoted double quote, digit separators, and a raw string.
    out << "#include \"providers/macOS.h\"\n"
           "// macOS in a comment\n"
           "/* iCloud in a block\n comment */\n"
           "auto a = text(l, \"키체인 인증\", \"the mac\"\n"
           "              \"OS keychain\");\n"
           "auto b = '\"'; auto c = \"BreltCloudKitEnabled\"; int n = 1'000'000;\n"
           "auto d = R\"x(a \"Finder\" b)x\";\n";
  }
  const auto literals = literalsOf(file);
  // Fatal on a wrong count, because the checks below index the result directly.
  ASSERT_EQ(literals.size(), 4u);
  EXPECT_EQ(literals[0].line, 5);
  EXPECT_EQ(foreignWordsIn(literals[0].text), std::vector<std::string>{"키체인"});
  EXPECT_EQ(literals[1].text, "the macOS keychain");
  EXPECT_EQ(foreignWordsIn(literals[1].text), (std::vector<std::string>{"macOS", "keychain"}));
  EXPECT_EQ(foreignWordsIn(literals[2].text), std::vector<std::string>{"cloudkit"});
  EXPECT_EQ(literals[3].text, "a \"Finder\" b");
  EXPECT_EQ(literals[3].line, 8);
  fs::remove(file);

  // Any letter case for the words that a sentence may capitalise; the exact form for the others.
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  // The last three rows are near misses that must stay clean: "docked" differs from "Dock" in
  // case, and "/MenuBar" lacks the space that "menu bar" has.
  const Case cases[] = {
      {"Menu Bar", {"menu bar"}},
      {"Show figures in the menu bar", {"menu bar"}},
      {"App Group ID", {"App Group", "app group"}},
      {"icloud_sync_failed", {"icloud"}},
      {"Not accessible (check signing/provisioning)", {"signing/", "provisioning"}},
      {"Application Support", {"Application Support"}},
      {"메뉴 막대 표시", {"메뉴 막대"}},
      {"docked to the right", {}},
      {"/MenuBar", {}},
      {"Folder shared with the widget", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(foreignWordsIn(c.text), c.found) << c.text;

  // A stored name passes only as the whole literal, in the file that declares or reads it.
  EXPECT_TRUE(isStoredName("base/BundleInfo.h", "BreltCloudKitEnabled"));
  EXPECT_FALSE(isStoredName("app/windows/DiagnosticsPage.cpp", "BreltCloudKitEnabled"));
  EXPECT_FALSE(isStoredName("base/BundleInfo.h", "Pending (enable BreltCloudKitEnabled for this build)"));
}

// Findings are added as non-fatal failures, so one run lists each offending literal with its file
// and line.
TEST(ShippedTextsTest, NoShippedTextNamesTheOtherPlatform) {
  const fs::path root = BRELT_SOURCE_DIR;
  std::size_t scanned = 0;
  // The tests folder is left out, since this very file is full of the listed words. A new source
  // folder has to be added here to be scanned.
  for (const char* folder : {"app", "base", "bridge", "core", "platform", "providers", "snapshot", "widget"}) {
    // Throws when a folder is missing, so a renamed folder fails the test instead of going
    // unscanned.
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".in")) continue;
      for (const auto& literal : literalsOf(entry.path())) {
        // Counted before the exemption check, because the total measures how much was read, not
        // how much was judged.
        ++scanned;
        const std::string file = fs::relative(literal.file, root).string();
        if (isStoredName(file, literal.text)) continue;
        for (const auto& word : foreignWordsIn(literal.text)) {
          ADD_FAILURE() << file << ":" << literal.line << ": \"" << word << "\" in \"" << literal.text << "\"";
        }
      }
    }
  }
  // Guards against a scan that silently read nothing.
  EXPECT_GT(scanned, 1000u);

  // The desktop entries' names, comments and keywords, and the package's description.
  std::size_t entryLines = 0;
  // Checks the whole line, key included, for lines that begin with one of the prefixes. "Name"
  // therefore also covers translated keys such as Name[ko]. Stored names get no exemption here.
  const auto scanLines = [&](const fs::path& file, const std::vector<std::string_view>& prefixes) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (std::none_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return line.starts_with(p); })) {
        continue;
      }
      ++entryLines;
      for (const auto& word : foreignWordsIn(line)) {
        ADD_FAILURE() << fs::relative(file, root).string() << ":" << number << ": \"" << word << "\" in \"" << line
                      << "\"";
      }
    }
  };
  for (const char* entry : {"desktop/brelt.desktop.in", "desktop/omblet.desktop.in"}) {
    scanLines(root / entry, {"Name", "GenericName", "Comment", "Keywords"});
  }
  scanLines(root / "CMakeLists.txt", {"set(CPACK_PACKAGE_DESCRIPTION"});
  // A file that cannot be opened contributes no lines and raises no error, so this minimum is what
  // notices it.
  EXPECT_GE(entryLines, 6u);
}

/// Every text of the pages that put stored values on screen (the diagnostics page with its log and
/// the sync status, in each state), in both languages; no word is exempt here.
TEST(ShippedTextsTest, ShownTextsNameNothingOfTheOtherPlatform) {
  // Log entries as an earlier version stored them, under its codes.
  std::vector<DiagnosticLogEntry> logs;
  for (const char* code : {"icloud_sync_failed", "icloud_sync_key_adopted", "codex_timeout"}) {
    // The entries are decoded from JSON instead of being built directly, so that the old codes
    // pass through the same reading step as a stored log.
    auto entry = json::decode<DiagnosticLogEntry>(std::string(R"({"id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F",)") +
                                                  R"("timestamp":0,"code":")" + code + R"("})");
    // Fatal, because the entry is dereferenced on the next line.
    ASSERT_TRUE(entry.ok()) << code;
    logs.push_back(*entry);
  }
  std::vector<CloudSyncStatus> statuses = {CloudSyncStatus::disabled(),
                                           CloudSyncStatus::idle(),
                                           CloudSyncStatus::syncing(),
                                           CloudSyncStatus::synced(Date(0)),
                                           CloudSyncStatus::savedOnThisComputer(Date(0)),
                                           CloudSyncStatus::failed("timeout")};
  // Each availability becomes a status of its own, so with the six above there are twelve statuses
  // to walk.
  for (const auto& availability :
       {CloudSyncAvailability::available(), CloudSyncAvailability::entitlementMissing(),
        CloudSyncAvailability::noAccount(), CloudSyncAvailability::restricted(),
        CloudSyncAvailability::temporarilyUnavailable(), CloudSyncAvailability::error("refused")}) {
    statuses.push_back(CloudSyncStatus::unavailable(availability));
  }

  std::size_t shown = 0;
  // Counts each text, even an empty one, and reports without stopping. The exemption table is
  // deliberately not consulted.
  const auto check = [&](const std::string& where, const std::string& text) {
    ++shown;
    for (const auto& word : foreignWordsIn(text))
      ADD_FAILURE() << where << ": \"" << word << "\" in \"" << text << "\"";
  };
  for (const auto language : {ResolvedAppLanguage::en, ResolvedAppLanguage::ko}) {
    // The flag switches between two opposite setups, so that texts for missing locations, a failed
    // write and a local sync file are built as well as those for a complete setup.
    for (const bool configured : {false, true}) {
      for (const auto& status : statuses) {
        DiagnosticsPage::Input input;
        input.language = language;
        input.locations =
            configured ? DiagnosticsPage::appGroupLocations(BundleInfo::builtIn()) : DiagnosticsPage::Locations{};
        input.lastAppGroupWriteError = configured ? std::nullopt : std::optional<std::string>("denied");
        input.appSupportDirectory = "/home/u/.local/share/Brelt";
        input.isCloudKitProvisioned = configured;
        if (!configured) input.syncDatabaseFile = SQLiteCloudDatabase::defaultFile("/home/u/.local/share/Brelt");
        input.cloudSyncStatus = status;
        input.diagnosticLogs = logs;
        const auto m = DiagnosticsPage::model(input);
        for (const auto& t :
             {m.navigationTitle, m.heading, m.pathsTitle, m.pathsExplanation, m.widgetTitle, m.widgetExplanation,
              m.forceSync.title, m.forceSync.description, m.requestTimelines.title, m.requestTimelines.description,
              m.cloudTitle, m.cloudExplanation, m.logTitle, m.logExplanation, m.emptyLogText.value_or("")}) {
          check("diagnostics", t);
        }
        // Label and value are checked as one string. No listed word contains an equals sign, so
        // joining them this way cannot create a match of its own.
        for (const auto& row : m.pathRows) check("diagnostics path row", row.label + " = " + row.value);
        for (const auto& row : m.cloudRows) check("diagnostics sync row", row.label + " = " + row.value);
        for (const auto& row : m.logRows)
          check("diagnostics log row", row.service + " " + row.code + " " + row.reason.value_or(""));
        check("force sync result", DiagnosticsPage::forceSyncResult(language, "denied", Date(0), TimeZone::utc()));

        SyncSettingsSection::Input sync;
        sync.language = language;
        sync.iCloudSyncEnabled = configured;
        sync.cloudSyncStatus = status;
        sync.syncThisComputerOnly = !configured;
        const auto s = SyncSettingsSection::model(sync);
        for (const auto& t : {s.intervalLabel, s.easingTitle, s.nextSyncLabel, s.listUpdatedLabel, s.iCloudTitle,
                              s.statusLabel, s.statusText, s.syncNowTitle, s.footer}) {
          check("sync settings", t);
        }
      }
    }
    // This input takes only the language, so it is built once per language, outside the loops over
    // setups and statuses.
    NotificationSettingsSection::Input notifications;
    notifications.language = language;
    const auto n = NotificationSettingsSection::model(notifications);
    check("notification settings", n.syncFailureTitle + " " + n.footer);
    const auto failure = RefreshNotificationText::syncFailureMessage(AIProvider::anthropic, "codex_timeout", language);
    check("failure notification", failure.title + " " + failure.body);
  }
  // The fixed texts alone give 2 languages × 2 setups × 12 statuses × 25 texts = 1200 checks,
  // before any rows. Falling to 500 would mean that the loops had lost most of their cases.
  EXPECT_GT(shown, 500u);
}

}  // namespace
}  // namespace shipped_texts_test
}  // namespace brelt
