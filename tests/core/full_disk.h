/*
 * A full file system under a sandbox directory: a small tmpfs mounted there (inside the test
 * binary's private mount namespace) and filled, so that every new file write fails with
 * ENOSPC. Unmounted on destruction. ok() is false where mounting is not allowed.
 */
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace store_test {

class FullDisk {
public:
    explicit FullDisk(std::string dir) : dir_(std::move(dir)) {
        ok_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk() {
        if (ok_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    /* Fills the remaining space. */
    void fill() {
        int fd = open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char block[4096] = {0};
        while (fd >= 0 && write(fd, block, sizeof block) > 0) {
        }
        if (fd >= 0)
            close(fd);
    }
    void make_room() { unlink((dir_ + "/.filler").c_str()); }

private:
    std::string dir_;
    bool ok_ = false;
};

} // namespace store_test
