// An Xvfb server for the desktop tests, on a display number of its own for the life of the
// test; the test's own connection to it. Used from one test thread.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace karvelo::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int number = 90 + ::getpid() % 100; number < 300 && !display_; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      name_ = ":" + std::to_string(number);
      pid_ = fork();
      if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl(KARVELO_XVFB, KARVELO_XVFB, name_.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int attempt = 0; attempt < 100 && !display_; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        display_ = XOpenDisplay(name_.c_str());
      }
      if (!display_) stop();
    }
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
