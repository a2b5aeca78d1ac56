#pragma once

#include <memory>

namespace korvel {

// An open descriptor, shared by the copies of this object and closed with the last of them: whatever
// holds a descriptor holds it through one of these, so that no way out of a function (a return, an
// exception) leaves it open.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    // Takes `fd`, if it is one (a negative value stands for none).
    explicit FileDescriptor(int fd) { reset(fd); }
    int get() const { return m_fd ? m_fd->fd : -1; }
    bool isOpen() const { return get() >= 0; }
    // Gives up this copy's share and takes `fd`, if it is one.
    void reset(int fd = -1);
    // Gives up this copy's share now and, when it was the last, closes the descriptor and returns 0
    // or the errno of a failed close (which a writer must report: the file system may say only then
    // that the data did not reach it); 0 when there was nothing to close or another copy keeps it.
    int close();
    // Hands the descriptor to the caller, who closes it from now on (fdopendir() takes its descriptor
    // so); -1 when another copy shares it, which then stays open and owned.
    int release();

private:
    struct Owned {
        explicit Owned(int owned)
            : fd(owned)
        {
        }
        ~Owned();
        Owned(const Owned &) = delete;
        Owned &operator=(const Owned &) = delete;
        int fd;
    };
    std::shared_ptr<Owned> m_fd;
};

} // namespace korvel
