// A full disk without root: while a FileSizeLimit stands, no regular file that this process
// writes may grow past the limit (RLIMIT_FSIZE); a write past it fails with EFBIG, SIGXFSZ being
// ignored so that it fails rather than ends the process. Pipes and terminals are not limited.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace maze::testing {

// Sets the limit in this process: for a child about to exec, which keeps both.
inline void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The limit for the object's lifetime; the limit and the signal's handling as they were after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    limitFileSize(bytes);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, handler_);
  }

 private:
  sighandler_t handler_;
  rlimit saved_{};
};

}  // namespace maze::testing
