/*
 * Finds small files, reads them whole and works out which folders to look in. findsmallfile picks
 * the path and readsmallfile opens and checks it, with the outcome returned in one SmallFile.
 * datafolder builds on executablefolder, which takes its answer from the path of the running
 * program. Both folders are worked out at the first call and kept, so a data folder created later
 * is not noticed.
 */
#include "graphics/fonts/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(CGR_HAVE_NSGETEXECUTABLEPATH)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace graphics {

std::string joinpath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

SmallFile readsmallfile(const std::string& path, std::size_t limit) {
  SmallFile file;
  file.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later library calls may change errno.
    const int error = errno;
    // Only ENOENT counts as missing. A refusal such as EACCES is invalid, which stops
    // findsmallfile from going on to the data folder.
    file.status = error == ENOENT ? SmallFile::Status::missing : SmallFile::Status::invalid;
    file.why = std::strerror(error);
    file.error = error;
    return file;
  }
  // Stays invalid through every branch below unless the read loop reaches its end without an
  // error.
  file.status = SmallFile::Status::invalid;
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    file.error = errno;
    file.why = std::strerror(file.error);
  } else if (S_ISDIR(st.st_mode)) {
    file.why = "a directory";
  } else if (!S_ISREG(st.st_mode)) {
    file.why = "not a regular file";
  } else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
    file.why = "larger than " + std::to_string(limit) + " bytes";
  } else {
    // One byte beyond the limit, so that a file grown since fstat still
    // shows as too large.
    file.bytes.resize(limit + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.error = errno;
        file.why = std::strerror(file.error);
      }
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == file.bytes.size()) break;
    }
    file.bytes.resize(got);
    if (got > limit) {
      // An empty why is the sign that no read failed.
      file.why = "larger than " + std::to_string(limit) + " bytes";
    } else if (file.why.empty()) {
      file.status = SmallFile::Status::ok;
    }
  }
  ::close(fd);
  // Drops a partial read, so bytes are present only with status ok.
  if (file.status != SmallFile::Status::ok) file.bytes.clear();
  return file;
}

namespace {

// The running executable's full path, its links followed; "" when it
// cannot be told.
std::string executablepath() {
#if defined(CGR_HAVE_PROC_SELF_EXE)
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the length has to come from n.
  return std::string(self, static_cast<std::size_t>(n));
#elif defined(CGR_HAVE_NSGETEXECUTABLEPATH)
  // The path it was started by, which may pass through links.
  char self[PATH_MAX];
  std::uint32_t size = sizeof self;
  if (::_NSGetExecutablePath(self, &size) != 0) return std::string();
  char real[PATH_MAX];
  if (::realpath(self, real) == nullptr) return std::string();
  return real;
#else
  // Nothing tells: where it is installed.
  return CGR_INSTALL_BINDIR "/cgr";
#endif
}

}  // namespace

const std::string& executablefolder() {
  static const std::string folder = [] {
    const std::string exe = executablepath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::string();
    // Keeps the slash when it is the whole folder: "/cgr" gives "/", while "/usr/bin/cgr" gives
    // "/usr/bin".
    return exe.substr(0, slash == 0 ? 1 : slash);
  }();
  return folder;
}

const std::string& datafolder() {
  static const std::string folder = [] {
    const std::string& bin = executablefolder();
    if (bin.empty()) return std::string();
    const std::string share = joinpath(bin, "../share/cgr");
    struct stat st {};
    if (::stat(share.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return share;
    return bin;
  }();
  return folder;
}

SmallFile findsmallfile(const std::string& folder, const std::string& name, std::size_t limit) {
  if (!folder.empty()) return readsmallfile(joinpath(folder, name), limit);
  SmallFile here = readsmallfile(name, limit);
  // With no data folder to try, the result for the current folder stands, missing or not.
  if (here.status != SmallFile::Status::missing || datafolder().empty()) return here;
  return readsmallfile(joinpath(datafolder(), name), limit);
}

}  // namespace graphics
