#pragma once

#include <sys/types.h>

#include <filesystem>

namespace brelt::testing {

/// Removes the folders and ends the processes that a test program leaves behind, also when the
/// program dies without running a destructor: CTest ends a test past its time-out with SIGKILL, sent
/// to the test's own process alone, so a server or a temporary folder the test made would outlive
/// it. A watcher process (a shell, started with the first entry, no child of the program, since
/// CTest kills a timed-out test's children with it, and in a process group of its own so that a
/// terminal's Ctrl-C reaches it only through the program's end) keeps the list; once the
/// program's end closes their socket, it signals each process still listed, waits up to ten
/// seconds for them to end (SIGKILL after that) and then removes each folder still listed.
///
/// Each entry is dropped again as soon as the program has done its own cleaning: a process's entry
/// before it is reaped (so that its id cannot belong to another process by then), a folder's once
/// it is removed. Entries of a program that cannot start the watcher are ignored: the program
/// cleans up as before, only not after its own death.
namespace program_end_watcher {

void addFolder(const std::filesystem::path& folder);
void dropFolder(const std::filesystem::path& folder);

/// `pid` gets `signal` (then SIGKILL); a negative `pid` names a process group.
void addProcess(pid_t pid, int signal);
void dropProcess(pid_t pid);

}  // namespace program_end_watcher
}  // namespace brelt::testing
