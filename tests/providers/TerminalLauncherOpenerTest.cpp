/*
 * Checks, with shell scripts as emulators, that the opener passes over candidates that are missing
 * or writable by others and starts the next one with the launcher's path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "providers/TerminalLauncherOpener.h"
#include "support/TempDir.h"

namespace brelt {
namespace terminal_launcher_opener_test {
namespace {

namespace fs = std::filesystem;

TEST(TerminalLauncherOpenerTest, StartsTheFirstTrustedEmulatorWithTheLauncher) {
  testing::TempDir dir;
  const auto record = dir.path() / "arguments";
  const auto open = dir.path() / "open-emulator";
  const auto emulator = dir.path() / "emulator";
  testing::writeFile(open, "#!/bin/sh\nexit 0\n");
  fs::permissions(open, fs::perms(0777));  // others may rewrite it: skipped
  // Writes under a temporary name and then renames, so the record exists only once it is complete
  // and the poll below can go by existence alone.
  testing::writeFile(emulator, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                                   record.string() + ".tmp' '" + record.string() + "'\n");
  fs::permissions(emulator, fs::perms(0755));

  const Path launcher = dir.path() / "it's a launcher.command";
  EXPECT_FALSE(
      TerminalLauncherOpener::openInTerminalEmulator(launcher, {(dir.path() / "missing").string(), open.string()}));
  ASSERT_TRUE(TerminalLauncherOpener::openInTerminalEmulator(launcher, {open.string(), emulator.string()}));
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Each argument is followed by a bar, so the path with its spaces and apostrophe must have
  // arrived as one argument.
  EXPECT_EQ(testing::readFile(record), "-e|" + launcher.string() + "|");
}

}  // namespace
}  // namespace terminal_launcher_opener_test
}  // namespace brelt
