// Writes the full-history state file of the benchmarks to the path given. With a Claude account's
// e-mail address as well, the Claude profiles carry that account's fingerprints under the keys of
// the state file's folder (made there when missing), so that the status-line readings the bridge
// drops for that account are taken as theirs.
#include <cstdio>
#include <filesystem>

#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "support/FullHistoryState.h"

int main(int argc, char** argv) {
  using namespace brelt;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s state-v1.json [claude-account-email]\n", argv[0]);
    return 2;
  }
  AppPrivateState state = bench::fullHistory();
  if (argc == 3) {
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]).parent_path();
    for (auto& account : state.accounts) {
      if (account.provider != AIProvider::anthropic) continue;
      account.externalFingerprint = AccountHasher::fingerprint("anthropic", argv[2], folder);
      account.syncFingerprint = AccountHasher::syncFingerprint("anthropic", argv[2], folder);
    }
  }
  auto bytes = json::encode(state);
  return bytes && AtomicFileIO::writeAtomically(*bytes, argv[1]) ? 0 : 1;
}
