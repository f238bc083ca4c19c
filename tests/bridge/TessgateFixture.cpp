/*
 * Supplies the documents the bridge tests feed to Tessgate, starts the binary and reads back what
 * it left on disk. A test may first record an original command, then runs Tessgate and inspects
 * the inbox. These steps share no memory, only files below the temporary home.
 */
#include "TessgateFixture.h"

#include <algorithm>

#include "base/CLIIntegrationStateFile.h"
#include "base/Json.h"
#include "base/NumberFormat.h"

namespace brelt::testing {

// `sessionID` is pasted in without JSON escaping, so it must hold no quote or backslash. Only the
// five-hour figure follows the argument: 42 used is read back as 58 remaining.
std::string claudeDocument(double fiveHourUsedPercentage, const std::string& sessionID) {
  return R"({
  "hook_event_name": "Status",
  "session_id": ")" +
         sessionID + R"(",
  "transcript_path": "/home/p/.claude/projects/src/session.jsonl",
  "cwd": "/home/p/src",
  "model": {"id": "claude-opus-4-1", "display_name": "Opus"},
  "workspace": {"current_dir": "/home/p/src", "project_dir": "/home/p/src"},
  "version": "2.1.348",
  "output_style": {"name": "default"},
  "cost": {"total_cost_usd": 0.0123, "total_duration_ms": 45000, "total_api_duration_ms": 2300,
           "total_lines_added": 156, "total_lines_removed": 23},
  "exceeds_200k_tokens": false,
  "rate_limits": {
    "five_hour": {"used_percentage": )" +
         formatShortest(fiveHourUsedPercentage) + R"(, "resets_at": 1767240000},
    "seven_day": {"used_percentage": 7.5, "resets_at": 1767600000}
  }
})";
}

std::string antigravityDocument(double geminiRemainingFraction) {
  return R"({
  "product": "antigravity",
  "version": "0.9.1",
  "model": "gemini-3-pro",
  "plan_tier": "Pro",
  "quota": {
    "gemini-5h": {"remaining_fraction": )" +
         formatShortest(geminiRemainingFraction) + R"(, "reset_time": "2026-01-01T05:00:00Z"},
    "gemini-weekly": {"remaining_fraction": 0.5, "reset_time": "2026-01-05T00:00:00Z"}
  }
})";
}

std::filesystem::path TessgateFixture::appSupport() const { return home() / ".local" / "share" / "Brelt"; }

// Starts from an empty state, so a second call drops another provider's record. With no command
// the entry is still written, marked as having had no status line.
void TessgateFixture::recordOriginalCommand(BridgeProvider provider, const std::optional<std::string>& command) {
  CLIIntegrationStateFile state;
  CLIIntegrationBackup backup;
  backup.provider = provider;
  backup.settingsPath = (home() / "settings.json").string();
  backup.installedCommand = "'" + kTessgatePath + "' --provider " + std::string(rawValue(provider));
  backup.hadOriginalStatusLine = command.has_value();
  backup.originalCommand = command;
  backup.connectedAt = Date(1767225600);
  state.integrations.emplace(std::string(rawValue(provider)), backup);
  // A failure here returns from this helper only; the calling test goes on.
  ASSERT_TRUE(state.write(stateFile()));
}

std::vector<std::filesystem::path> TessgateFixture::inboxFiles() const {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code, a missing inbox gives an empty list instead of an exception, so tests can
  // count before the first run.
  for (const auto& entry : std::filesystem::directory_iterator(inbox(), error)) {
    if (entry.path().filename().string().front() != '.') files.push_back(entry.path());
  }
  // Directory order is unspecified. Envelope names begin with their milliseconds, so sorting puts
  // earlier ones first, and tests index the result by that order.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<BridgeInboxEnvelope> TessgateFixture::inboxEnvelopes() const {
  std::vector<BridgeInboxEnvelope> envelopes;
  for (const auto& file : inboxFiles()) {
    auto decoded = json::decode<BridgeInboxEnvelope>(readFile(file));
    // Not an ASSERT, which cannot return from a non-void function. The bad file is skipped, so the
    // result can be shorter than `inboxFiles()`.
    EXPECT_TRUE(decoded) << file << " does not decode";
    if (decoded) envelopes.push_back(std::move(*decoded));
  }
  return envelopes;
}

ChildRunResult TessgateFixture::runTessgate(BridgeProvider provider, const std::string& input,
                                            const ChildRunOptions& options) {
  // The explicit state file lets Tessgate find this folder even when `options` changes
  // XDG_DATA_HOME.
  return runChild(kTessgatePath, {"--provider", std::string(rawValue(provider)), "--state-file", stateFile().string()},
                  input, options);
}

}  // namespace brelt::testing
