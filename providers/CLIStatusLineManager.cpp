/*
 * Puts a command built here into the "statusLine" member of a CLI's JSON settings file, and undoes
 * that from a backup kept in a separate state file. A status line counts as installed here when
 * its command text equals the recorded installedCommand; disconnect, isConnected and
 * repairIfHelperMoved all rest on that comparison. preview uses the same builders as connect but
 * writes nothing. connect saves the backup before it touches the settings, while disconnect
 * changes the settings before it drops the backup, so the original stays on record as long as it
 * may be needed. Failures travel back as CLIStatusLineFailure values.
 */
#include "providers/CLIStatusLineManager.h"

#include <cerrno>

#include "base/Text.h"

#ifndef BRELT_INSTALL_BINDIR
// The build can define both folders itself. They reach applicationsDirectories, and through a
// caller that passes its list on, they decide which helper locations repairIfHelperMoved prefers.
#define BRELT_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef BRELT_INSTALL_LIBEXECDIR
#define BRELT_INSTALL_LIBEXECDIR "/usr/local/libexec"
#endif

namespace brelt {

std::string CLIStatusLineError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::invalidSettingsJSON:
      return text(language, "기존 CLI 설정 파일의 JSON 형식을 읽을 수 없어 변경을 중단했습니다.",
                  "Stopped without changes: the existing CLI settings file is not valid JSON.");
  }
  // Reached only if `kind` holds a value outside the enumeration; a new Case needs its own branch
  // above, or its text is empty.
  return {};
}

std::string errorDescription(const CLIStatusLineFailure& failure, ResolvedAppLanguage language) {
  // One overload per alternative of CLIStatusLineFailure. std::visit needs a match for each, so a
  // new alternative must get an overload here.
  struct Describe {
    ResolvedAppLanguage language;
    std::string operator()(const CLIStatusLineError& e) const { return e.errorDescription(language); }
    std::string operator()(const AtomicFileIOError& e) const { return e.errorDescription(language); }
    std::string operator()(const json::DecodingError& e) const { return e.description; }
    std::string operator()(const json::EncodingError& e) const { return e.description; }
  };
  return std::visit(Describe{language}, failure);
}

std::string StatusLineChangePreview::id() const { return std::string(rawValue(provider)) + "-" + settingsPath; }

