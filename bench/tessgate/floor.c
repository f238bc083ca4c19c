/* The floor Tessgate is measured against: the least a status-line bridge must do. It reads its
 * standard input (at most 2 MiB) and writes it as one file, atomically, into the folder given as
 * its only argument. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  static char buffer[2097152];
  size_t total = 0;
  while (total < sizeof buffer) {
    ssize_t n = read(0, buffer + total, sizeof buffer - total);
    if (n <= 0) break;
    total += (size_t)n;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char temporary[4096], target[4096];
  snprintf(temporary, sizeof temporary, "%s/.tmp-%ld-%d", argv[1], (long)now.tv_nsec, (int)getpid());
  snprintf(target, sizeof target, "%s/%lld-%d.json", argv[1], (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000,
           (int)getpid());
  int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  if (write(fd, buffer, total) != (ssize_t)total || close(fd) != 0) return 1;
  return rename(temporary, target) == 0 ? 0 : 1;
}
