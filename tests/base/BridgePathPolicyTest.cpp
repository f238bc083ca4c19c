/*
 * Exercises the path rules on real folders and links in a temporary directory, along with the
 * check on passthrough commands. Canonical forms are computed twice, once normally and once in a
 * child process where openat2 is blocked, and both runs must give the same answers. The fixture
 * builds an application support folder and a separate temporary folder, against which given and
 * default paths are accepted or refused. Some tables change the disk as they go, so the order of
 * their rows matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/BridgePathPolicy.h"
#include "support/TempDir.h"

namespace brelt {
namespace bridge_path_policy_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// Runs `compute` in a child process in which openat2 fails with ENOSYS, as on a kernel without it;
// what it returned, or a text saying why it could not run.
std::string withoutOpenat2(const std::function<std::string()>& compute) {
  int output[2];
  if (::pipe(output) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(output[0]);
    // Loads the system call number and compares it with openat2. On a match the jump offset is 0,
    // so the next instruction returns ENOSYS; otherwise offset 1 skips that one and the call is
    // allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    std::string result = "no filter";
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, so this has
    // to be set first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) {
      open_how how{};
      how.flags = O_PATH;
      // Proves that the block works before computing anything. If openat2 still succeeded, the
      // comparison would pass without ever trying the fallback, so a distinct text is returned to
      // make it fail.
      const long probe = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
      result = probe == -1 && errno == ENOSYS ? compute() : "openat2 still works";
    }
    // A write to a pipe may take only part of the data, so the loop continues from the first byte
    // not yet written.
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = ::write(output[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(output[1]);
  std::string result;
  char buffer[4096];
  // Reading ends only when every write end is closed, which is why the parent has just closed its
  // own. It also has to come before waitpid: a child with more output than the pipe holds would
  // block in write while the parent waited for it to exit.
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child failed";
}

// Links in the existing part of a path are replaced by their targets, and whatever cannot be
// resolved is kept as written below it. For example, link/missing/deeper becomes
// real/missing/deeper.
TEST(BridgePathPolicyTest, CanonicalPathResolvesTheExistingPart) {
  TempDir dir;
  // The temporary directory may itself lie below a link, so the expected paths have to start from
  // its canonical form.
  const fs::path base = fs::canonical(dir.path());
  const fs::path real = base / "real";
  fs::create_directories(real / "sub");
  fs::create_directories(real / "locked");
  writeFile(real / "sub" / "file", "x");
  fs::create_directory_symlink(real, base / "link");
  fs::create_directory_symlink(real / "sub", real / "sublink");
  fs::create_symlink(real / "sub" / "file", real / "filelink");
  fs::create_symlink(base / "none", base / "dangling");
  // Takes away the right to search the folder, so nothing below it can be looked up.
  fs::permissions(real / "locked", fs::perms::none);

  struct Case {
    const char* name;
    fs::path path;
    fs::path canonical;
  };
  // A dangling link stays under its own name instead of turning into its target. In the row with
  // dot components, the missing x is cancelled by the ".." after it, and the trailing slash
  // disappears.
  const std::vector<Case> cases = {
      {"no link", real / "sub", real / "sub"},
      {"a link first", base / "link" / "sub", real / "sub"},
      {"a link in the middle", real / "sublink" / "file", real / "sub" / "file"},
      {"a link last, to a file", real / "filelink", real / "sub" / "file"},
      {"a link last, to a folder", base / "link", real},
      {"a missing part below a link", base / "link" / "missing" / "deeper", real / "missing" / "deeper"},
      {"a missing part without links", real / "missing", real / "missing"},
      {"dot components", base / "link" / "." / "x" / ".." / "sub" / "", real / "sub"},
      {"a dangling link", base / "dangling", base / "dangling"},
      {"a file in the way", real / "sub" / "file" / "more", real / "sub" / "file" / "more"},
      {"a folder that cannot be searched", real / "locked" / "inner", real / "locked" / "inner"},
      {"the root", "/", "/"},
  };
  // Joins the results into one text, one per line, since the child can hand back only bytes. The
  // expected text below is built in the same row order.
  const auto canonicalForms = [&cases] {
    std::string forms;
    for (const auto& c : cases) forms += BridgePathPolicy::canonicalPath(c.path).string() + "\n";
    return forms;
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BridgePathPolicy::canonicalPath(c.path), c.canonical);
    expected += c.canonical.string() + "\n";
  }
  // The same answers where the kernel has no openat2.
  EXPECT_EQ(withoutOpenat2(canonicalForms), expected);
  // Done after the second run, because that run needs the locked folder too. A recursive delete
  // has to open the folder, so access is given back.
  fs::permissions(real / "locked", fs::perms::owner_all);

  // A path counts as inside a folder when it is the folder itself or lies below it, after links
  // are resolved on both sides; the path need not exist. Whole components are compared, so
  // "real-other" is not inside "real" despite the shared prefix.
  EXPECT_TRUE(BridgePathPolicy::isPath(base / "link" / "sub" / "f", real));
  EXPECT_TRUE(BridgePathPolicy::isPath(real, base / "link"));
  EXPECT_FALSE(BridgePathPolicy::isPath(fs::path(real.string() + "-other"), real));
  EXPECT_TRUE(BridgePathPolicy::isPath("/anything", "/"));

  EXPECT_TRUE(BridgePathPolicy::isSymlink(base / "link"));
  EXPECT_FALSE(BridgePathPolicy::isSymlink(real));
  EXPECT_FALSE(BridgePathPolicy::isSymlink(base / "none"));
}

// Lays out the inbox and bridge-state folders but no state file, so the default state file is
// accepted while it does not exist yet. An absent option in resolve asks for the default path.
class ResolvePathsTest : public ::testing::Test {
 protected:
  ResolvePathsTest() {
    fs::create_directories(appSupport_ / "inbox");
    fs::create_directories(appSupport_ / "bridge-state");
    fs::create_directories(temporary_);
  }
  std::optional<BridgePathPolicy::ResolvedPaths> resolve(std::optional<fs::path> inbox,
                                                         std::optional<fs::path> stateFile = std::nullopt,
                                                         std::optional<fs::path> bridgeState = std::nullopt,
                                                         bool allowTemporary = false) {
    return BridgePathPolicy::resolveValidatedPaths(inbox, stateFile, bridgeState, appSupport_, temporary_,
                                                   allowTemporary);
  }

  // Has to stay the first member: the two paths below are initialised from it, in order of
  // declaration, and the constructor body then creates folders under them.
  TempDir dir_;
  fs::path appSupport_ = fs::canonical(dir_.path()) / "data" / "Brelt";
  fs::path temporary_ = fs::canonical(dir_.path()) / "tmp";
};

TEST_F(ResolvePathsTest, AbsentOptionsGiveTheDefaults) {
  const auto paths = resolve(std::nullopt);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (BridgePathPolicy::ResolvedPaths{appSupport_ / "inbox", appSupport_ / "cli-integrations.json",
                                                     appSupport_ / "bridge-state"}));
}

TEST_F(ResolvePathsTest, GivenPaths) {
  fs::create_directory_symlink(appSupport_ / "inbox", dir_ / "inbox-link");
  fs::create_directory_symlink(appSupport_, dir_ / "support-link");
  // Exists in advance, so the refusal without allowTemporary cannot be put down to a missing
  // folder.
  fs::create_directories(temporary_ / "inbox");
  struct Case {
    const char* name;
    std::optional<fs::path> inbox;
    std::optional<fs::path> stateFile;
    bool allowTemporary;
    bool accepted;
  };
  // Without allowTemporary a given path has to lead to the default location. Links in its parents
  // are fine, but a link as the last component is refused, even when a trailing dot would make a
  // lookup follow it. With allowTemporary, paths inside the temporary folder pass as well,
  // whatever the file is called.
  const Case cases[] = {
      {"the default itself", appSupport_ / "inbox", appSupport_ / "cli-integrations.json", false, true},
      {"the default through a link in a parent", dir_ / "support-link" / "inbox", std::nullopt, false, true},
      {"the default with dot components", appSupport_ / "x" / ".." / "inbox" / "", std::nullopt, false, true},
      {"a link to the default", dir_ / "inbox-link", std::nullopt, false, false},
      {"a link to the default, followed by a dot", dir_ / "inbox-link" / ".", std::nullopt, false, false},
      {"a relative path", fs::path("inbox"), std::nullopt, false, false},
      {"an empty path", fs::path(), std::nullopt, false, false},
      {"another folder in application support", appSupport_ / "bridge-state", std::nullopt, false, false},
      {"a state file elsewhere", std::nullopt, dir_ / "cli-integrations.json", false, false},
      {"the temporary folder, not allowed", temporary_ / "inbox", std::nullopt, false, false},
      {"the temporary folder, allowed", temporary_ / "inbox", temporary_ / "state.json", true, true},
      {"outside the temporary folder, allowed", dir_ / "elsewhere", std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve(c.inbox, c.stateFile, std::nullopt, c.allowTemporary).has_value(), c.accepted);
  }
  // Being accepted is not enough: the result has to hold the canonical path, not the spelling
  // through the link.
  const auto viaLink = resolve(dir_ / "support-link" / "inbox");
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(viaLink->inboxDirectory, appSupport_ / "inbox");
}

// Defaults are held to the same rule as given paths. Here only bridge-state is a link, and that
// one is enough to refuse the whole result.
TEST_F(ResolvePathsTest, DefaultThatIsALinkIsRefused) {
  fs::remove_all(appSupport_ / "bridge-state");
  fs::create_directory_symlink(dir_ / "elsewhere", appSupport_ / "bridge-state");
  EXPECT_FALSE(resolve(std::nullopt));
}

TEST_F(ResolvePathsTest, ApplicationSupportFolderReachedThroughALink) {
  fs::create_directory_symlink(appSupport_, dir_ / "support-link");
  const fs::path viaLink = dir_ / "support-link";
  fs::create_directories(dir_ / "elsewhere");
  // Gives the state file link below an existing target, so it is refused for being a link and not
  // for dangling.
  writeFile(dir_ / "elsewhere" / "state.json", "{}");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::optional<fs::path> inbox;
    std::optional<fs::path> stateFile;
    std::optional<BridgePathPolicy::ResolvedPaths> expected;
  };
  const BridgePathPolicy::ResolvedPaths defaults{appSupport_ / "inbox", appSupport_ / "cli-integrations.json",
                                                 appSupport_ / "bridge-state"};
  // The rows run in order on one directory tree, and the last two alter it for good. The first
  // four therefore come while the tree is intact, and all of them must yield the canonical
  // defaults.
  const std::vector<Case> cases = {
      {"the defaults", [] {}, std::nullopt, std::nullopt, defaults},
      {"given through the link", [] {}, viaLink / "inbox", viaLink / "cli-integrations.json", defaults},
      {"given with dot components", [] {}, viaLink / "x" / ".." / "inbox" / ".", std::nullopt, defaults},
      {"given canonically", [] {}, appSupport_ / "inbox", appSupport_ / "cli-integrations.json", defaults},
      {"a state file that is a link",
       [&] { fs::create_symlink(dir_ / "elsewhere" / "state.json", appSupport_ / "cli-integrations.json"); },
       std::nullopt, viaLink / "cli-integrations.json", std::nullopt},
      {"an inbox that is a link",
       [&] {
         // Clears the link left by the previous row, so that the inbox alone can cause the
         // refusal.
         fs::remove(appSupport_ / "cli-integrations.json");
         fs::remove_all(appSupport_ / "inbox");
         fs::create_directory_symlink(dir_ / "elsewhere", appSupport_ / "inbox");
       },
       viaLink / "inbox", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(BridgePathPolicy::resolveValidatedPaths(c.inbox, c.stateFile, std::nullopt, viaLink, temporary_, false),
              c.expected);
  }
}

TEST(BridgePathPolicyTest, PassthroughCommand) {
  // Each of these letters takes 3 bytes in UTF-8, giving 1365 * 3 = 4095 bytes. One more makes
  // 4098, past the limit of 4096, which shows that bytes are counted and not letters.
  const std::string korean1365 = [] {
    std::string s;
    for (int i = 0; i < 1365; ++i) s += "가";
    return s;
  }();
  struct Case {
    const char* name;
    std::string command;
    bool expected;
  };
  // Surrounding blanks are trimmed before the length is measured. The NUL is added as a separate
  // character because a literal converted to a string would end there. The bridge's own path is
  // found anywhere in the command, even inside quotes.
  const Case cases[] = {
      {"plain command", "~/bin/status.sh --short", true},
      {"4096 bytes", std::string(4096, 'x'), true},
      {"4096 bytes after trimming", "  \n" + std::string(4096, 'x') + "\t\n", true},
      {"4097 bytes", std::string(4097, 'x'), false},
      {"1365 Korean letters (4095 bytes)", korean1365, true},
      {"1366 Korean letters (4098 bytes)", korean1365 + "가", false},
      {"blanks only", " \t\r\n ", false},
      {"empty", "", false},
      {"NUL inside", std::string("echo a") + '\0' + "b", false},
      {"names Tessgate", "/Applications/Brelt/Tessgate --inbox x", false},
      {"other case of the name", "tessgate-like", true},
      {"names the bridge's own path", "sh -c '/opt/brelt/bin/bridge'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BridgePathPolicy::isSafePassthroughCommand(c.command, std::string("/opt/brelt/bin/bridge")), c.expected);
  }
  // The same command is refused in the table when the own path is known, so it is that argument
  // which decides here.
  EXPECT_TRUE(BridgePathPolicy::isSafePassthroughCommand("/opt/brelt/bin/bridge", std::nullopt));
  EXPECT_TRUE(BridgePathPolicy::isSafePassthroughCommand("/opt/brelt/bin/bridge", std::string()));
}

}  // namespace
}  // namespace bridge_path_policy_test
}  // namespace brelt
