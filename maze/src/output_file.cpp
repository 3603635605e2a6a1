#include "maze/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

namespace maze {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that nothing has yet: path.XXXXXX, made with O_EXCL by the caller.
std::string nameBeside(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::string name = path + ".";
  for (int k = 0; k < 8; ++k) name += kLetters[entropy() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

OutputFile::~OutputFile() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  if (!tempName_.empty()) unlink(tempName_.c_str());
}

int OutputFile::open(const std::string& path) {
  target_ = path;
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const bool exists = stat(target_.c_str(), &status) == 0;
  int fd = -1;
  if (exists && !S_ISREG(status.st_mode)) {
    inPlace_ = true;
    fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    fd = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // A file system without unnamed files: a named one, removed again on any failure.
      for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        tempName_ = nameBeside(target_);
        fd = ::open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) tempName_.clear();
    }
    if (fd >= 0 && exists) (void)fchmod(fd, status.st_mode & 07777);
  }
  if (fd < 0) return errno;
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    const int cause = errno;
    close(fd);
    if (!tempName_.empty()) unlink(tempName_.c_str());
    tempName_.clear();
    return cause;
  }
  return 0;
}

int OutputFile::commit(int writeCause) {
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_))
    return writeCause != 0 ? writeCause : errno != 0 ? errno : EIO;
  int cause = 0;
  if (!inPlace_ && tempName_.empty()) {
    // The unnamed file gets a name beside the target, then takes the target's place. Only a
    // name that this file got is kept, to be removed on a failure (or when a name cannot be
    // allocated, by the destructor).
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fileno(stream_));
    for (int tries = 0; tries < 100; ++tries) {
      std::string name = nameBeside(target_);
      if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT &&
           linkat(fileno(stream_), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
        tempName_ = std::move(name);
        cause = 0;
        break;
      }
      cause = errno;
      if (cause != EEXIST) break;
    }
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0 && cause == 0) cause = errno;
  if (cause == 0 && !inPlace_ && rename(tempName_.c_str(), target_.c_str()) != 0) cause = errno;
  if (cause != 0 && !tempName_.empty()) unlink(tempName_.c_str());
  tempName_.clear();
  return cause;
}

}  // namespace maze
