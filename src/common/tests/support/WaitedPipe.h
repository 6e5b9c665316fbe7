#pragma once
// A named pipe that a load must not wait for. Opened for reading in a way that waits, a pipe
// without a writer holds the reader until a writer comes. While one of these lives, a writer
// stands by: should a reader open the pipe, it comes at once, gives the reader a few bytes of
// text and goes, so that a load that waited ends, and the test tells that it waited by
// ReaderCame() (and by what the load made of the bytes) instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace common::test {

class TWaitedPipe {
 public:
  // A reader that goes before the writer has written raises no signal for it.
  explicit TWaitedPipe(std::string name)
      : name_(std::move(name)), oldPipeSignal_(std::signal(SIGPIPE, SIG_IGN)) {
    made_ = ::mkfifo(name_.c_str(), 0644) == 0;
    if (made_) writer_ = std::thread([this] { StandBy(); });
  }
  ~TWaitedPipe() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    ::unlink(name_.c_str());
    std::signal(SIGPIPE, oldPipeSignal_);
  }
  TWaitedPipe(const TWaitedPipe&) = delete;
  TWaitedPipe& operator=(const TWaitedPipe&) = delete;

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  // Whether a reader opened the pipe (and so would have waited for a writer).
  bool ReaderCame() const { return came_; }

 private:
  void StandBy() {
    // A writer's open that does not wait fails (ENXIO) until a reader has the pipe open.
    while (!stop_) {
      const int fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        ::usleep(1000);
        continue;
      }
      came_ = true;
      const char text[] = "v 1 2 3\n";
      (void)!::write(fd, text, sizeof text - 1);
      ::close(fd);
    }
  }

  std::string name_;
  void (*oldPipeSignal_)(int);
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> came_{false};
  std::thread writer_;
};

}  // namespace common::test
