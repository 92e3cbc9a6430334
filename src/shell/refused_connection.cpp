#include "shell/refused_connection.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace lumora::shell {
namespace {

bool is_connection(int fd, int local_port, const in_addr& peer_address, int peer_port) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET) {
        return false;
    }
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
    return ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == peer_port &&
           peer.sin_addr.s_addr == peer_address.s_addr;
}

}  // namespace

bool end_connection(int local_port, const char* peer_address, int peer_port) {
    in_addr peer{};
    if (::inet_pton(AF_INET, peer_address, &peer) != 1) return false;
    // The connection's thread is the caller, so its descriptor stays open while it is looked for.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    bool found = false;
    while (dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
        if (is_connection(int(fd), local_port, peer, peer_port)) {
            // The answer's end first (in order after it), then no more reading.
            found = ::shutdown(int(fd), SHUT_WR) == 0 && ::shutdown(int(fd), SHUT_RD) == 0;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace lumora::shell
