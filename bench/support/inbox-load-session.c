/* One Claude Code session of the inbox load: runs Tessgate RATE times a second for SECONDS seconds,
 * each run with a new five-hour figure, as the CLI runs its status-line command (a new process with
 * the document on standard input). Written in C so that the feeding itself costs little: a Python
 * feeder spawning the runs of twenty sessions from threads reached about 250 runs a second on this
 * machine, with Tessgate or with /bin/true alike.
 *
 * Reading k of session S (of SESSIONS) carries the number n = k * SESSIONS + S, as five-hour usage
 * 10 + n / 1000 percent. Runs are due at START + PHASE + k / RATE on CLOCK_MONOTONIC (the clock of
 * Python's time.monotonic); runs that fall behind follow each other at once until they catch up. On
 * standard output, one line per reading once the session ends: n, monotonic start and end of the run, wall-clock start
 * and end, and 1 when Tessgate kept the reading (it did not say "not kept" on standard error), else 0.
 *
 * Usage: inbox-load-session TESSGATE STATE-FILE SESSION SESSIONS RATE SECONDS START PHASE RESETS */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double clockSeconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleepUntil(double due) {
  struct timespec t;
  t.tv_sec = (time_t)due;
  t.tv_nsec = (long)((due - (double)t.tv_sec) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) != 0) {
  }
}

static int document(char* out, size_t size, long n, int session, long resets) {
  return snprintf(out, size,
                  "{\"hook_event_name\":\"Status\",\"session_id\":\"6a1e2f3c-0000-4a1b-9c2d-%012d\","
                  "\"transcript_path\":\"/home/p/.claude/projects/-home-p-src/s%d.jsonl\",\"cwd\":\"/home/p/src\","
                  "\"model\":{\"id\":\"claude-opus-4-1-20250805\",\"display_name\":\"Opus 4.1\"},"
                  "\"workspace\":{\"current_dir\":\"/home/p/src\",\"project_dir\":\"/home/p/src\"},"
                  "\"version\":\"2.1.348\","
                  "\"rate_limits\":{\"five_hour\":{\"used_percentage\":%ld.%03ld,\"resets_at\":%ld}}}",
                  session, session, 10 + n / 1000, n % 1000, resets);
}

/* Runs Tessgate once with the document; gives 1 when it kept the reading, 0 when it said it did
 * not, -1 when it could not be run. */
static int runOnce(char** argv, const char* text, int length) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(err, O_CLOEXEC) != 0) return -1;
  /* A document is far smaller than a pipe's buffer. */
  if (write(in[1], text, (size_t)length) != length) return -1;
  close(in[1]);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, null, 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(null);
  close(err[1]);
  char said[4096];
  size_t used = 0;
  ssize_t got;
  while ((got = read(err[0], said + used, sizeof said - 1 - used)) > 0) {
    used += (size_t)got;
    if (used == sizeof said - 1) used = 0; /* only the words matter, not all of them */
  }
  said[used] = '\0';
  close(err[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return strstr(said, "not kept") == NULL;
}

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr, "usage: %s TESSGATE STATE-FILE SESSION SESSIONS RATE SECONDS START PHASE RESETS\n", argv[0]);
    return 2;
  }
  char* tessgate[] = {argv[1], "--provider", "claude", "--state-file", argv[2], NULL};
  const int session = atoi(argv[3]), sessions = atoi(argv[4]);
  const double rate = atof(argv[5]), seconds = atof(argv[6]), start = atof(argv[7]), phase = atof(argv[8]);
  const long resets = atol(argv[9]);
  const long runs = (long)(rate * seconds + 0.5);
  char* lines = malloc((size_t)runs * 96 + 1);
  size_t filled = 0;
  for (long k = 0; k < runs; ++k) {
    const double due = start + phase + (double)k / rate;
    if (clockSeconds(CLOCK_MONOTONIC) >= start + seconds) break;
    sleepUntil(due);
    const long n = k * sessions + session;
    char text[1024];
    const int length = document(text, sizeof text, n, session, resets);
    const double began = clockSeconds(CLOCK_MONOTONIC), beganWall = clockSeconds(CLOCK_REALTIME);
    const int kept = runOnce(tessgate, text, length);
    const double ended = clockSeconds(CLOCK_MONOTONIC), endedWall = clockSeconds(CLOCK_REALTIME);
    if (kept < 0) continue;
    filled += (size_t)snprintf(lines + filled, 96, "%ld %.4f %.4f %.4f %.4f %d\n", n, began, ended, beganWall,
                               endedWall, kept);
  }
  fwrite(lines, 1, filled, stdout);
  return 0;
}
