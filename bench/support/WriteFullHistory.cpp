// Writes the full-history state file of the benchmarks to the path given.
#include <cstdio>

#include "base/AtomicFileIO.h"
#include "support/FullHistoryState.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s state-v1.json\n", argv[0]);
    return 2;
  }
  auto bytes = brelt::json::encode(brelt::bench::fullHistory());
  return bytes && brelt::AtomicFileIO::writeAtomically(*bytes, argv[1]) ? 0 : 1;
}
