// A file that the picture is written to, put in place only once it is whole.
#pragma once

#include <cstdio>
#include <string>

namespace maze {

// A regular file, or a path where none exists yet, is written as a new file in the same folder
// that has no name until it is complete and flushed; then it is renamed over the path (keeping
// the old file's permissions). A run that fails or is interrupted before that leaves the path as
// it was, and nothing beside it. A path that exists and is not a regular file (a device, a pipe)
// is written in place and never replaced. A symbolic link is followed: the file it names is the
// one replaced.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An unfinished file is dropped.
  ~OutputFile();

  // Gives 0, or the errno of what failed.
  int open(const std::string& path);

  std::FILE* stream() const { return stream_; }

  // Flushes and closes the stream and puts the new file in place. Gives 0, or the errno of what
  // failed (writeCause, if not 0, is taken as the cause of a write error found on the stream).
  int commit(int writeCause = 0);

 private:
  std::string target_;    // the file replaced, links followed
  std::string tempName_;  // a named new file, where the folder cannot hold an unnamed one
  bool inPlace_ = false;
  std::FILE* stream_ = nullptr;
};

}  // namespace maze
