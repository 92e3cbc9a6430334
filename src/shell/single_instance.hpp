// One station per user and data folder. The first `lumora-desktop` holds a lock on the data folder
// ("station.lock") and listens on a socket in the user's runtime folder; a second start finds the
// lock taken, asks the running station over that socket to bring its window to the front, and
// ends. Stations on other data folders (another XDG_DATA_HOME) run side by side.
//
// This stands on POSIX alone (flock, a Unix-domain socket), so it also works where there is no
// D-Bus session bus, such as under Xvfb or on a bare X server.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"

namespace lumora::shell {

// The running station's side: the lock and the listening socket, released on destruction.
class PrimaryInstance {
public:
    PrimaryInstance(int lock_fd, int listen_fd, std::string socket_path);
    ~PrimaryInstance();
    PrimaryInstance(const PrimaryInstance&) = delete;
    PrimaryInstance& operator=(const PrimaryInstance&) = delete;

    // Readable when a second start knocks; watch it in the event loop.
    int listen_fd() const { return listen_fd_; }
    // Takes one waiting request: the second start's start-up notification id (may be empty), or
    // an error when the connection brought no request.
    Result<std::string> take_request();

private:
    int lock_fd_;
    int listen_fd_;
    std::string socket_path_;
};

struct InstanceClaim {
    enum class Outcome {
        Primary,    // this process is the station: `primary` holds the lock and the socket
        Forwarded,  // a running station was asked to show its window; this process should end
        Unguarded,  // the guard could not be set up (`reason`); the station may run without it
    };
    Outcome outcome = Outcome::Unguarded;
    std::unique_ptr<PrimaryInstance> primary;
    std::string reason;
};

// Claims the station of `data_folder` for this process, or hands `startup_id` to the process that
// holds it. `runtime_folder` is where the socket lives. Fails only when a station holds the lock
// but does not answer within a few seconds.
Result<InstanceClaim> claim_instance(const std::string& data_folder, const std::string& runtime_folder,
                                     const std::string& startup_id);

// The user's runtime folder: XDG_RUNTIME_DIR when it is an absolute path, else a folder of this
// user's own under /tmp.
std::string runtime_folder();

}  // namespace lumora::shell
