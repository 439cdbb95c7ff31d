#pragma once

// A file descriptor that is closed when its owner goes.
//
//   platform::system::Fd f(::open(path, O_RDONLY | O_CLOEXEC));
//   if (f.get() < 0) ...            // errno says why
//   ::read(f.get(), buffer, n);
//   int kept = f.release();         // the caller closes it now

#include <unistd.h>

namespace platform::system {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    //! The descriptor, or -1.
    int get() const { return m_fd; }
    //! Gives the descriptor up without closing it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    //! Closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

}  // namespace platform::system
