// The data channel of TIdFTP: the address commands (PRET, PASV, EPSV, PORT, EPRT) with their
// fall-backs, the passive host rule, and making, accepting and closing the data connection.
#include <memory>
#include <string>
#include <utility>

#include "client/IdFTP.h"
#include "client/IdFTPInternal.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdSocks.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

std::string FormatInvalidPort(const std::string& text)
{
    return ReplaceAll("Server sent invalid port number (%s)", "%s", text);
}

// One PASV port byte: an integer (EConvertError otherwise) from 0 to 255.
int PortByte(const std::string& field, const std::string& portText)
{
    const int value = TextToInt(field);
    if (value < 0 || value > 255)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
    return value;
}

} // namespace

// --- address commands ---

void TIdFTP::SendPret(const std::string& command)
{
    if (HasFeature("PRET"))
        SendCommandExpecting("PRET " + command, -1);
}

void TIdFTP::RequestPassive(const std::string& command, std::string& address, int& port)
{
    SendCommand(command, {227});
    std::string text = FirstReplyLine(LastReply());
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')');
    if (open != std::string::npos && close != std::string::npos)
        text = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    else if (const std::size_t blank = text.rfind(' '); blank != std::string::npos)
        text = text.substr(blank + 1);

    std::string fields[6];
    for (auto& field : fields)
        field = CutToken(text, ",");
    address = fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
    const std::string portText = fields[4] + "," + fields[5];
    port = PortByte(fields[4], portText) * 256 + PortByte(TrimText(fields[5]), portText);
    if (port == 0)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
}

void TIdFTP::SendPasv(std::string& address, int& port)
{
    RequestPassive("PASV", address, port);
}

void TIdFTP::RequestExtendedPassive(std::string& address, int& port)
{
    if (ProxySettings().ProxyType != fpcmNone) {
        if (SendCommandExpecting(IPVersion() == Id_IPv6 ? "EPSV 2" : "EPSV 1", -1) != 229)
            SendCommandExpecting("EPSV", -1);
    } else {
        SendCommandExpecting("EPSV", -1);
    }
    if (LastReply().CodeValue() == 229) {
        try {
            ParseEpsvReply(address, port);
        } catch (...) {
            SendCommandExpecting("ABOR", -1);
            throw;
        }
        return;
    }
    // The server does not speak EPSV: PASV and PORT for the rest of this connection.
    extDataPortActive_ = false;
    SendPasv(address, port);
}

void TIdFTP::ParseEpsvReply(std::string& address, int& port)
{
    const std::string line = FirstReplyLine(LastReply());
    const std::size_t open = line.find('(');
    const std::size_t close = open == std::string::npos ? std::string::npos : line.find(')', open);
    if (open == std::string::npos || close == std::string::npos || close == open + 1)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(line));
    std::string text = line.substr(open + 1, close - open - 1);
    const std::string delimiter(1, text[0]);
    CutToken(text, delimiter);
    CutToken(text, delimiter);
    address = CutToken(text, delimiter);
    const std::string portText = TrimText(CutToken(text, delimiter));
    port = TextToIntDef(portText, 0);
    if (port <= 0 || port > 65535)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
    if (address.empty())
        address = Host();
}

void TIdFTP::SendPort(const std::string& address, int port)
{
    SendCommand("PORT " + ReplaceAll(address, ".", ",") + "," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256),
                {200});
}

void TIdFTP::SendPortForBinding(const TIdSocketHandle& binding)
{
    SendPort(ExternalIP().empty() ? binding.IP() : ExternalIP(), binding.Port());
}

void TIdFTP::SendEprt(const std::string& address, int port, TIdIPVersion ipVersion)
{
    const std::string family = ipVersion == Id_IPv6 ? "2" : "1";
    if (SendCommandExpecting("EPRT |" + family + "|" + address + "|" + std::to_string(port) + "|", -1) != 200) {
        // The server does not speak EPRT: PORT and PASV for the rest of this connection.
        extDataPortActive_ = false;
        SendPort(address, port);
    }
}

void TIdFTP::SendEprtForBinding(const TIdSocketHandle& binding)
{
    SendEprt(ExternalIP().empty() ? binding.IP() : ExternalIP(), binding.Port(), binding.IPVersion());
}

// --- the address a transfer uses ---

int TIdFTP::RequestPassiveDataPort(const std::string& command)
{
    SendPret(command);
    std::string address;
    int port = 0;
    RequestPassiveAddress(address, port);
    return port;
}

void TIdFTP::RequestPassiveAddress(std::string& address, int& port)
{
    if (ExtDataPortActive())
        RequestExtendedPassive(address, port);
    else
        SendPasv(address, port);
}

void TIdFTP::AnnounceActiveDataChannel()
{
    const TIdSocketHandle& binding = static_cast<TIdSimpleServer&>(*dataChannel_).Binding();
    if (ExtDataPortActive())
        SendEprtForBinding(binding);
    else
        SendPortForBinding(binding);
}

// --- data connection set-up ---

