// An Xvfb server for the desktop tests, on a display number of its own for the life of the
// test; the test's own connection to it. Used from one test thread.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace karvelo::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Xvfb picks a free display number itself and writes it to the pipe once it listens, so
    // two tests starting at once never share a display.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const std::string fd_text = std::to_string(pipe_fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::fcntl(pipe_fds[1], F_SETFD, 0);  // Xvfb's end stays open across exec
      execl(KARVELO_XVFB, KARVELO_XVFB, "-displayfd", fd_text.c_str(), "-screen", "0",
            "1280x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(pipe_fds[1]);
    std::string number;
    for (char c = 0; pid_ > 0 && c != '\n';) {
      pollfd ready{pipe_fds[0], POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1 || ::read(pipe_fds[0], &c, 1) != 1) break;
      if (c >= '0' && c <= '9') number += c;
    }
    ::close(pipe_fds[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      display_ = XOpenDisplay(name_.c_str());
    }
    if (!display_) stop();
  }
  ~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    stop();
  }
  Display* get() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::string name_;
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

}  // namespace karvelo::testing
