/*
 * Checks the models behind two confirmation sheets: one previews a change to a status line
 * setting, the other confirms running a downloaded install script. Each model is built from a
 * plain value and a language, and gives the texts the sheet shows. The button methods take a
 * struct of callbacks, which the tests fill with lambdas that record their calls, because the
 * order of closing and acting differs between the sheets. The file size texts are tested apart
 * from the sheet.
 */
#include <gtest/gtest.h>

#include "app/windows/InstallScriptSheetModel.h"
#include "app/windows/StatusLinePreviewSheetModel.h"

namespace brelt {
namespace preview_sheet_model_test {
namespace {

// Only the two values that decide the note and the chained command are parameters. Tests that need
// another provider change the returned copy.
StatusLineChangePreview preview(bool hadExisting, std::optional<std::string> command) {
  StatusLineChangePreview p;
  p.provider = BridgeProvider::claude;
  p.settingsPath = "/home/me/.claude/settings.json";
  p.hadExistingStatusLine = hadExisting;
  p.existingCommand = std::move(command);
  p.beforeSnippet = "{}";
  p.afterSnippet = "{\n  \"statusLine\" : {}\n}";
  return p;
}

TEST(StatusLinePreviewSheetTest, TitlesPerProviderAndLanguage) {
  StatusLineChangePreview p = preview(false, std::nullopt);
  EXPECT_EQ(StatusLinePreviewSheetModel(p, ResolvedAppLanguage::en).title(),
            "Preview: Connect the Claude Code Status Line");
  EXPECT_EQ(StatusLinePreviewSheetModel(p, ResolvedAppLanguage::ko).title(), "Claude Code 상태 표시줄 연결 미리보기");
  // Only the provider changes, so the path still points at the Claude settings. The file line must
  // therefore print the path it was given and not derive one from the provider.
  p.provider = BridgeProvider::antigravity;
  EXPECT_EQ(StatusLinePreviewSheetModel(p, ResolvedAppLanguage::en).title(),
            "Preview: Connect the Antigravity CLI Status Line");
  EXPECT_EQ(StatusLinePreviewSheetModel(p, ResolvedAppLanguage::en).fileLine(),
            "File to change: /home/me/.claude/settings.json");
  EXPECT_EQ(StatusLinePreviewSheetModel(p, ResolvedAppLanguage::ko).fileLine(),
            "변경 대상 파일: /home/me/.claude/settings.json");
}

TEST(StatusLinePreviewSheetTest, NoteAndChainedCommand) {
  const std::string existingNote =
      "An existing statusLine command is backed up and keeps getting the same standard input, so its output is "
      "preserved.";
  const std::string newNote =
      "There is no statusLine setting yet, so only Brelt's entry is added. Disconnecting removes only what Brelt "
      "added.";
  struct Case {
    const char* name;
    bool hadExisting;
    std::optional<std::string> command;
    std::string note;
    std::optional<std::string> chained;
  };
  // The note depends on whether an entry exists, the chained command on both values. A command of
  // only spaces, tabs or newlines counts as none, outer white space is trimmed while inner spaces
  // stay, and a command without an existing entry is ignored.
  const Case cases[] = {
      {"entry without a command", true, std::nullopt, existingNote, std::nullopt},
      {"blank command", true, " \n\t ", existingNote, std::nullopt},
      {"command trimmed", true, "\n  ~/bin/line.sh --x  \n", existingNote, "~/bin/line.sh --x"},
      {"no entry, even with a command", false, "echo hi", newNote, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusLinePreviewSheetModel sheet(preview(c.hadExisting, c.command), ResolvedAppLanguage::en);
    EXPECT_EQ(sheet.note(), c.note);
    EXPECT_EQ(sheet.chainedCommand(), c.chained);
  }
}

TEST(StatusLinePreviewSheetTest, CancelOnlyClosesAndApplyConnectsThenCloses) {
  std::vector<std::string> calls;
  StatusLinePreviewSheetActions actions;
  // The lambdas capture calls by reference, so all callbacks write to one list and their relative
  // order can be checked.
  actions.confirmStatusLineConnect = [&](StatusLineChangePreview p) { calls.push_back("connect " + p.id()); };
  actions.dismiss = [&] { calls.push_back("dismiss"); };
  const StatusLinePreviewSheetModel sheet(preview(false, std::nullopt), ResolvedAppLanguage::en);
  sheet.cancel(actions);
  EXPECT_EQ(calls, (std::vector<std::string>{"dismiss"}));
  calls.clear();
  sheet.applyAndConnect(actions);
  // The id joins provider and settings path with a dash. Connecting must come before closing, and
  // the preview must reach the callback complete enough to give that id.
  EXPECT_EQ(calls, (std::vector<std::string>{"connect claude-/home/me/.claude/settings.json", "dismiss"}));
}

VerifiedInstallScript script() {
  VerifiedInstallScript s;
  // Gives 12,345 bytes, which the size row below shows as "12 KB".
  s.data = std::string(12'345, 'x');
  s.sha256Hex = std::string(64, 'a');
  // The id equals the hash, so its first four characters are "aaaa" in the install test.
  s.id = s.sha256Hex;
  s.sourceURL = "https://antigravity.google/install.sh";
  s.finalURL = s.sourceURL;
  s.scriptText = s.data;
  return s;
}

TEST(InstallScriptSheetTest, DetailRowsInBothLanguages) {
  using Row = InstallScriptSheetModel::DetailRow;
  const InstallScriptSheetModel en(script(), ResolvedAppLanguage::en);
  EXPECT_EQ(en.title(), "Confirm the official Antigravity CLI (agy) install");
  EXPECT_EQ(
      en.detailRows(),
      (std::vector<Row>{{"Request URL", "https://antigravity.google/install.sh"},
                        {"Final URL", "https://antigravity.google/install.sh"},
                        {"Size", "12 KB"},
                        {"SHA-256", std::string(64, 'a')},
                        {"Runs as", "/bin/bash --noprofile --norc (isolated temporary folder · system-first PATH)"}}));
  const InstallScriptSheetModel ko(script(), ResolvedAppLanguage::ko);
  EXPECT_EQ(ko.title(), "Antigravity CLI (agy) 공식 자동 설치 확인");
  // Only the labels are compared in Korean; the English part has already checked the values row by
  // row.
  std::vector<std::string> labels;
  for (const Row& r : ko.detailRows()) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"요청 URL", "최종 URL", "크기", "SHA-256", "실행 방식"}));
}

TEST(InstallScriptSheetTest, FileSizeTexts) {
  struct Case {
    std::uint64_t bytes;
    std::string en, ko;
  };
  // Units are decimal: 262,144 bytes are 262 KB, not 256. Rounding happens before the unit is
  // chosen, so 999,600 bytes would round to 1,000 KB and become "1.0 MB". Megabytes keep one
  // decimal and kilobytes none. Zero has its own English wording, and a single byte takes the
  // singular.
  const Case cases[] = {
      {0, "Zero KB", "0KB"},          {1, "1 byte", "1바이트"},     {999, "999 bytes", "999바이트"},
      {1'499, "1 KB", "1KB"},         {262'144, "262 KB", "262KB"}, {999'600, "1.0 MB", "1.0MB"},
      {1'560'000, "1.6 MB", "1.6MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(fileSizeText(c.bytes, ResolvedAppLanguage::en), c.en);
    EXPECT_EQ(fileSizeText(c.bytes, ResolvedAppLanguage::ko), c.ko);
  }
}

TEST(InstallScriptSheetTest, CancelClearsThenClosesAndInstallClosesFirst) {
  std::vector<std::string> calls;
  InstallScriptSheetActions actions;
  actions.clearActiveAgyInstallPreview = [&] { calls.push_back("clear"); };
  actions.confirmAgyCLIInstall = [&](VerifiedInstallScript s) { calls.push_back("install " + s.id.substr(0, 4)); };
  actions.dismiss = [&] { calls.push_back("dismiss"); };
  const InstallScriptSheetModel sheet(script(), ResolvedAppLanguage::en);
  sheet.cancel(actions);
  // Cancelling clears the held preview before the sheet closes.
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "dismiss"}));
  calls.clear();
  sheet.install(actions);
  // The order is the reverse of the status line sheet: this one closes first and only then starts
  // the install. Swapping the two calls in the model breaks this line.
  EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "install aaaa"}));
}

}  // namespace
}  // namespace preview_sheet_model_test
}  // namespace brelt
