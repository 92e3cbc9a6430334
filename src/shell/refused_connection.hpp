// Ending a connection whose request was refused from its headers alone. The HTTP library would read
// the unread body as the connection's next request (a 200 MB body without a line break becomes one
// 200 MB request line held in memory). Once the refusal is written, the socket is shut: the peer
// sees the answer's end, the library's next read finds none, and the unread bytes go with the socket.
#pragma once

namespace lumora::shell {

// Shuts both sides of this process's TCP socket from local port `local_port` to the peer at
// `peer_address`:`peer_port` (the request's own connection, served by the calling thread, which
// closes it). Answers whether one was found.
bool end_connection(int local_port, const char* peer_address, int peer_port);

}  // namespace lumora::shell
