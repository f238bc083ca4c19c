// The integration file (`cli-integrations.json`): what decodes reads back the same after
// writing; a file read from disk is written and read again to the same value, within the
// reader's size limit.

#include <fstream>

#include "base/CLIIntegrationStateFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto input = fuzz::bytes(data, size);
  auto decoded = json::decode<CLIIntegrationStateFile>(input);
  if (decoded) (void)FUZZ_ROUND_TRIP(*decoded);

  const Path file = fuzz::freshFolder("integrations") / CLIIntegrationStateFile::kFileName;
  {
    // The inner scope closes the stream, and so flushes the bytes, before the reader opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  auto read = CLIIntegrationStateFile::read(file);
  using Read = VersionedReadResult<CLIIntegrationStateFile>;
  FUZZ_CHECK(read.kind != Read::Case::notFound, "");
  if (read.kind != Read::Case::success) return 0;
  // This holds in one direction only: the reader may refuse a file whose bytes decode in memory,
  // but may not accept one that they do not.
  FUZZ_CHECK(decoded.ok(), "read from disk, yet not decoded");
  FUZZ_CHECK(read.value->write(file).ok(), "");
  FUZZ_CHECK(std::filesystem::file_size(file) <= static_cast<std::uintmax_t>(CLIIntegrationStateFile::kMaxFileBytes),
             "");
  // The comparison starts from this value, which has been through one write, and not from the raw
  // input's. Whatever the writer drops, such as a fraction of a second, is already gone by then,
  // so the next write and read must change nothing.
  auto first = CLIIntegrationStateFile::read(file);
  FUZZ_CHECK(first.kind == Read::Case::success, first.errorDescription());
  FUZZ_CHECK(first.value->write(file).ok(), "");
  auto second = CLIIntegrationStateFile::read(file);
  FUZZ_CHECK(second.kind == Read::Case::success, second.errorDescription());
  FUZZ_CHECK(second.value->integrations == first.value->integrations, "");
  for (const auto& [key, backup] : first.value->integrations) {
    // The maps were just found equal, so at() finds each key, and equal backups must hash alike.
    FUZZ_CHECK(std::hash<CLIIntegrationBackup>{}(backup) ==
                   std::hash<CLIIntegrationBackup>{}(second.value->integrations.at(key)),
               key);
  }
  return 0;
}
