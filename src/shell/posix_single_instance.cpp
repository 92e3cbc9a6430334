/*
 * Lets one station run per data folder and passes later starts on to it. `claim_instance` tries a
 * file lock in the data folder: the holder listens on a Unix socket and becomes the
 * `PrimaryInstance`, while a start that finds the lock taken sends its start-up id to that socket.
 * The primary picks up each such line with `take_request`. The lock alone decides who is primary,
 * so the socket may be replaced or removed only while the lock is held.
 */
#include "shell/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/app_config.hpp"
#include "host/output_files.hpp"

namespace lumora::shell {
namespace {

constexpr const char* kLockFile = "station.lock";
constexpr const char* kRequest = "present ";
constexpr std::size_t kMaxRequest = 512;
constexpr int kConnectAttempts = 50;  // 100 ms apart: a station that is starting gets 5 s to listen
constexpr int kRequestWaitMs = 500;

std::string errno_text() { return std::strerror(errno); }

// The socket's name: one per data folder, so that stations on other folders do not meet.
std::string socket_name(const std::string& data_folder) {
    // The path is resolved first, so that a symbolic link to the data folder leads to the same
    // socket as the folder itself.
    std::error_code ignored;
    const std::string key = std::filesystem::weakly_canonical(data_folder, ignored).string();
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    // 16 hex digits, ".sock" and the terminator take 22 bytes. The short name also helps the path
    // fit a socket address.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
    return name;
}

// The folder of the sockets, made private to this user; refused when another user could reach it.
Result<std::string> socket_folder(const std::string& runtime_folder) {
    const std::string folder = runtime_folder + "/" + config::kIdentifier;
    // The outer folder comes first, as mkdir makes one level only. A folder that already exists
    // goes through the same checks as a new one.
    for (const std::string& path : {runtime_folder, folder}) {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(path + ": " + errno_text());
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return fail(path + ": " + errno_text());
        // lstat does not follow links, so a symbolic link fails the folder test. The mask 077
        // finds any right of group or others: 0700 passes, 0755 leaves 055 and is refused.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
            return fail(path + " is not a folder of this user's alone");
        }
    }
    return folder;
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With `>=` there is room for the terminator: where sun_path has 108 bytes, a path of 107
    // still fits.
    if (path.size() >= sizeof address.sun_path) return fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Only the same user may knock (the folder is private already; this holds for root too).
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Call only with the instance lock held, since the unlink would otherwise take the socket away
// from a running station. The caller owns the returned descriptor.
Result<int> listen_on(const std::string& path) {
    auto address = socket_address(path);
    if (!address) return address.failure();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("socket: " + errno_text());
    ::unlink(path.c_str());  // left by a station that ended without cleaning up; we hold the lock
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 4) != 0) {
        // The text is built before close, which may change errno.
        const std::string why = path + ": " + errno_text();
        ::close(fd);
        return fail(why);
    }
    return fd;
}

// Knocks at the running station with the start-up id; retries while it is still starting.
bool knock(const std::string& path, const std::string& startup_id) {
    auto address = socket_address(path);
    if (!address) return false;
    const std::string request = kRequest + startup_id + "\n";
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        // Each attempt gets a new socket, because the state of one whose connect failed is not
        // defined.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the process. True means the whole line was handed over, not that the station has
            // acted on it.
            const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
            ::close(fd);
            return sent;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A start-up id travels on one line: printable ASCII only, bounded.
std::string clean_startup_id(const std::string& id) {
    std::string clean;
    for (const char c : id) {
        // At most 496 characters are kept; with "present " and the line break that makes 505,
        // within the 512 of `kMaxRequest`. Other characters are dropped, so the id may come out
        // empty.
        if (c > ' ' && c < 127 && clean.size() < kMaxRequest - 16) clean += c;
    }
    return clean;
}

}  // namespace

