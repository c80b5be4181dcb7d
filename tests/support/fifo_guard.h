// Test helper: FIFOs for tests of code that must never wait on one, with a
// bound, so that a test of a reader that does block fails in seconds instead
// of hanging the run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Makes a FIFO at the path; false when it could not be made.
inline bool MakeFifo(const std::string &path) { return ::mkfifo(path.c_str(), 0644) == 0; }

// Runs `work` on a thread of its own and waits up to `seconds` for it. True
// when it returned in time. Otherwise the FIFOs are opened for writing and
// closed again, over and over, which ends an open or a read that waits on
// one of them, until the work returns; the answer is then false.
inline bool ReturnsWithin(double seconds, const std::vector<std::string> &fifos, const std::function<void()> &work) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    work();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool in_time = done;
  while (!done) {
    for (const std::string &fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  runner.join();
  return in_time;
}

inline bool ReturnsWithin(double seconds, const std::string &fifo, const std::function<void()> &work) {
  return ReturnsWithin(seconds, std::vector<std::string>{fifo}, work);
}
