// A tmpfs mounted by a test, for moves between two file systems. Mounting needs the right to
// mount (root on a machine of our own); callers skip their test when `mounted()` is false.
#pragma once

#include <filesystem>
#include <string>

#include <sys/mount.h>

namespace lumora::testing {

class TmpfsMount {
public:
    explicit TmpfsMount(const std::filesystem::path& where, const std::string& size = "256m") : where_(where) {
        std::filesystem::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

}  // namespace lumora::testing
