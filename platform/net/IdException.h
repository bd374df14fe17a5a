// The network layer's exception family. Every failure of a connection, a reply or a proxy raises
// one of these; the texts are the system's own messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

class EIdException : public Exception {
public:
    using Exception::Exception;
};

// Declares a subclass whose message is fixed unless the raiser gives another.
#define VEKFTP_ID_EXCEPTION(Name, Parent, Text)                                                                        \
    class Name : public Parent {                                                                                       \
    public:                                                                                                            \
        Name() : Parent(Text) {}                                                                                       \
        explicit Name(const std::string& message) : Parent(message) {}                                                 \
    };

VEKFTP_ID_EXCEPTION(EIdNotConnected, EIdException, "Not connected.")
VEKFTP_ID_EXCEPTION(EIdAlreadyConnected, EIdException, "Already connected.")
VEKFTP_ID_EXCEPTION(EIdHostRequired, EIdException, "A host is required.")
VEKFTP_ID_EXCEPTION(EIdPortRequired, EIdException, "A port is required.")
VEKFTP_ID_EXCEPTION(EIdConnClosedGracefully, EIdException, "Connection Closed Gracefully.")
// Our own side closed the connection (a drop or abort, possibly from another thread): the end of
// its stream is never a normal end of transfer.
VEKFTP_ID_EXCEPTION(EIdClosedSocket, EIdException, "Connection dropped.")
// A wait ended by a cancel request (see TIdCancelSource); its socket is closed by us.
VEKFTP_ID_EXCEPTION(EIdCancelled, EIdClosedSocket, "Operation cancelled.")
VEKFTP_ID_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException, "Max line length exceeded.")
VEKFTP_ID_EXCEPTION(EIdReplyTooLong, EIdException, "Reply too long.")
VEKFTP_ID_EXCEPTION(EIdReadTimeout, EIdException, "Read Timeout")
// The peer took no data for the time-out: it stopped reading.
VEKFTP_ID_EXCEPTION(EIdWriteTimeout, EIdException, "Write Timeout")
VEKFTP_ID_EXCEPTION(EIdConnectTimeout, EIdException, "Connect timed out.")
VEKFTP_ID_EXCEPTION(EIdAcceptTimeout, EIdException, "Accept timed out.")
// The watched connection had something to say before the awaited connection came.
VEKFTP_ID_EXCEPTION(EIdAcceptInterrupted, EIdException, "Accept interrupted.")
VEKFTP_ID_EXCEPTION(EIdResolveError, EIdException, "Could not resolve host name.")
VEKFTP_ID_EXCEPTION(EIdCouldNotBindSocket, EIdException, "Could not bind socket. Address and port are already in use.")
VEKFTP_ID_EXCEPTION(EIdCanNotBindPortInRange, EIdException, "Can not bind in port range.")
// An upload's source ended before the size it had when the transfer began.
VEKFTP_ID_EXCEPTION(EIdSourceChanged, EIdException, "File changed while it was sent.")
// A command line holding CR, LF or NUL is refused before anything is written.
VEKFTP_ID_EXCEPTION(EIdInvalidCommandText, EIdException, "Command text holds CR, LF or NUL.")

// An operating-system socket call failed; LastError is the errno value.
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int lastError, const std::string& message) : EIdException(message), lastError_(lastError) {}
    int LastError() const { return lastError_; }

private:
    int lastError_;
};

// EIdSocketError for errno value error, with the system's text.
[[noreturn]] void RaiseSocketError(int error);

// SOCKS negotiation failures, one class per refusal.
VEKFTP_ID_EXCEPTION(EIdSocksError, EIdException, "SOCKS error.")
VEKFTP_ID_EXCEPTION(EIdSocksServerRespondError, EIdSocksError, "Socks server did not respond.")
VEKFTP_ID_EXCEPTION(EIdSocksUnknownError, EIdSocksError, "Unknown socks error.")
VEKFTP_ID_EXCEPTION(EIdSocksAddressError, EIdSocksError, "SOCKS 4 needs an IPv4 address.")
// SOCKS 4 replies 91..93.
VEKFTP_ID_EXCEPTION(EIdSocksRequestFailed, EIdSocksError, "Request rejected or failed.")
VEKFTP_ID_EXCEPTION(EIdSocksRequestServerFailed, EIdSocksError, "Request rejected because SOCKS server cannot connect.")
VEKFTP_ID_EXCEPTION(EIdSocksRequestIdentFailed, EIdSocksError,
                    "Request rejected because the client program and identd report different user-ids.")
// SOCKS 5 method selection and user/password sub-negotiation.
VEKFTP_ID_EXCEPTION(EIdSocksAuthMethodError, EIdSocksError, "Invalid socks authentication method.")
VEKFTP_ID_EXCEPTION(EIdSocksAuthError, EIdSocksError, "Authentication error to socks server.")
// SOCKS 5 replies 1..8.
VEKFTP_ID_EXCEPTION(EIdSocksServerGeneralError, EIdSocksError, "General SOCKS server failure.")
VEKFTP_ID_EXCEPTION(EIdSocksServerPermissionError, EIdSocksError, "Connection not allowed by ruleset.")
VEKFTP_ID_EXCEPTION(EIdSocksServerNetUnreachableError, EIdSocksError, "Network unreachable.")
VEKFTP_ID_EXCEPTION(EIdSocksServerHostUnreachableError, EIdSocksError, "Host unreachable.")
VEKFTP_ID_EXCEPTION(EIdSocksServerConnectionRefusedError, EIdSocksError, "Connection refused.")
VEKFTP_ID_EXCEPTION(EIdSocksServerTTLExpiredError, EIdSocksError, "TTL expired.")
VEKFTP_ID_EXCEPTION(EIdSocksServerCommandError, EIdSocksError, "Command not supported.")
VEKFTP_ID_EXCEPTION(EIdSocksServerAddressError, EIdSocksError, "Address type not supported.")

// A reply whose code was not among the accepted ones: the message is the reply's text lines.
class EIdReplyRFCError : public EIdException {
public:
    EIdReplyRFCError(int replyCode, const std::string& message) : EIdException(message), replyCode_(replyCode) {}
    int ReplyCode() const { return replyCode_; }

private:
    int replyCode_;
};

} // namespace vekftp
