#include "shell/folder_check.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace lumora::shell {
namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::optional<FolderNeed> folder_need_of(const std::string& text) {
    if (text == "read") return FolderNeed::Read;
    if (text == "write") return FolderNeed::Write;
    if (text == "readwrite") return FolderNeed::ReadWrite;
    return std::nullopt;
}

Result<std::string> check_folder(const std::string& path, FolderNeed need) {
    if (path.empty() || path.front() != '/') return fail("Type the full path of a folder");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail("No folder at " + path);
        return fail("This folder can't be opened: " + system_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) return fail(path + " is a file, not a folder");
    // access() asks the kernel with this process's ids, so permissions, ACLs and read-only
    // mounts (EROFS) all count. Listing a folder needs read and search; adding files, write and search.
    if (need != FolderNeed::Write && ::access(path.c_str(), R_OK | X_OK) != 0) {
        return fail("This folder can't be opened: " + system_text(errno));
    }
    if (need != FolderNeed::Read && ::access(path.c_str(), W_OK | X_OK) != 0) {
        return fail("This folder can't be written to: " + system_text(errno));
    }
    return path;
}

}  // namespace lumora::shell
