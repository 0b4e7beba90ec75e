#include "graphics/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace graphics {

std::string joinpath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

SmallFile readsmallfile(const std::string& path, std::size_t limit) {
  SmallFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.status = errno == ENOENT ? SmallFile::Status::missing : SmallFile::Status::invalid;
    return file;
  }
  file.status = SmallFile::Status::invalid;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) <= limit) {
    // One byte beyond the limit, so that a file grown since fstat still
    // shows as too large.
    file.bytes.resize(limit + 1);
    std::size_t got = 0;
    bool failed = false;
    while (got < file.bytes.size()) {
      const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    file.bytes.resize(got);
    if (!failed && got <= limit) file.status = SmallFile::Status::ok;
  }
  ::close(fd);
  if (file.status != SmallFile::Status::ok) file.bytes.clear();
  return file;
}

}  // namespace graphics
