/*
 * Speaks the client side of SOCKS 4, 4A and 5 over a socket already connected to the proxy.
 * Request picks the dialect from Version: SOCKS 5 settles authentication before its request, while
 * SOCKS 4 carries the user name inside the request. Messages are built as byte strings and sent
 * whole; a granted reply is read to its exact length, so bytes that follow it stay in the socket.
 * A BIND gets two replies on the same socket: MakeBinding reads the first and AwaitBindPeer the
 * second, in that order.
 */
#include "platform/net/IdSocks.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "platform/net/IdException.h"
#include "platform/net/IdSocketHandle.h"

namespace vekftp {

namespace {

using Bytes = std::string;

enum : unsigned char { CmdConnect = 1, CmdBind = 2 };
enum : unsigned char { AtypIPv4 = 1, AtypDomain = 3, AtypIPv6 = 4 };

// High byte first: 8080 (0x1F90) is appended as 0x1F, 0x90.
void PutPort(Bytes& out, int port)
{
    out += char((port >> 8) & 0xFF);
    out += char(port & 0xFF);
}

// Inverse of PutPort: 0x1F, 0x90 gives 31 * 256 + 144 = 8080. The bytes must be unsigned, or 0x90
// would extend as a negative number and spoil the result.
int GetPort(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

// Doubles as the test for a literal address: inet_pton returns 1 only for a complete dotted one,
// so a name gives False.
bool ParseIPv4(const std::string& host, in_addr& addr)
{
    return ::inet_pton(AF_INET, host.c_str(), &addr) == 1;
}
bool ParseIPv6(const std::string& host, in6_addr& addr)
{
    return ::inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

// SOCKS 4 carries only IPv4 addresses: a name is resolved here.
in_addr ResolveIPv4(const std::string& host)
{
    in_addr addr{};
    if (ParseIPv4(host, addr))
        return addr;
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw EIdSocksAddressError();
    // Only the first result is used, copied out before the list is freed.
    addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return addr;
}

std::string IPv4Text(const unsigned char* p)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, p, text, sizeof text);
    return text;
}

std::string IPv6Text(const unsigned char* p)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, p, text, sizeof text);
    return text;
}

void Send(TIdSocketHandle& socket, const Bytes& bytes)
{
    socket.Send(bytes.data(), bytes.size());
}

// A reply that does not come (time-out or close) is the proxy not responding.
void Receive(TIdSocketHandle& socket, void* buffer, std::size_t len, int timeoutMs)
{
    // Only these two are translated. EIdClosedSocket and EIdSocketError pass through, so our own
    // Close is not reported as a silent proxy.
    try {
        socket.ReceiveExact(buffer, len, timeoutMs);
    } catch (const EIdReadTimeout&) {
        throw EIdSocksServerRespondError();
    } catch (const EIdConnClosedGracefully&) {
        throw EIdSocksServerRespondError();
    }
}

// --- SOCKS 4 and 4A ---

void Socks4Request(const TIdSocksInfo& info, TIdSocketHandle& socket, unsigned char command, const std::string& host,
                   int port)
{
    Bytes out;
    out += char(4);
    out += char(command);
    PutPort(out, port);
    in_addr addr{};
    // Only 4A hands a name to the proxy; a literal IPv4 address takes the plain SOCKS 4 form in
    // both versions.
    const bool sendName = info.Version == svSocks4A && !ParseIPv4(host, addr);
    if (sendName) {
        // The explicit length keeps the leading zero bytes; read as a C string the literal would
        // be empty.
        out += std::string("\0\0\0\1", 4); // 0.0.0.x: the name follows the user id
    } else {
        addr = ResolveIPv4(host);
        // in_addr is already in network order, so its bytes go out unswapped.
        out.append(reinterpret_cast<const char*>(&addr), 4);
    }
    out += info.Username;
    // The user id has no length field, so this zero is sent even when Username is empty.
    out += char(0);
    if (sendName) {
        out += host;
        out += char(0);
    }
    Send(socket, out);
}

