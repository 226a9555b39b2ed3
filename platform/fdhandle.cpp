#include "platform/fdhandle.h"

#include "platform/sysfile.h"

namespace dos {

fd_handle& fd_handle::operator=(fd_handle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

fd_handle::~fd_handle() { close(); }

int fd_handle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool fd_handle::close() {
  if (fd_ < 0) return true;
  int fd = release();
  // After a failed close the descriptor is gone all the same: never retry.
  return sys::close_file(fd);
}

}  // namespace dos