namespace CLIStatusLineManager {

namespace {

// These modes apply to the settings write; the state file's write is called without a mode.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr const char* kStatusLineKey = "statusLine";

// Pretty-printed with sorted keys (the JSON layer keeps keys sorted). Invalid UTF-8 in a text
// cannot be written as JSON.
Result<std::string, json::EncodingError> prettyPrinted(const json::Value& value) {
  try {
    // dump throws on text it cannot encode. Turning that into a value here lets callers stop
    // through their normal error path before a file is written.
    return value.dump(2);
  } catch (const json::Value::exception& e) {
    return json::EncodingError{e.what()};
  }
}

// The result points into `object` and is valid only until that value is changed, moved or
// destroyed. A member whose value is JSON null still gives a non-null pointer, so "statusLine":
// null counts as present.
const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The text "command" of a "statusLine" value, when it is an object that has one.
std::optional<std::string> commandOf(const json::Value* statusLine) {
  if (statusLine == nullptr) return std::nullopt;
  const json::Value* command = member(*statusLine, "command");
  // A command that is a number or an object is treated as no command, so it can never equal a
  // recorded installedCommand.
  if (command == nullptr || !command->is_string()) return std::nullopt;
  return command->get<std::string>();
}

// Lets callers hand makeStatusLine an object or nothing: a "statusLine" that is a string, array or
// null has no members to carry over.
const json::Value* objectOrNull(const json::Value* value) {
  return value != nullptr && value->is_object() ? value : nullptr;
}

// An object holding only `statusLine` (or nothing), as the preview shows it.
std::string snippet(const json::Value* statusLine) {
  // Starting from an explicit object makes the empty case print as "{}"; a default-constructed
  // value would print as "null".
  json::Value object = json::Value::object();
  if (statusLine != nullptr) object[kStatusLineKey] = *statusLine;
  auto text = prettyPrinted(object);
  return text ? *text : std::string("{}");
}

Result<Ok, CLIStatusLineFailure> writeSettings(const json::Value& settings, const Path& settingsURL) {
  // The text is complete before the file is touched, so a value that cannot be serialised leaves
  // the settings as they were. The whole file is laid out anew, with two-space indentation and
  // sorted keys, whatever its earlier formatting.
  auto text = prettyPrinted(settings);
  if (!text) return CLIStatusLineFailure(text.error());
  text->push_back('\n');
  auto written = AtomicFileIO::writeAtomically(*text, settingsURL, kFileMode, kFolderMode);
  if (!written) return CLIStatusLineFailure(written.error());
  return Ok{};
}

Result<Ok, CLIStatusLineFailure> writeState(const CLIIntegrationStateFile& state, const Path& stateFileURL) {
  auto written = state.write(stateFileURL);
  if (!written) {
    // The state file reports its own variant of errors. The generic lambda rewraps whichever one
    // it holds as a CLIStatusLineFailure, so each of them must also be an alternative of that
    // type.
    return std::visit([](const auto& error) { return Result<Ok, CLIStatusLineFailure>(CLIStatusLineFailure(error)); },
                      written.error());
  }
  return Ok{};
}

// The path of a folder URL as Foundation's standardised URL gives it: "." and ".." removed, no
// trailing separator.
std::string standardizedPath(const Path& path) {
  // Works on the text alone and resolves no links. "/usr/local/./bin/" normalises to
  // "/usr/local/bin/", whose empty file name makes the loop step up to "/usr/local/bin"; "/" has
  // no relative part, so the loop leaves it alone.
  Path p = path.lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p.string();
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes in sh, so the quote is closed, an escaped
      // quote added and a new one opened: it's becomes 'it'\''s'. parseQuotedExecutable looks for
      // exactly these four characters.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string makeCommand(BridgeProvider provider, const Path& helperURL, const Path& stateFileURL,
                        const std::optional<Path>& inboxURL, const std::optional<Path>& bridgeStateDirectoryURL,
                        const std::optional<std::string>& accountKey) {
  // The quoted helper path must stay first, because parseQuotedExecutable reads it from the start
  // of the command. The order and spacing of the rest matter too: the full text is recorded and
  // later compared character by character.
  std::string command = shellQuoted(helperURL.native());
  command += " --provider ";
  // The raw value goes in unquoted, so it must be a plain word for the shell.
  command += rawValue(provider);
  command += " --state-file " + shellQuoted(stateFileURL.native());
  if (inboxURL) command += " --inbox " + shellQuoted(inboxURL->native());
  if (bridgeStateDirectoryURL) command += " --bridge-state-dir " + shellQuoted(bridgeStateDirectoryURL->native());
  if (accountKey && !accountKey->empty()) command += " --account-key " + shellQuoted(*accountKey);
  return command;
}

Result<json::Value, CLIStatusLineFailure> readSettings(const Path& at) {
  auto bytes = AtomicFileIO::readBoundedData(at, kMaxSettingsBytes, /*allowSymlink=*/true);
  if (!bytes) {
    const AtomicFileIOError& error = bytes.error();
    // Only a missing file counts as empty. Other read errors, such as denied permission, must
    // fail, or connect would replace settings it could not see with an object holding just its own
    // status line.
    if (error.kind == AtomicFileIOError::Case::posix && error.posixError == ENOENT) return json::Value::object();
    return CLIStatusLineFailure(error);
  }
  // Bytes that are not valid UTF-8 skip the white-space test and go to the parser.
  if (isValidUTF8(*bytes) && trimmingWhitespaceAndNewlines(*bytes).empty()) return json::Value::object();
  auto parsed = json::parse(*bytes);
  if (!parsed) return CLIStatusLineFailure(parsed.error());
  // An array or a bare string is valid JSON but cannot hold "statusLine"; failing here keeps
  // connect from replacing it.
  if (!parsed->is_object()) return CLIStatusLineFailure(CLIStatusLineError::invalidSettingsJSON());
  return std::move(parsed.value());
}

json::Value makeStatusLine(BridgeProvider provider, const json::Value* existing, const std::string& command) {
  // The object is built from nothing, so members of the previous one that are not copied below
  // drop out of the settings. connect keeps them in its backup, from which disconnect can restore
  // them.
  json::Value statusLine = json::Value::object();
  statusLine["type"] = "command";
  statusLine["command"] = command;
  if (const json::Value* padding = existing != nullptr ? member(*existing, "padding") : nullptr) {
    statusLine["padding"] = *padding;
  }
  switch (provider) {
    case BridgeProvider::claude:
      break;
    case BridgeProvider::antigravity: {
      statusLine["enabled"] = true;
      const json::Value* stack = existing != nullptr ? member(*existing, "stack_with_default") : nullptr;
      if (stack != nullptr) {
        // An existing choice wins, which matters on reconnecting: the first connection without an
        // earlier command sets true, and the second copies that true. Recomputing it would find
        // the installed command and switch to false.
        statusLine["stack_with_default"] = *stack;
      } else {
        // Stacking under the CLI's own line only when no command of the person's would be replaced.
        const bool hadCommand = existing != nullptr && member(*existing, "command") != nullptr;
        // A "command" of any JSON type counts here, unlike in commandOf. With no previous object
        // the value is true; with {"command": "x"} it is false.
        statusLine["stack_with_default"] = !hadCommand;
      }
      break;
    }
  }
  return statusLine;
}

std::optional<std::pair<std::string, std::string>> parseQuotedExecutable(std::string_view command) {
  if (command.empty() || command.front() != '\'') return std::nullopt;
  std::string path;
  std::size_t i = 1;
  while (i < command.size()) {
    // This test must come before the one for a closing quote, since the sequence itself begins
    // with a quote. For 'it'\''s' --provider the path is it's and the rest is " --provider".
    // substr shortens its result near the end, so the look-ahead stays in range.
    if (command.substr(i, 4) == "'\\''") {
      path.push_back('\'');
      i += 4;
    } else if (command[i] == '\'') {
      return std::make_pair(std::move(path), std::string(command.substr(i + 1)));
    } else {
      path.push_back(command[i]);
      ++i;
    }
  }
  // The text ended before a closing quote, so there is no complete path to return.
  return std::nullopt;
}

CLIIntegrationStateFile loadState(const Path& from) {
  auto read = CLIIntegrationStateFile::read(from);
  // Any other outcome gives an empty state, so callers cannot tell an unreadable file from one
  // without integrations; disconnect then answers notConnected.
  if (read.kind == VersionedReadResult<CLIIntegrationStateFile>::Case::success) return std::move(*read.value);
  return CLIIntegrationStateFile{};
}

Result<StatusLineChangePreview, CLIStatusLineFailure> preview(BridgeProvider provider, const Path& helperURL,
                                                              const Path& stateFileURL,
                                                              const std::optional<Path>& inboxURL,
                                                              const std::optional<Path>& bridgeStateDirectoryURL,
                                                              const std::optional<std::string>& accountKey,
                                                              const Path& settingsURL) {
  auto settings = readSettings(settingsURL);
  if (!settings) return settings.error();
  const json::Value* existing = member(*settings, kStatusLineKey);
  const std::string command =
      makeCommand(provider, helperURL, stateFileURL, inboxURL, bridgeStateDirectoryURL, accountKey);
  // Built with the same two functions as in connect, so the preview matches what connect installs
  // as long as the inputs and the settings file stay the same.
  const json::Value installed = makeStatusLine(provider, objectOrNull(existing), command);

  StatusLineChangePreview result;
  result.provider = provider;
  result.settingsPath = settingsURL.native();
  // Can be true while existingCommand is empty, for instance when "statusLine" is a string or an
  // object without a text command.
  result.hadExistingStatusLine = existing != nullptr;
  result.existingCommand = commandOf(existing);
  result.beforeSnippet = snippet(existing);
  result.afterSnippet = snippet(&installed);
  result.proposedCommand = command;
  return result;
}

Result<CLIIntegrationBackup, CLIStatusLineFailure> connect(
    BridgeProvider provider, const Path& helperURL, const Path& stateFileURL, const std::optional<Path>& inboxURL,
    const std::optional<Path>& bridgeStateDirectoryURL, const std::optional<std::string>& accountKey,
    const Path& settingsURL, Date now, const FileManager& /*fileManager*/) {
  // 1-2. The settings and their current status line.
  auto settings = readSettings(settingsURL);
  if (!settings) return settings.error();
  // Points into `settings`, so every use of it has to come before the object is moved out below.
  const json::Value* existing = member(*settings, kStatusLineKey);
  const std::optional<std::string> existingCommand = commandOf(existing);

  // 3-5. The recorded state, the earlier backup and the new command.
  CLIIntegrationStateFile state = loadState(stateFileURL);
  const CLIIntegrationBackup* earlier = state.integration(provider);
  const std::string command =
      makeCommand(provider, helperURL, stateFileURL, inboxURL, bridgeStateDirectoryURL, accountKey);

  // 6. Over its own earlier installation the original of the first connection is kept; otherwise
  // the original is what the settings file holds now.
  CLIIntegrationBackup backup;
  backup.provider = provider;
  backup.settingsPath = settingsURL.native();
  backup.installedCommand = command;
  backup.boundAccountKey = accountKey;
  backup.connectedAt = now;
  // Suppose the person's command was "x". A second connect finds the command installed by the
  // first; recording that as the original would lose "x", and disconnect would put back the
  // installed command. An absent command never equals the recorded one, so that case takes the
  // other branch.
  if (earlier != nullptr && existingCommand == earlier->installedCommand) {
    backup.hadOriginalStatusLine = earlier->hadOriginalStatusLine;
    backup.originalStatusLineJSON = earlier->originalStatusLineJSON;
    backup.originalCommand = earlier->originalCommand;
  } else {
    backup.hadOriginalStatusLine = existing != nullptr;
    if (existing != nullptr) {
      // Kept as JSON text, so an original of any type, not just an object, can be restored. If
      // this fails, neither file has been written yet.
      auto original = json::dump(*existing);
      if (!original) return CLIStatusLineFailure(original.error());
      backup.originalStatusLineJSON = std::move(*original);
    }
    backup.originalCommand = existingCommand;
  }

  // 7. The backup first, so that a failure below never leaves an installed command whose
  // original was not recorded.
  state.integrations.insert_or_assign(std::string(rawValue(provider)), backup);
  if (auto written = writeState(state, stateFileURL); !written) return written.error();

  // 8. Then the settings file.
  json::Value updated = std::move(settings.value());
  // The old status line is looked up again in `updated`, because `existing` belonged to the value
  // that was just moved.
  updated[kStatusLineKey] = makeStatusLine(provider, objectOrNull(member(updated, kStatusLineKey)), command);
  if (auto written = writeSettings(updated, settingsURL); !written) return written.error();
  return backup;
}

Result<StatusLineDisconnectResult, CLIStatusLineFailure> disconnect(BridgeProvider provider, const Path& stateFileURL,
                                                                    const Path& settingsURL,
                                                                    const FileManager& fileManager) {
  CLIIntegrationStateFile state = loadState(stateFileURL);
  const CLIIntegrationBackup* backup = state.integration(provider);
  if (backup == nullptr) return StatusLineDisconnectResult::notConnected;

  // This result stands when the settings file is gone: there is nothing to restore, but the backup
  // below is still dropped.
  StatusLineDisconnectResult result = StatusLineDisconnectResult::removedInstalled;
  if (fileManager.fileExists(settingsURL)) {
    auto settings = readSettings(settingsURL);
    if (!settings) return settings.error();
    json::Value& object = *settings;
    // Only the command text decides. An added argument makes it the person's edit, whereas a
    // changed "padding" alone does not, and the whole object is then replaced by the original or
    // removed.
    if (commandOf(member(object, kStatusLineKey)) == backup->installedCommand) {
      std::optional<json::Value> original;
      if (backup->hadOriginalStatusLine && backup->originalStatusLineJSON) {
        // A recorded original that no longer parses leaves `original` empty, so the installed
        // status line is removed instead of staying behind.
        if (auto parsed = json::parse(*backup->originalStatusLineJSON)) original = std::move(parsed.value());
      }
      if (original) {
        object[kStatusLineKey] = std::move(*original);
        result = StatusLineDisconnectResult::restoredOriginal;
      } else {
        object.erase(std::string(kStatusLineKey));
        result = StatusLineDisconnectResult::removedInstalled;
      }
      if (auto written = writeSettings(object, settingsURL); !written) return written.error();
    } else {
      result = StatusLineDisconnectResult::preservedUserEdit;
    }
  }

  // Reached after a restore, a removal or a preserved edit. A failed settings read or write has
  // returned earlier, so the backup is still there for another attempt. `backup` must not be used
  // after this.
  state.integrations.erase(std::string(rawValue(provider)));
  if (auto written = writeState(state, stateFileURL); !written) return written.error();
  return result;
}

bool isConnected(BridgeProvider provider, const Path& settingsURL, const Path& stateFileURL,
                 const FileManager& fileManager) {
  const CLIIntegrationStateFile state = loadState(stateFileURL);
  const CLIIntegrationBackup* backup = state.integration(provider);
  if (backup == nullptr) return false;
  // A missing settings file reads as an empty object, which has no command and so ends as false
  // below.
  auto settings = readSettings(settingsURL);
  if (!settings) return false;
  const std::optional<std::string> command = commandOf(member(*settings, kStatusLineKey));
  if (!command || *command != backup->installedCommand) return false;
  // The matching text is not enough: the helper may have been deleted or moved since. Without a
  // quoted path there is no file to check, and the match alone decides.
  if (auto executable = parseQuotedExecutable(*command)) return fileManager.isExecutableFile(Path(executable->first));
  return true;
}

Path claudeSettingsURL(const Path& homeDirectory) { return homeDirectory / ".claude" / "settings.json"; }

Path antigravitySettingsURL(const Path& homeDirectory) {
  return homeDirectory / ".gemini" / "antigravity-cli" / "settings.json";
}

std::vector<Path> applicationsDirectories(const Path& homeDirectory) {
  return {Path(BRELT_INSTALL_BINDIR), Path(BRELT_INSTALL_LIBEXECDIR), homeDirectory / ".local" / "bin", Path("/opt")};
}

bool isInsideApplicationsDirectory(std::string_view path, const std::vector<Path>& directories) {
  for (const Path& directory : directories) {
    std::string prefix = standardizedPath(directory);
    // The separator keeps the match on whole folder names: "/opt" becomes "/opt/", which accepts
    // "/opt/a/b" but not "/optional/b". The root already ends in one and gets no second. `path` is
    // compared as given.
    if (!endsWith(prefix, "/")) prefix.push_back('/');
    if (startsWith(path, prefix)) return true;
  }
  return false;
}

Result<bool, CLIStatusLineFailure> repairIfHelperMoved(BridgeProvider provider, const Path& helperURL,
                                                       const Path& stateFileURL, const std::optional<Path>& inboxURL,
                                                       const std::optional<Path>& bridgeStateDirectoryURL,
                                                       const Path& settingsURL,
                                                       const std::vector<Path>& applicationsDirectories, Date now,
                                                       const FileManager& fileManager) {
  const CLIIntegrationStateFile state = loadState(stateFileURL);
  const CLIIntegrationBackup* backup = state.integration(provider);
  if (backup == nullptr || !fileManager.fileExists(settingsURL)) return false;

  auto settings = readSettings(settingsURL);
  if (!settings) return settings.error();
  // A person's own edit of the command is never repaired.
  const std::optional<std::string> installed = commandOf(member(*settings, kStatusLineKey));
  if (!installed || *installed != backup->installedCommand) return false;

  // The recorded account key is used because the caller passes none; leaving it out would make a
  // bound integration look as if its arguments had changed.
  const std::string expected =
      makeCommand(provider, helperURL, stateFileURL, inboxURL, bridgeStateDirectoryURL, backup->boundAccountKey);
  // Rewriting the same text would change nothing, so this ends here even when the helper is
  // missing.
  if (expected == *installed) return false;
  const auto before = parseQuotedExecutable(*installed);
  const auto after = parseQuotedExecutable(expected);
  if (!before || !after) return false;

  const bool helperGone = !fileManager.isExecutableFile(Path(before->first));
  // Compares everything after the quoted path, so a new state file, inbox or bridge folder
  // triggers a rewrite even if the helper has not moved.
  const bool argumentsChanged = before->second != after->second;
  // Works in one direction only. Going from "/home/u/build/x" to "/usr/local/bin/x" counts, but
  // the reverse does not, so running a copy from a build folder does not displace a working
  // installed one.
  const bool movedIntoInstallLocation = isInsideApplicationsDirectory(after->first, applicationsDirectories) &&
                                        !isInsideApplicationsDirectory(before->first, applicationsDirectories);
  if (!helperGone && !argumentsChanged && !movedIntoInstallLocation) return false;

  // The settings were just seen to hold the recorded command, so connect takes its branch for an
  // earlier installation and keeps the first original. It reads both files again, and the backup
  // gets `now` as its connection time.
  auto reconnected = connect(provider, helperURL, stateFileURL, inboxURL, bridgeStateDirectoryURL,
                             backup->boundAccountKey, settingsURL, now, fileManager);
  if (!reconnected) return reconnected.error();
  return true;
}

}  // namespace CLIStatusLineManager
}  // namespace brelt