// Reads one 8-byte reply; returns the address it carries.
void Socks4Reply(TIdSocketHandle& socket, int timeoutMs, std::string& ip, int& port)
{
    unsigned char reply[8];
    Receive(socket, reply, sizeof reply, timeoutMs);
    // Byte 1 is the result, bytes 2-3 the port, 4-7 the address. Anything but 90 raises before ip
    // and port are touched.
    switch (reply[1]) {
    case 90: break;
    case 91: throw EIdSocksRequestFailed();
    case 92: throw EIdSocksRequestServerFailed();
    case 93: throw EIdSocksRequestIdentFailed();
    default: throw EIdSocksUnknownError();
    }
    port = GetPort(reply + 2);
    ip = IPv4Text(reply + 4);
}

// --- SOCKS 5 ---

void Socks5Authenticate(const TIdSocksInfo& info, TIdSocketHandle& socket, int timeoutMs)
{
    const bool withPassword = info.Authentication == saUsernamePassword;
    Bytes hello;
    hello += char(5);
    // The first byte added counts the methods that follow: two (0 and 2) with a password,
    // otherwise one (0). The lengths are given because the literals contain zeros.
    if (withPassword)
        hello += std::string("\2\0\2", 3); // no authentication, user/password
    else
        hello += std::string("\1\0", 2);
    Send(socket, hello);
    unsigned char choice[2];
    Receive(socket, choice, sizeof choice, timeoutMs);
    if (choice[0] != 5)
        throw EIdSocksServerRespondError();
    // The proxy wants no credentials, so none are sent even if a password is set.
    if (choice[1] == 0)
        return;
    // Method 2 is accepted only if we offered it; 0xFF, the proxy's "none acceptable", also ends
    // here.
    if (choice[1] != 2 || !withPassword)
        throw EIdSocksAuthMethodError();
    // Each length travels in one byte: 256 would go out as 0 and shift the fields behind it.
    if (info.Username.size() > 255 || info.Password.size() > 255)
        throw EIdSocksAuthError();
    Bytes auth;
    // The password exchange has its own version number, 1 rather than 5.
    auth += char(1);
    auth += char(info.Username.size());
    auth += info.Username;
    auth += char(info.Password.size());
    auth += info.Password;
    Send(socket, auth);
    unsigned char status[2];
    Receive(socket, status, sizeof status, timeoutMs);
    if (status[1] != 0)
        throw EIdSocksAuthError();
}

void Socks5Request(TIdSocketHandle& socket, unsigned char command, const std::string& host, int port)
{
    Bytes out;
    out += char(5);
    out += char(command);
    out += char(0);
    in_addr v4{};
    in6_addr v6{};
    // Literals are tried first, so only names take the domain form, and those are left to the
    // proxy to resolve.
    if (ParseIPv4(host, v4)) {
        out += char(AtypIPv4);
        out.append(reinterpret_cast<const char*>(&v4), 4);
    } else if (ParseIPv6(host, v6)) {
        out += char(AtypIPv6);
        out.append(reinterpret_cast<const char*>(&v6), 16);
    } else {
        if (host.size() > 255)
            throw EIdSocksAddressError("Host name too long for SOCKS 5.");
        out += char(AtypDomain);
        // A length byte replaces a terminator: "localhost" goes out as 3, 9 and its nine letters.
        out += char(host.size());
        out += host;
    }
    PutPort(out, port);
    Send(socket, out);
}

