// The state file: what decodes reads back the same after writing; a store started on the file
// writes a state that a second store loads and writes byte for byte the same, never larger than
// the store's own reading limit.

#include <fstream>

#include "core/store/UsageStore.h"
#include "fuzz/FuzzSupport.h"

namespace brelt {
namespace state_file_fuzz {
namespace {

constexpr Date kNow{1'767'236'400};

class FixedClock final : public Clock {
 public:
  [[nodiscard]] Date now() const override { return kNow; }
};

std::string readFile(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace
}  // namespace state_file_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  using namespace brelt::state_file_fuzz;
  const auto input = fuzz::bytes(data, size);
  auto decoded = json::decode<AppPrivateState>(input);
  if (decoded) (void)FUZZ_ROUND_TRIP(*decoded);

  // The store's own path: start on the file, write, start again on what was written.
  static const FixedClock clock;
  const Path support = fuzz::freshFolder("support");
  const Path group = fuzz::freshFolder("group");
  const Path stateFile = support / "state-v1.json";
  {
    std::ofstream out(stateFile, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  std::string first;
  {
    UsageStore store(support, group, std::nullopt, FileManager::defaultManager(), kNow, clock);
    auto persisted = store.persistPrivateState();
    if (!persisted) {
      // Only a state too large for the file may stay unwritten.
      const auto& error = persisted.error();
      FUZZ_CHECK(error.kind() == UsageStoreError::Case::fileSystem &&
                     error.fileError()->kind == AtomicFileIOError::Case::fileTooLarge,
                 error.errorDescription(ResolvedAppLanguage::en));
      return 0;
    }
    first = readFile(stateFile);
    FUZZ_CHECK(static_cast<std::int64_t>(first.size()) <= StateFile::kMaxBytes, "");
  }
  UsageStore reopened(support, group, std::nullopt, FileManager::defaultManager(), kNow, clock);
  auto loaded = json::decode<AppPrivateState>(first);
  FUZZ_CHECK(loaded.ok(), first);
  FUZZ_CHECK(reopened.state().diagnosticLogs.size() == loaded->diagnosticLogs.size(),
             "the written state was not taken as it is: " + first);
  FUZZ_CHECK(reopened.persistPrivateState().ok(), first);
  const std::string second = readFile(stateFile);
  FUZZ_CHECK(second == first, first + "\n  " + second);
  return 0;
}