// Takes over both descriptors; the destructor closes them.
PrimaryInstance::PrimaryInstance(int lock_fd, int listen_fd, std::string socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// The lock goes last. If it were released before the unlink, a new station could take it and bind
// its socket, which this unlink would then remove.
PrimaryInstance::~PrimaryInstance() {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    ::close(lock_fd_);  // releases the lock
}

Result<std::string> PrimaryInstance::take_request() {
    // The listening socket is non-blocking, so without a waiting connection this fails at once
    // instead of blocking.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return fail("accept: " + errno_text());
    std::string request;
    if (same_user(fd)) {
        // The second start writes its one line at once; a connection that does not is dropped.
        pollfd wait{fd, POLLIN, 0};
        char buffer[kMaxRequest];
        // A line may arrive in several pieces, so reading goes on until the line break, the size
        // bound, the end of the stream or 500 ms without data.
        while (request.size() < kMaxRequest && request.find('\n') == std::string::npos &&
               ::poll(&wait, 1, kRequestWaitMs) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    // For "present abc\n" the break is at 11 and the prefix takes 8, which leaves the 3 characters
    // "abc". A peer of another user was not read, so its empty request fails here.
    const auto end = request.find('\n');
    if (request.rfind(kRequest, 0) != 0 || end == std::string::npos) return fail("not a request");
    return request.substr(std::strlen(kRequest), end - std::strlen(kRequest));
}

// Gives Primary with the open instance, Forwarded once the running station got the id, or a claim
// with `reason` set when the lock or socket could not be set up. It fails outright only when
// another process holds the lock but cannot be reached.
Result<InstanceClaim> claim_instance(const std::string& data_folder, const std::string& runtime_folder,
                                     const std::string& startup_id) {
    InstanceClaim claim;
    // The data folder is this user's only, as the key-value store makes it.
    if (auto made = host::make_output_folders(data_folder, 0700); !made) {
        claim.reason = data_folder + ": " + made.error();
        return claim;
    }
    const std::string lock_path = data_folder + "/" + kLockFile;
    // The file's content does not matter, only the lock on it. The kernel drops the lock when the
    // process ends, so a crash leaves none behind, and O_CLOEXEC keeps it from programs started
    // later.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        claim.reason = lock_path + ": " + errno_text();
        return claim;
    }
    const bool locked = ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0;
    // Saved at once, as the calls in `socket_folder` may change errno. EWOULDBLOCK means that
    // another process holds the lock; other errors mean that locking itself failed.
    const int lock_errno = errno;
    auto folder = socket_folder(runtime_folder);
    if (!locked && lock_errno != EWOULDBLOCK) {
        claim.reason = lock_path + ": " + std::strerror(lock_errno);
    } else if (!folder) {
        claim.reason = folder.error();
    }
    if (!claim.reason.empty()) {
        ::close(lock_fd);
        return claim;
    }
    const std::string socket_path = *folder + "/" + socket_name(data_folder);

    if (!locked) {
        ::close(lock_fd);
        if (!knock(socket_path, clean_startup_id(startup_id))) {
            return fail("the station is already open for " + data_folder + " but does not answer");
        }
        claim.outcome = InstanceClaim::Outcome::Forwarded;
        return claim;
    }
    auto listening = listen_on(socket_path);
    if (!listening) {
        ::close(lock_fd);
        claim.reason = listening.error();
        return claim;
    }
    claim.outcome = InstanceClaim::Outcome::Primary;
    // From here the instance owns both descriptors, and the lock lasts as long as it does.
    claim.primary = std::make_unique<PrimaryInstance>(lock_fd, *listening, socket_path);
    return claim;
}

// Both starts must arrive at the same folder: the lock depends on the data folder alone, so a
// second start with another runtime folder finds the lock taken but no socket to knock at. An
// unset, empty or relative variable selects the per-user folder in /tmp.
std::string runtime_folder() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/') return value;
    return "/tmp/lumora-" + std::to_string(::getuid());
}

}  // namespace lumora::shell