std::unique_ptr<TIdIOHandler> TIdFTP::SetUpDataChannel(TIdTCPConnection& channel)
{
    TIdIOHandler* control = IOHandler();
    std::unique_ptr<TIdIOHandler> handler = TIdIOHandler::CreateDefault();
    TIdIOHandler& data = *handler;
    if (control) {
        data.ConnectTimeout = control->ConnectTimeout;
        data.IPVersion = control->IPVersion;
        data.SendBufferSize = control->SendBufferSize;
        data.RecvBufferSize = control->RecvBufferSize;
        data.CancelSource = control->CancelSource;
        auto* controlSocket = dynamic_cast<TIdIOHandlerSocket*>(control);
        auto* dataSocket = dynamic_cast<TIdIOHandlerSocket*>(&data);
        if (controlSocket && dataSocket)
            dataSocket->TransparentProxy = controlSocket->TransparentProxy;
    }
    // No limit of its own still leaves the control connection's: a data connection that stays idle
    // that long has stalled. Its close ends the transfer too.
    data.ReadTimeout = TransferTimeout() > 0 ? TransferTimeout() : control ? control->ReadTimeout : ReadTimeout();
    data.WatchedConnection = control;
    if (auto* client = dynamic_cast<TIdTCPClient*>(&channel)) {
        // The client copies these into its handler when it connects.
        client->SetConnectTimeout(data.ConnectTimeout);
        client->SetReadTimeout(data.ReadTimeout);
        client->SetIPVersion(data.IPVersion);
    }
    channel.SetIOHandler(&data);
    channel.OnWork = OnWork;
    channel.OnWorkBegin = OnWorkBegin;
    channel.OnWorkEnd = OnWorkEnd;
    return handler;
}

// A drop or an abort from another thread may reach the channel as soon as it is published, so it
// is published only once it is complete.
void TIdFTP::InstallDataChannel(std::unique_ptr<TIdTCPConnection> channel, std::unique_ptr<TIdIOHandler> handler)
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    dataIOHandler_ = std::move(handler);
    dataChannel_ = std::move(channel);
}

void TIdFTP::RaiseIfDropped()
{
    if (dataChannelDropped_.load())
        throw EIdClosedSocket();
}

// The control connection's peer, whatever address PASV or EPSV announced: a server cannot send
// the client's data connection elsewhere. Through a SOCKS proxy the peer is the host the proxy
// was asked to reach.
std::string TIdFTP::PassiveDataHost()
{
    TIdIOHandlerSocket* control = Socket();
    if (!control)
        throw EIdNotConnected();
    if (control->TransparentProxy && control->TransparentProxy->Enabled())
        return control->Host;
    return control->Binding().PeerIP();
}

void TIdFTP::ConnectPassiveDataChannel(int port)
{
    auto channel = std::make_unique<TIdTCPClient>();
    TIdTCPClient& client = *channel;
    std::unique_ptr<TIdIOHandler> handler = SetUpDataChannel(client);
    client.SetHost(PassiveDataHost());
    client.SetPort(port);
    InstallDataChannel(std::move(channel), std::move(handler));
    if (OnDataChannelCreate)
        OnDataChannelCreate(this, &client);
    // Once the command is out the server waits for this connection: it is made even when the
    // transfer was cut meanwhile, so that the server's wait ends now and its replies follow.
    if (transferStage_ == TTransferStage::NotSent)
        RaiseIfDropped();
    client.Connect();
    RaiseIfDropped();
}

void TIdFTP::ListenActiveDataChannel()
{
    auto channel = std::make_unique<TIdSimpleServer>();
    TIdSimpleServer& server = *channel;
    std::unique_ptr<TIdIOHandler> handler = SetUpDataChannel(server);
    TIdIOHandlerSocket* control = Socket();
    if (!control)
        throw EIdNotConnected();
    const bool viaProxy = control->TransparentProxy && control->TransparentProxy->Enabled();
    const std::string controlPeer = control->Binding().PeerIP();
    server.BoundIP = control->Binding().IP();
    server.BoundPort = DataPort();
    server.BoundPortMin = DataPortMin();
    server.BoundPortMax = DataPortMax();
    server.IPVersion = control->Binding().IPVersion();
    server.PeerHost = viaProxy ? control->Host : controlPeer;
    // Bounded wait for the server's connection.
    server.AcceptWait = TransferTimeout() > 0 ? TransferTimeout() : ReadTimeout() > 0 ? ReadTimeout() : 60000;
    if (!viaProxy) {
        // Only the server we talk to may deliver the data; anyone else is turned away.
        server.OnCheckPeer = [controlPeer](const std::string& peerIP, int) { return peerIP == controlPeer; };
    }
    InstallDataChannel(std::move(channel), std::move(handler));
    if (OnDataChannelCreate)
        OnDataChannelCreate(this, &server);
    RaiseIfDropped();
    server.StartListening();
}

void TIdFTP::AcceptActiveDataChannel()
{
    auto& server = static_cast<TIdSimpleServer&>(*dataChannel_);
    for (;;) {
        try {
            server.AcceptPeer();
            break;
        } catch (const EIdAcceptInterrupted&) {
            // An abort's answers are the finish's to read.
            RaiseIfDropped();
            // The server spoke before it connected: a final reply (425, say) means it never will.
            if (ReadReply() >= 200) {
                SetTransferStage(TTransferStage::Refused);
                DrainLateReplies(LateReplyWaitMs);
                RaiseLastReply();
            }
        }
    }
    RaiseIfDropped();
}

void TIdFTP::DisconnectDataChannel()
{
    try {
        if (dataChannel_)
            dataChannel_->Disconnect();
    } catch (...) {
        // The transfer's own outcome is what the caller hears; a failed close adds nothing.
    }
}

} // namespace vekftp
