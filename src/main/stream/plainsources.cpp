#include "main/stream/plainsources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "main/stream/bodypieces.h"
#include "main/stream/rawreads.h"

namespace cgr {

long readfd(int fd, std::uint8_t* to, std::size_t n, WaitFunction wait) {
  if (wait != nullptr) wait(fd);
  return readraw(fd, to, n);
}

ReadFunction after(std::string peeked, ReadFunction rest) {
  return [peeked = std::move(peeked), at = std::size_t{0}, rest = std::move(rest)](
             std::uint8_t* to, std::size_t n) mutable -> long {
    if (at == peeked.size()) return rest(to, n);
    const std::size_t k = std::min(n, peeked.size() - at);
    std::memcpy(to, peeked.data() + at, k);
    at += k;
    return static_cast<long>(k);
  };
}

namespace {

class FileSource final : public Source {
 public:
  FileSource(int fd, WaitFunction wait) : fd_(fd), wait_(wait) {}
  long read(std::uint8_t* to, std::size_t n) override { return readfd(fd_, to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    const std::uint64_t size = filesize(fd_);
    if (pos < 0 || size < static_cast<std::uint64_t>(pos) + std::max<std::uint64_t>(minbytes, 1))
      return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    return plainpieces(own, static_cast<std::uint64_t>(pos), size, piecebytes);
  }
  void resume(std::uint64_t at, std::uint64_t) override {
    ::lseek(fd_, static_cast<off_t>(at), SEEK_SET);
  }

 private:
  int fd_;
  WaitFunction wait_;
};

class FunctionSource final : public Source {
 public:
  explicit FunctionSource(ReadFunction read) : read_(std::move(read)) {}
  long read(std::uint8_t* to, std::size_t n) override { return read_(to, n); }

 private:
  ReadFunction read_;
};

}  // namespace

std::unique_ptr<Source> filesource(int fd, WaitFunction wait) {
  return std::make_unique<FileSource>(fd, wait);
}

std::unique_ptr<Source> functionsource(ReadFunction read) {
  return std::make_unique<FunctionSource>(std::move(read));
}

}  // namespace cgr
