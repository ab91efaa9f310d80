// Writes an assembled script into a folder, all five files or none of them
// half-written: every file goes to a temporary file beside its target, all
// temporaries are flushed to disk, and only then are they renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "advasm/assembler.h"
#include "platform/posix_write.h"

namespace advasm {
namespace {

namespace fs = std::filesystem;

// Temporary files made so far; removed unless they were renamed.
class Temporaries {
 public:
  ~Temporaries() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  void add(std::string path) { paths_.push_back(std::move(path)); }
  const std::string& operator[](std::size_t i) const { return paths_[i]; }
  void release() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
};

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool WriteOutput(const Output& out, const std::string& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    error = "cannot make the folder " + folder;
    return false;
  }
  const std::vector<u8>* files[] = {&out.scriptSrc, &out.fileDat, &out.textDat, &out.memDat, &out.pointDat};
  static_assert(std::size(files) == kOutputFileNames.size());

  Temporaries temporaries;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    std::string path = (fs::path(folder) / ".advasm-XXXXXX").string();
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
      error = Reason("cannot create a temporary file in", folder);
      return false;
    }
    temporaries.add(path);
    const bool wrote = adv::WriteAllFd(fd, files[i]->data(), files[i]->size()) == 0 && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!wrote || !closed) {
      if (!wrote) errno = writeErrno;
      error = Reason("cannot write", path);
      return false;
    }
  }
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const std::string target = (fs::path(folder) / kOutputFileNames[i]).string();
    if (::rename(temporaries[i].c_str(), target.c_str()) != 0) {
      error = Reason("cannot rename a temporary file to", target);
      return false;
    }
  }
  temporaries.release();
  // The renames themselves reach the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace advasm
