// A stand-in for `codex app-server` that answers from a script, for the Codex client's tests.
//
// Started as `<program> app-server`. BRELT_FAKE_CODEX_SCRIPT names a JSON file:
//   {"onStart": [action...],
//    "methods": {"<method>": [[action...] for the 1st call, [action...] for the 2nd, ...]}}
// The last list of a method repeats for later calls. A request (a line with an "id") whose method
// is not in the script gets {"id":<id>,"result":{}}; a notification gets nothing.
// Actions, run in order:
//   {"result": X}        sends {"id":<id>,"result":X}
//   {"error": E}         sends {"id":<id>,"error":E}
//   {"send": OBJ}        sends OBJ as one line
//   {"raw": "text"}      sends the text and a line feed; "$id" in it becomes the request's id
//   {"rawNoNewline": "text"}, {"repeat": "x", "count": N}   sends bytes without a line feed
//   {"delayMs": N}       later actions of the same list wait N ms more (input is still read)
//   {"exit": N}          exits with status N once the earlier actions went out
//   {"ignoreSigterm": true}   SIGTERM is ignored from then on
//   {"stayAfterEndOfInput": true}   the end of standard input no longer ends the program
//   {"stopReading": true}     standard input is no longer read (a server that hangs)
// BRELT_FAKE_CODEX_LOG names a file that gets "#start <pid>" at start and then every line
// received, as received (empty ones too). End of standard input ends the program with status 0.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

struct Output {
  SteadyClock::time_point at;
  unsigned long sequence;
  std::string bytes;
  bool exits = false;
  int status = 0;
  bool ignoreSigterm = false;
  bool stayAfterEndOfInput = false;
  bool stopReading = false;
};

Json gScript = Json::object();
std::map<std::string, std::size_t> gCalls;
std::vector<Output> gPending;
unsigned long gSequence = 0;
std::string gLogPath;
bool gStayAfterEndOfInput = false;
bool gStopReading = false;

void appendLog(const std::string& text) {
  if (gLogPath.empty()) return;
  int fd = ::open(gLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = text + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      std::_Exit(0);  // the reader is gone
    }
  }
}

std::string replaceId(std::string text, const Json& id) {
  const std::string idText = id.is_null() ? "null" : id.dump();
  for (std::size_t at = text.find("$id"); at != std::string::npos; at = text.find("$id", at + idText.size())) {
    text.replace(at, 3, idText);
  }
  return text;
}

void schedule(const Json& actions, const Json& id) {
  auto at = SteadyClock::now();
  for (const auto& action : actions) {
    Output out{at, gSequence++, {}};
    if (action.contains("delayMs")) {
      at += std::chrono::milliseconds(action["delayMs"].get<long>());
      continue;
    }
    if (action.contains("result")) {
      out.bytes = Json{{"id", id}, {"result", action["result"]}}.dump() + "\n";
    } else if (action.contains("error")) {
      out.bytes = Json{{"id", id}, {"error", action["error"]}}.dump() + "\n";
    } else if (action.contains("send")) {
      out.bytes = action["send"].dump() + "\n";
    } else if (action.contains("raw")) {
      out.bytes = replaceId(action["raw"].get<std::string>(), id) + "\n";
    } else if (action.contains("rawNoNewline")) {
      out.bytes = replaceId(action["rawNoNewline"].get<std::string>(), id);
    } else if (action.contains("repeat")) {
      std::string unit = action["repeat"].get<std::string>();
      auto count = action["count"].get<std::size_t>();
      out.bytes.reserve(unit.size() * count);
      for (std::size_t i = 0; i < count; ++i) out.bytes += unit;
    } else if (action.contains("exit")) {
      out.exits = true;
      out.status = action["exit"].get<int>();
    } else if (action.contains("ignoreSigterm")) {
      out.ignoreSigterm = true;
    } else if (action.contains("stayAfterEndOfInput")) {
      out.stayAfterEndOfInput = true;
    } else if (action.contains("stopReading")) {
      out.stopReading = true;
    }
    gPending.push_back(std::move(out));
  }
}

void flushDue() {
  for (;;) {
    auto now = SteadyClock::now();
    auto next = gPending.end();
    for (auto it = gPending.begin(); it != gPending.end(); ++it) {
      if (it->at <= now &&
          (next == gPending.end() || it->at < next->at || (it->at == next->at && it->sequence < next->sequence))) {
        next = it;
      }
    }
    if (next == gPending.end()) return;
    Output out = std::move(*next);
    gPending.erase(next);
    if (out.ignoreSigterm) ::signal(SIGTERM, SIG_IGN);
    if (out.stayAfterEndOfInput) gStayAfterEndOfInput = true;
    if (out.stopReading) gStopReading = true;
    if (!out.bytes.empty()) writeAll(out.bytes);
    if (out.exits) std::_Exit(out.status);
  }
}

int msUntilNext() {
  if (gPending.empty()) return -1;
  auto first = gPending.front().at;
  for (const auto& out : gPending) first = std::min(first, out.at);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

void handleLine(const std::string& line) {
  appendLog(line);
  if (line.empty()) return;
  Json message = Json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) return;
  const std::string method = message["method"].get<std::string>();
  const Json id = message.contains("id") ? message["id"] : Json();
  const Json& methods = gScript.contains("methods") ? gScript["methods"] : Json::object();
  if (!methods.contains(method)) {
    if (!id.is_null()) schedule(Json::array({Json{{"result", Json::object()}}}), id);
    return;
  }
  const Json& calls = methods[method];
  std::size_t call = gCalls[method]++;
  if (calls.empty()) return;
  schedule(calls[std::min(call, calls.size() - 1)], id);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "app-server") return 64;
  if (const char* log = std::getenv("BRELT_FAKE_CODEX_LOG")) gLogPath = log;
  if (const char* path = std::getenv("BRELT_FAKE_CODEX_SCRIPT")) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    gScript = Json::parse(text.str(), nullptr, false);
    if (!gScript.is_object()) return 65;
  }
  appendLog("#start " + std::to_string(::getpid()));
  ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
  if (gScript.contains("onStart")) schedule(gScript["onStart"], Json());

  std::string input;
  char chunk[65536];
  for (;;) {
    flushDue();
    if (gStopReading) {
      const int wait = msUntilNext();
      if (wait < 0) {
        ::pause();
      } else {
        ::poll(nullptr, 0, wait);
      }
      continue;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&p, 1, msUntilNext());
    if (ready < 0 && errno != EINTR) return 70;
    if (ready <= 0) continue;
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      flushDue();
      while (gStayAfterEndOfInput) {
        int wait = msUntilNext();
        if (wait < 0) {
          ::pause();
        } else {
          ::poll(nullptr, 0, wait);
        }
        flushDue();
      }
      return 0;
    }
    input.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t feed = input.find('\n'); feed != std::string::npos; feed = input.find('\n')) {
      std::string line = input.substr(0, feed);
      input.erase(0, feed + 1);
      handleLine(line);
    }
  }
}
