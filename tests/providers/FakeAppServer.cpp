/*
 * Puts a private copy of the scripted server executable in place and names its script and log
 * files through two environment variables that last as long as the object. Both readers parse the
 * same log, telling start markers from received lines by their prefix.
 */
#include "FakeAppServer.h"

#include <stdlib.h>

#include <sstream>

namespace brelt::testing {

namespace {
constexpr const char* kScriptVariable = "BRELT_FAKE_CODEX_SCRIPT";
constexpr const char* kLogVariable = "BRELT_FAKE_CODEX_LOG";
}  // namespace

FakeAppServer::FakeAppServer()
    : executable_(dir_ / "codex"), script_(dir_ / "script.json"), log_(dir_ / "received.log") {
  std::filesystem::copy_file(BRELT_FAKE_CODEX_APP_SERVER, executable_);
  std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);
  // The script file gets an empty object first, so it exists by the time the variable names it.
  setScript(nlohmann::json::object());
  ::setenv(kScriptVariable, script_.c_str(), 1);
  ::setenv(kLogVariable, log_.c_str(), 1);
}

FakeAppServer::~FakeAppServer() {
  ::unsetenv(kScriptVariable);
  ::unsetenv(kLogVariable);
}

void FakeAppServer::setScript(const nlohmann::json& script) { writeFile(script_, script.dump()); }

std::vector<std::string> FakeAppServer::receivedLines() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(log_));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#start ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

std::vector<pid_t> FakeAppServer::startedPids() const {
  std::vector<pid_t> pids;
  std::istringstream in(readFile(log_));
  for (std::string line; std::getline(in, line);) {
    // The marker is seven characters long, so "#start 4321" yields 4321.
    if (line.rfind("#start ", 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(line.substr(7))));
  }
  return pids;
}

}  // namespace brelt::testing
