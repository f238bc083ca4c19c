/* Runs two programs alternately with the same kind of input and prints the medians of their wall
 * times and of their processor times (user and system: what a shared, busy machine disturbs
 * least), the ratios of both and the peak resident set sizes. Each run gets a new status-line document on
 * a pipe; files the programs leave in the given folders are removed between runs, outside the
 * measured time, as Brelt's inbox consumer would.
 *
 * Usage: runner RUNS LABEL_A CLEAN_A LABEL_B CLEAN_B -- PROGRAM_A ARGS... -- PROGRAM_B ARGS...
 * CLEAN_A / CLEAN_B: a folder whose regular files are removed after each run, or "-". */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* A Claude Code status-line document as the CLI sends it; `run` changes the limits. */
static int document(char* out, size_t size, int run) {
  return snprintf(out, size,
                  "{\"hook_event_name\":\"Status\",\"session_id\":\"6a1e2f3c-0000-4a1b-9c2d-000000000001\","
                  "\"transcript_path\":\"/home/p/.claude/projects/-home-p-src/6a1e2f3c.jsonl\",\"cwd\":\"/home/p/src\","
                  "\"model\":{\"id\":\"claude-opus-4-1-20250805\",\"display_name\":\"Opus 4.1\"},"
                  "\"workspace\":{\"current_dir\":\"/home/p/src\",\"project_dir\":\"/home/p/src\"},"
                  "\"version\":\"2.1.348\",\"output_style\":{\"name\":\"default\"},"
                  "\"cost\":{\"total_cost_usd\":1.2345,\"total_duration_ms\":452000,\"total_api_duration_ms\":93000,"
                  "\"total_lines_added\":156,\"total_lines_removed\":23},\"exceeds_200k_tokens\":false,"
                  "\"rate_limits\":{\"five_hour\":{\"used_percentage\":%d.%02d,\"resets_at\":%d},"
                  "\"seven_day\":{\"used_percentage\":37.5,\"resets_at\":1767600000}}}",
                  (run / 100) % 100, run % 100, 1767240000 + run);
}

static void clean(const char* folder) {
  if (strcmp(folder, "-") == 0) return;
  DIR* d = opendir(folder);
  if (!d) return;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_type == DT_REG) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

static int runOnce(char** argv, int run, double* wall, double* cpu, long* maxRSS) {
  char text[4096];
  int length = document(text, sizeof text, run);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (write(in[1], text, (size_t)length) != length) return -1;
  close(in[1]);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, null, 1);
  posix_spawn_file_actions_adddup2(&actions, null, 2);
  pid_t pid;
  int status = 0;
  struct rusage usage;
  double start = seconds();
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) return -1;
  wait4(pid, &status, 0, &usage);
  *wall = seconds() - start;
  *cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
         (double)usage.ru_stime.tv_usec / 1e6;
  if (usage.ru_maxrss > *maxRSS) *maxRSS = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(null);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
  if (argc < 9) {
    fprintf(stderr, "usage: %s RUNS LABEL_A CLEAN_A LABEL_B CLEAN_B -- A... -- B...\n", argv[0]);
    return 2;
  }
  int runs = atoi(argv[1]);
  const char* labelA = argv[2];
  const char* cleanA = argv[3];
  const char* labelB = argv[4];
  const char* cleanB = argv[5];
  char** a = argv + 7;
  int i = 7;
  while (i < argc && strcmp(argv[i], "--") != 0) ++i;
  if (i >= argc) return 2;
  argv[i] = NULL;
  char** b = argv + i + 1;

  double* wallA = calloc((size_t)runs, sizeof(double));
  double* wallB = calloc((size_t)runs, sizeof(double));
  double* cpuA = calloc((size_t)runs, sizeof(double));
  double* cpuB = calloc((size_t)runs, sizeof(double));
  long rssA = 0, rssB = 0;
  int failuresA = 0, failuresB = 0;
  for (int run = 0; run < runs; ++run) {
    /* Alternate which one goes first, so that neither always follows the other. */
    if (run % 2 == 0) {
      failuresA += runOnce(a, run, &wallA[run], &cpuA[run], &rssA) != 0;
      failuresB += runOnce(b, run, &wallB[run], &cpuB[run], &rssB) != 0;
    } else {
      failuresB += runOnce(b, run, &wallB[run], &cpuB[run], &rssB) != 0;
      failuresA += runOnce(a, run, &wallA[run], &cpuA[run], &rssA) != 0;
    }
    clean(cleanA);
    clean(cleanB);
  }
  double medianA = median(wallA, runs), medianB = median(wallB, runs);
  printf("%-28s median %8.3f ms  p90 %8.3f ms  peak RSS %6.2f MiB  failed runs %d\n", labelA, medianA * 1000,
         wallA[runs * 9 / 10] * 1000, rssA / 1024.0, failuresA);
  printf("%-28s median %8.3f ms  p90 %8.3f ms  peak RSS %6.2f MiB  failed runs %d\n", labelB, medianB * 1000,
         wallB[runs * 9 / 10] * 1000, rssB / 1024.0, failuresB);
  printf("ratio of medians %s / %s: %.2f   difference: %.3f ms\n", labelA, labelB, medianA / medianB,
         (medianA - medianB) * 1000);
  double cpuMedianA = median(cpuA, runs), cpuMedianB = median(cpuB, runs);
  printf("processor time medians: %s %.3f ms, %s %.3f ms, ratio %.2f\n", labelA, cpuMedianA * 1000, labelB,
         cpuMedianB * 1000, cpuMedianB > 0 ? cpuMedianA / cpuMedianB : 0.0);
  return 0;
}