// Reads in stages, as the address type in the head decides how much follows. A refusal raises with
// the rest of the reply unread, so the socket cannot serve another request afterwards.
void Socks5Reply(TIdSocketHandle& socket, int timeoutMs, std::string& ip, int& port)
{
    unsigned char head[4];
    Receive(socket, head, sizeof head, timeoutMs);
    if (head[0] != 5)
        throw EIdSocksServerRespondError();
    switch (head[1]) {
    case 0: break;
    case 1: throw EIdSocksServerGeneralError();
    case 2: throw EIdSocksServerPermissionError();
    case 3: throw EIdSocksServerNetUnreachableError();
    case 4: throw EIdSocksServerHostUnreachableError();
    case 5: throw EIdSocksServerConnectionRefusedError();
    case 6: throw EIdSocksServerTTLExpiredError();
    case 7: throw EIdSocksServerCommandError();
    case 8: throw EIdSocksServerAddressError();
    default: throw EIdSocksUnknownError();
    }
    // The longest case, a 255-byte name and two port bytes, needs 257.
    unsigned char addr[256 + 2];
    switch (head[3]) {
    case AtypIPv4:
        Receive(socket, addr, 4 + 2, timeoutMs);
        ip = IPv4Text(addr);
        port = GetPort(addr + 4);
        break;
    case AtypIPv6:
        Receive(socket, addr, 16 + 2, timeoutMs);
        ip = IPv6Text(addr);
        port = GetPort(addr + 16);
        break;
    case AtypDomain: {
        unsigned char len;
        Receive(socket, &len, 1, timeoutMs);
        // With len 9 this reads 11 bytes: the name at 0-8 and the port at 9-10.
        Receive(socket, addr, std::size_t(len) + 2, timeoutMs);
        ip.assign(reinterpret_cast<const char*>(addr), len);
        port = GetPort(addr + len);
        break;
    }
    default: throw EIdSocksServerAddressError();
    }
}

void Request(const TIdSocksInfo& info, TIdSocketHandle& socket, unsigned char command, const std::string& host,
             int port, int timeoutMs, std::string& ip, int& replyPort)
{
    if (info.Version == svSocks5) {
        Socks5Authenticate(info, socket, timeoutMs);
        Socks5Request(socket, command, host, port);
        Socks5Reply(socket, timeoutMs, ip, replyPort);
    } else {
        Socks4Request(info, socket, command, host, port);
        Socks4Reply(socket, timeoutMs, ip, replyPort);
    }
}

bool IsAnyAddress(const std::string& ip)
{
    return ip.empty() || ip == "0.0.0.0" || ip == "::";
}

} // namespace

// Does nothing when SOCKS is off. The reply's bound address has to be read off the socket but is
// then dropped.
void TIdSocksInfo::MakeConnection(TIdSocketHandle& socket, const std::string& host, int port, TIdIPVersion,
                                  int timeoutMs) const
{
    if (!Enabled())
        return;
    std::string ip;
    int boundPort = 0;
    Request(*this, socket, CmdConnect, host, port, timeoutMs, ip, boundPort);
}

void TIdSocksInfo::MakeBinding(TIdSocketHandle& socket, const std::string& host, int port, TIdIPVersion, int timeoutMs,
                               std::string& boundIP, int& boundPort) const
{
    Request(*this, socket, CmdBind, host, port, timeoutMs, boundIP, boundPort);
    // A wildcard address is nothing a peer could dial, so the address at which we reached the
    // proxy replaces it; the port stays as answered.
    if (IsAnyAddress(boundIP))
        boundIP = socket.PeerIP();
}

bool TIdSocksInfo::AwaitBindPeer(TIdSocketHandle& socket, int timeoutMs, std::string& peerIP, int& peerPort) const
{
    // Nothing is consumed before this wait succeeds, so after a time-out the call can be repeated.
    // End of stream also counts as readable, and the reply read then raises
    // EIdSocksServerRespondError.
    if (!socket.Readable(timeoutMs))
        return false;
    // The reply is under way; its remaining bytes follow at once.
    constexpr int ReplyWait = 10000;
    if (Version == svSocks5)
        Socks5Reply(socket, ReplyWait, peerIP, peerPort);
    else
        Socks4Reply(socket, ReplyWait, peerIP, peerPort);
    return true;
}

} // namespace vekftp
