/*
 * Checks, mostly through tables of named cases, which environment a child process gets, which
 * executables and private files pass, and which login URLs are accepted. Environment tests send a
 * map of names and values through the filters and compare what comes out. File tests build real
 * folders, links and permission modes in a temporary folder, spoil one thing per case and ask for
 * the verdict. Cases with a foreign owner need root, because giving a file away does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/ProcessSecurity.h"
#include "support/TempDir.h"

namespace brelt {
namespace process_security_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// The owner given to files that must look as if they belong to somebody else.
constexpr uid_t kSpareUid = 65534;

bool isRoot() { return ::getuid() == 0; }

TEST(ProcessSecurityTest, SanitizedEnvironmentRebuildsThePath) {
  const Environment base = {{"PATH", "/usr/bin: /opt/x ::relative/bin:/opt/x"}, {"HOME", "/home/p"}};
  const Environment env = ProcessSecurity::sanitizedEnvironment(base, {}, {"/opt/homebrew/bin"});
  // The system folders come first, then the extra folder, then what is left of the inherited PATH.
  // Of that, "/usr/bin" is already present, " /opt/x " loses its spaces, the empty and the
  // relative entries are dropped, and the second "/opt/x" is a duplicate.
  EXPECT_EQ(env.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/opt/x");
  EXPECT_EQ(env.at("HOME"), "/home/p");

  const Environment overridden =
      ProcessSecurity::sanitizedEnvironment(base, {{"PATH", "anything"}}, {"/opt/homebrew/bin"});
  // An override is applied after the PATH is rebuilt and is taken as it stands, so neither the
  // system folders nor the extra ones are added to it.
  EXPECT_EQ(overridden.at("PATH"), "anything");

  // Without any PATH of its own a child still gets the system folders.
  EXPECT_EQ(ProcessSecurity::sanitizedEnvironment({}, {}, {}).at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST(ProcessSecurityTest, ChildSearchPathWithTheToolFolders) {
  const auto tools = ProcessSecurity::defaultToolPaths("/home/p");
  EXPECT_EQ(tools, (std::vector<std::string>{"/opt/homebrew/bin", "/usr/local/bin", "/home/p/.local/bin",
                                             "/home/p/.cargo/bin", "/home/p/.npm-global/bin"}));
  const Environment env = ProcessSecurity::sanitizedEnvironment({{"PATH", "/usr/local/bin:/snap/bin"}}, {}, tools);
  // "/usr/local/bin" is both a tool folder and inherited; it keeps its place among the tool
  // folders and appears once. "/snap/bin" is known from the inherited PATH alone, so it goes last.
  EXPECT_EQ(env.at("PATH"),
            "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin:/home/p/.local/bin:/home/p/.cargo/bin:"
            "/home/p/.npm-global/bin:/snap/bin");
  // A home folder holding ":" would smuggle in a relative entry; such folders are left out.
  const Environment colon =
      ProcessSecurity::sanitizedEnvironment({}, {}, ProcessSecurity::defaultToolPaths("/home/a:b"));
  // The three folders below the home folder vanish, while the two that do not depend on it remain.
  EXPECT_EQ(colon.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin");
}

TEST(ProcessSecurityTest, EnvironmentFilters) {
  struct Case {
    const char* name;
    bool reachesChild;
    bool reachesPassthrough;
  };
  // The passthrough filter is the milder one: it lets names such as NODE_OPTIONS and PYTHONPATH
  // through, which a child does not get. Names are compared with their case, so "ld_preload"
  // passes, and "XLD_X" shows that LD_ counts just at the start of a name.
  const Case cases[] = {
      {"LD_PRELOAD", false, false},
      {"LD_LIBRARY_PATH", false, false},
      {"DYLD_INSERT_LIBRARIES", false, false},
      {"NODE_OPTIONS", false, true},
      {"BASH_ENV", false, false},
      {"ENV", false, false},
      {"IFS", false, false},
      {"SHELLOPTS", false, false},
      {"BASHOPTS", false, false},
      {"CDPATH", false, true},
      {"PYTHONPATH", false, true},
      {"PERL5LIB", false, true},
      {"CURL_HOME", false, true},
      {"PROMPT_COMMAND", false, true},
      {"ZDOTDIR", false, true},
      {"ld_preload", true, true},
      {"node_options", true, true},
      {"bash_env", true, true},
      {"LANG", true, true},
      {"XLD_X", true, true},
  };
  Environment base;
  for (const auto& c : cases) base[c.name] = "v";
  const Environment child = ProcessSecurity::sanitizedEnvironment(base, {}, {});
  const Environment passthrough = ProcessSecurity::sanitizedPassthroughEnvironment(base);
  // Both results come from one base holding all the names, so a filter that dropped a neighbour by
  // mistake would show up as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(child.count(c.name) == 1, c.reachesChild);
    EXPECT_EQ(passthrough.count(c.name) == 1, c.reachesPassthrough);
  }
  // The passthrough keeps PATH as it is; an override may set any name.
  EXPECT_EQ(ProcessSecurity::sanitizedPassthroughEnvironment({{"PATH", "rel:/x"}}).at("PATH"), "rel:/x");
  // The filter works on the inherited values; a value chosen by the caller is put in afterwards,
  // even under a name that is otherwise removed.
  EXPECT_EQ(ProcessSecurity::sanitizedEnvironment(base, {{"LD_PRELOAD", "chosen"}}, {}).at("LD_PRELOAD"), "chosen");
}

TEST(ProcessSecurityTest, ProcessEnvironmentReadsOurOwn) {
  ::setenv("BRELT_TEST_VALUE", "a=b", 1);
  // The value itself holds "=", so an entry must be split at its first "=" and not at a later one.
  EXPECT_EQ(ProcessSecurity::processEnvironment().at("BRELT_TEST_VALUE"), "a=b");
  ::unsetenv("BRELT_TEST_VALUE");
}

// A stand-in executable and the folder around it, adjusted per case.
class TrustedExecutableTest : public ::testing::Test {
 protected:
  // The modes are set with chmod because those of newly made files and folders depend on the
  // umask, and the verdicts depend on the modes.
  TrustedExecutableTest() {
    fs::create_directories(bin_);
    ::chmod(bin_.c_str(), 0755);
    writeFile(tool_, "#!/bin/sh\nexit 0\n");
    ::chmod(tool_.c_str(), 0755);
  }
  // Must be declared before bin_ and tool_, which are built from it in this order.
  TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path tool_ = bin_ / "tool";
};

TEST_F(TrustedExecutableTest, Table) {
  struct Case {
    const char* name;
    // Gets the folder and the tool of its own case, changes what the case needs and returns the
    // path to be judged, which may be another one than the tool.
    std::function<std::string(const fs::path& dir, const fs::path& tool)> prepare;
    bool expected;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"own tool in a private folder", [](auto&, auto& tool) { return tool.string(); }, true},
      {"relative path", [](auto&, auto&) { return std::string("bin/tool"); }, false},
      {"empty path", [](auto&, auto&) { return std::string(); }, false},
      {"NUL inside", [](auto&, auto& tool) { return tool.string() + std::string(1, '\0') + "x"; }, false},
      {"missing", [](auto& dir, auto&) { return (dir / "bin" / "none").string(); }, false},
      {"group-writable file",
       [](auto&, auto& tool) {
         ::chmod(tool.c_str(), 0775);
         // Group write access is refused on the file itself, whereas a later case allows it on the
         // folder.
         return tool.string();
       },
       false},
      {"folder others can write",
       [](auto& dir, auto& tool) {
         ::chmod((dir / "bin").c_str(), 0777);
         return tool.string();
       },
       false},
      {"group-writable folder is allowed",
       [](auto& dir, auto& tool) {
         ::chmod((dir / "bin").c_str(), 0775);
         // 0775 passes here and 0777 fails above, so for a folder it is write access for others
         // that decides.
         return tool.string();
       },
       true},
      {"no execute permission",
       [](auto&, auto& tool) {
         ::chmod(tool.c_str(), 0644);
         // Owner and write bits are still fine; the missing execute bits are the single reason to
         // refuse.
         return tool.string();
       },
       false},
      {"a folder, not a file", [](auto& dir, auto&) { return (dir / "bin").string(); }, false},
      {"file of another owner",
       [](auto&, auto& tool) {
         EXPECT_EQ(::chown(tool.c_str(), kSpareUid, kSpareUid), 0);
         return tool.string();
       },
       false, true},
      {"link of another owner",
       [](auto& dir, auto& tool) {
         fs::create_symlink(tool, dir / "link");
         // lchown changes the link and not the tool it points to. The tool keeps its good owner,
         // so the refusal must come from the link.
         EXPECT_EQ(::lchown((dir / "link").c_str(), kSpareUid, kSpareUid), 0);
         return (dir / "link").string();
       },
       false, true},
      {"own link to a system tool",
       [](auto& dir, auto&) {
         // The target lies outside the temporary folder and normally belongs to root, so root is
         // accepted as an owner beside the user.
         fs::create_symlink("/usr/bin/env", dir / "env");
         return (dir / "env").string();
       },
       true},
      {"link in a folder others can write",
       [](auto& dir, auto& tool) {
         // The tool stays in its private folder. The refusal shows that the folder holding the
         // link is judged as well as the one holding the target.
         fs::create_directories(dir / "open");
         ::chmod((dir / "open").c_str(), 0777);
         fs::create_symlink(tool, dir / "open" / "link");
         return (dir / "open" / "link").string();
       },
       false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !isRoot()) {
      // Reported as a failure and not skipped, so a run without root cannot pass while leaving
      // these cases out.
      ADD_FAILURE() << "needs root to give a file to another owner";
      continue;
    }
    // A fresh folder per case, since the prepare functions change modes and owners that would
    // otherwise carry over into the next case.
    const fs::path dir = dir_ / std::to_string(index++);
    fs::create_directories(dir / "bin");
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "bin").c_str(), 0755);
    const fs::path tool = dir / "bin" / "tool";
    fs::copy_file(tool_, tool);
    ::chmod(tool.c_str(), 0755);
    // prepare runs first, as its result is the argument, so the check sees the files already
    // changed.
    EXPECT_EQ(ProcessSecurity::isTrustedExecutable(c.prepare(dir, tool)), c.expected);
  }
}

TEST(ProcessSecurityTest, SafeOwnedRegularFile) {
  TempDir dir;
  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    bool strict;
    bool expected;
  };
  // Strict allows the owner alone to have access: 0644 and 0640 fail there, while 0644 passes
  // without it. Write access for group or others fails even without strict, and a group-writable
  // folder is refused too, unlike for executables.
  const Case cases[] = {
      {"0600 in 0700, strict", 0600, 0700, true, true},
      {"0644, strict", 0644, 0700, true, false},
      {"0640, strict", 0640, 0700, true, false},
      {"0644, not strict", 0644, 0755, false, true},
      {"0664, not strict", 0664, 0700, false, false},
      {"0602, not strict", 0602, 0700, false, false},
      {"folder others can write", 0600, 0777, true, false},
      {"group-writable folder", 0600, 0770, false, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / std::to_string(index++);
    fs::create_directories(folder);
    // The file is written before the folder gets its mode, so the preparation does not depend on
    // the mode under test.
    writeFile(folder / "f", "x");
    ::chmod((folder / "f").c_str(), c.fileMode);
    ::chmod(folder.c_str(), c.folderMode);
    EXPECT_EQ(ProcessSecurity::isSafeOwnedRegularFile((folder / "f").string(), c.strict), c.expected);
  }
}

TEST(ProcessSecurityTest, SafeOwnedRegularFileRefusals) {
  TempDir dir;
  const fs::path folder = dir / "private";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  writeFile(folder / "good", "x");
  ::chmod((folder / "good").c_str(), 0600);
  // Shows that the untouched file passes, so each refusal through a link below is due to the link
  // and not to the file.
  ASSERT_TRUE(ProcessSecurity::isSafeOwnedRegularFile((folder / "good").string(), true));

  fs::create_symlink(folder / "good", folder / "link");
  // Here the last part of the path is the real, good file and just the folder before it is a link,
  // so looking at the file alone would not be enough.
  fs::create_directory_symlink(folder, dir / "linked-folder");
  struct Case {
    const char* name;
    std::string path;
  };
  std::vector<Case> cases = {
      {"symbolic link to a good file", (folder / "link").string()},
      {"reached through a linked folder", (dir / "linked-folder" / "good").string()},
      {"relative path", "private/good"},
      {"empty", ""},
      {"NUL inside", (folder / "good").string() + std::string(1, '\0')},
      {"missing", (folder / "none").string()},
      {"a folder", folder.string()},
  };
  if (isRoot()) {
    // Has the same mode and folder as the good file, so the owner is the one difference.
    writeFile(folder / "foreign", "x");
    ::chmod((folder / "foreign").c_str(), 0600);
    ASSERT_EQ(::chown((folder / "foreign").c_str(), kSpareUid, kSpareUid), 0);
    cases.push_back({"file of another owner", (folder / "foreign").string()});
    fs::create_directories(dir / "foreign-folder");
    ::chmod((dir / "foreign-folder").c_str(), 0700);
    writeFile(dir / "foreign-folder" / "f", "x");
    ::chmod((dir / "foreign-folder" / "f").c_str(), 0600);
    // Only the folder changes hands; the file inside keeps its owner, which shows that the
    // folder's owner is checked separately.
    ASSERT_EQ(::chown((dir / "foreign-folder").c_str(), kSpareUid, kSpareUid), 0);
    cases.push_back({"folder of another owner", (dir / "foreign-folder" / "f").string()});
  } else {
    ADD_FAILURE() << "needs root to give files to another owner";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tried in both modes, because none of these refusals may depend on strict.
    EXPECT_FALSE(ProcessSecurity::isSafeOwnedRegularFile(c.path, false));
    EXPECT_FALSE(ProcessSecurity::isSafeOwnedRegularFile(c.path, true));
  }
}

TEST(ProcessSecurityTest, OpenAIOAuthURL) {
  struct Case {
    const char* url;
    bool expected;
  };
  // Scheme and host are compared without regard to case, and the host must match as a whole, so a
  // longer name that starts or ends with it fails. A port may be left out or be 443; a bare ":" is
  // refused. User information before "@" is refused even with the right host. The backslash is
  // refused because parsers disagree on whether it ends the host.
  const Case cases[] = {
      {"https://auth.openai.com/oauth/authorize?client_id=x&redirect_uri=http://localhost:1455", true},
      {"HTTPS://AUTH.OpenAI.com/oauth", true},
      {"https://chatgpt.com", true},
      {"https://auth.openai.com:443/x", true},
      {"http://auth.openai.com/oauth", false},
      {"https://auth.openai.com:8443/oauth", false},
      {"https://auth.openai.com:/oauth", false},
      {"https://user@auth.openai.com/oauth", false},
      {"https://user:pw@auth.openai.com/oauth", false},
      {"https://evil.com@auth.openai.com/", false},
      {"https://auth.openai.com@evil.com/", false},
      {"https://evil.auth.openai.com/", false},
      {"https://auth.openai.com.evil.com/", false},
      {"https://auth.openai.com\\@evil.com/", false},
      {"https://auth.openai.com /", false},
      {"https:auth.openai.com", false},
      {"https:///path", false},
      {"https://[::1]:443/", false},
      {"auth.openai.com/oauth", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ProcessSecurity::isAllowedOpenAIOAuthURL(c.url), c.expected);
  }
}

TEST(ProcessSecurityTest, ErrorTexts) {
  const auto executable = ProcessSecurityError::untrustedExecutable("/x/claude");
  EXPECT_EQ(executable.errorDescription(ResolvedAppLanguage::en),
            "This executable path failed the security check (check its owner and write permissions): /x/claude");
  EXPECT_EQ(executable.errorDescription(ResolvedAppLanguage::ko),
            "보안 검증을 통과하지 못한 실행 파일 경로입니다(소유권 또는 쓰기 권한 확인 필요): /x/claude");
  const auto file = ProcessSecurityError::untrustedFile("/y");
  EXPECT_EQ(file.errorDescription(ResolvedAppLanguage::en), "This file failed the security check: /y");
  EXPECT_EQ(file.errorDescription(ResolvedAppLanguage::ko), "보안 검증을 통과하지 못한 파일입니다: /y");
  // The path is the same on both sides, so the kind of error has to take part in the comparison.
  EXPECT_NE(executable, ProcessSecurityError::untrustedFile("/x/claude"));
  EXPECT_EQ(executable, ProcessSecurityError::untrustedExecutable("/x/claude"));
}

}  // namespace
}  // namespace process_security_test
}  // namespace brelt
