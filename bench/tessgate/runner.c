/* Runs programs in turn with the same kind of input and prints the medians of their wall times and
 * of their processor times (user and system), their ratios to the last program's and the peak
 * resident set sizes. Each run gets a new status-line document on a pipe; files the programs leave
 * in the given folders are removed between runs, outside the measured time, as Brelt's inbox
 * consumer would.
 *
 * Usage: runner RUNS LABEL CLEAN [LABEL CLEAN]... -- PROGRAM ARGS... [-- PROGRAM ARGS...]...
 *        runner --document RUN   (prints the document of run RUN)
 * CLEAN: a folder whose regular files are removed after each run, or "-". At most 8 programs. */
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

#define MAX_PROGRAMS 8

int main(int argc, char** argv) {
  /* The document of one run, for measuring a program outside the runner. */
  if (argc == 3 && strcmp(argv[1], "--document") == 0) {
    char text[4096];
    int length = document(text, sizeof text, atoi(argv[2]));
    return fwrite(text, 1, (size_t)length, stdout) == (size_t)length ? 0 : 1;
  }
  if (argc < 9) {
    fprintf(stderr, "usage: %s RUNS LABEL CLEAN LABEL CLEAN... -- PROGRAM... -- PROGRAM...\n", argv[0]);
    return 2;
  }
  int runs = atoi(argv[1]);
  const char* labels[MAX_PROGRAMS];
  const char* cleans[MAX_PROGRAMS];
  char** programs[MAX_PROGRAMS];
  int count = 0, i = 2;
  for (; i + 1 < argc && strcmp(argv[i], "--") != 0 && count < MAX_PROGRAMS; i += 2, ++count) {
    labels[count] = argv[i];
    cleans[count] = argv[i + 1];
  }
  for (int p = 0; p < count; ++p) {
    if (i >= argc || strcmp(argv[i], "--") != 0) return 2;
    argv[i++] = NULL; /* ends the previous program's arguments */
    programs[p] = argv + i;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
  }
  if (count < 2 || i != argc || runs < 1) return 2;

  double* wall[MAX_PROGRAMS];
  double* cpu[MAX_PROGRAMS];
  long rss[MAX_PROGRAMS] = {0};
  int failures[MAX_PROGRAMS] = {0};
  for (int p = 0; p < count; ++p) {
    wall[p] = calloc((size_t)runs, sizeof(double));
    cpu[p] = calloc((size_t)runs, sizeof(double));
  }
  for (int run = 0; run < runs; ++run) {
    /* Rotate which one goes first, so that none always follows another. */
    for (int k = 0; k < count; ++k) {
      int p = (run + k) % count;
      failures[p] += runOnce(programs[p], run, &wall[p][run], &cpu[p][run], &rss[p]) != 0;
    }
    for (int p = 0; p < count; ++p) clean(cleans[p]);
  }
  /* Every ratio is against the last program. */
  int last = count - 1;
  double lastWall = median(wall[last], runs), lastCpu = median(cpu[last], runs);
  for (int p = 0; p < count; ++p) {
    double m = median(wall[p], runs), c = median(cpu[p], runs);
    printf("%-28s median %8.3f ms  p90 %8.3f ms  processor %8.3f ms  peak RSS %6.2f MiB  failed runs %d\n", labels[p],
           m * 1000, wall[p][runs * 9 / 10] * 1000, c * 1000, rss[p] / 1024.0, failures[p]);
    if (p != last) {
      printf("%-28s ratio of medians to %s: wall %.2f, processor %.2f\n", "", labels[last], m / lastWall,
             lastCpu > 0 ? c / lastCpu : 0.0);
    }
  }
  return 0;
}
