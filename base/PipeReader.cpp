/*
 * Drains several pipes from one thread and hands each pipe's bytes to its callback. A pipe's
 * number is its index in a list that never shrinks, so it stays usable after closing, when the
 * descriptor is -1 and the flags can still be asked for. Waiting and draining share one read
 * routine and one buffer, with a byte budget that bounds each call.
 */
#include "base/PipeReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace brelt {

PipeReader::~PipeReader() { closeAll(); }

PipeReader::Pipe PipeReader::add(int fd, Sink sink, std::size_t limit) {
  int flags = fcntl(fd, F_GETFL);
  // The read loop relies on EAGAIN to learn that a pipe is empty; a blocking descriptor would hang
  // there instead.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  pipes_.push_back(Entry{fd, std::move(sink), limit, 0, false, false});
  return pipes_.size() - 1;
}

void PipeReader::watch(int fd) {
  if (fd >= 0) watched_.push_back(fd);
}

void PipeReader::unwatchAll() { watched_.clear(); }

bool PipeReader::anyOpen() const {
  for (const auto& entry : pipes_) {
    if (entry.fd >= 0) return true;
  }
  return false;
}

void PipeReader::close(Pipe pipe) {
  Entry& entry = pipes_[pipe];
  if (entry.fd >= 0) ::close(entry.fd);
  entry.fd = -1;
}

void PipeReader::closeAll() {
  for (Pipe pipe = 0; pipe < pipes_.size(); ++pipe) close(pipe);
}

void PipeReader::wait(int timeoutMilliseconds) {
  std::vector<pollfd> fds;
  // Closed pipes are skipped, so positions in fds are not pipe numbers: with pipe 0 closed, fds[0]
  // is pipe 1 and owners[0] holds 1.
  std::vector<Pipe> owners;
  for (Pipe pipe = 0; pipe < pipes_.size(); ++pipe) {
    if (pipes_[pipe].fd < 0) continue;
    fds.push_back({pipes_[pipe].fd, POLLIN, 0});
    owners.push_back(pipe);
  }
  const std::size_t pipeCount = fds.size();
  for (int fd : watched_) fds.push_back({fd, POLLIN, 0});
  if (fds.empty() && timeoutMilliseconds < 0) return;
  int ready = poll(fds.data(), fds.size(), timeoutMilliseconds);
  if (ready <= 0) return;
  for (std::size_t i = 0; i < pipeCount; ++i) {
    // A hang-up or an error needs a read too, since only the read finds the end and closes the
    // pipe.
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    // One chunk per pipe and wait, so that a pipe that never runs dry does not hold the caller.
    std::size_t budget = kChunkSize;
    read(pipes_[owners[i]], budget);
  }
}

void PipeReader::readAvailable(std::size_t atMost) {
  std::size_t budget = atMost;
  for (auto& entry : pipes_) {
    if (entry.fd >= 0 && budget > 0) read(entry, budget);
  }
}

bool PipeReader::read(Entry& entry, std::size_t& budget) {
  if (chunk_.empty()) chunk_.resize(kChunkSize);
  while (entry.fd >= 0 && budget > 0) {
    ssize_t n = ::read(entry.fd, chunk_.data(), chunk_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      entry.failed = n < 0;
      ::close(entry.fd);
      entry.fd = -1;
      return false;
    }
    const auto count = static_cast<std::size_t>(n);
    // Tested before delivering, so that a sink never gets more than the limit.
    if (count > entry.limit - entry.received) {
      entry.exceeded = true;
      ::close(entry.fd);
      entry.fd = -1;
      return false;
    }
    entry.received += count;
    // Each read asks for a whole chunk, so the budget can be overshot: with 10 left and 100 read,
    // all 100 are delivered and it becomes 0.
    budget = count >= budget ? 0 : budget - count;
    if (entry.sink) entry.sink(std::string_view(chunk_.data(), count));
  }
  return entry.fd >= 0;
}

}  // namespace brelt
