#pragma once
// A file that even root cannot rename or remove (the file system's immutable attribute) for as
// long as the object lives: a file of the program folder that cannot be set aside, without a
// mount. on() is false where the file system has no such attribute.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QString>

namespace mmtest {

class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path) : path_(QFile::encodeName(path)) { on_ = set(true); }
    ~ImmutableFile() { lift(); }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool on() const { return on_; }
    void lift()
    {
        if (on_)
            set(false);
        on_ = false;
    }

private:
    bool set(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QByteArray path_;
    bool on_ = false;
};

}  // namespace mmtest
