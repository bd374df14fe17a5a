// The server-to-server transfer of TIdFTP: one server sends a file straight to the other, the two
// control connections paired by PASV or EPSV on one side and PORT or EPRT on the other.
#include <exception>
#include <string>
#include <utility>

#include "client/IdFTP.h"
#include "client/IdFTPInternal.h"

namespace vekftp {

// --- server-to-server ---

void TIdFTP::CheckSiteToSite(TIdFTP& source)
{
    if (NATFastTrackActive())
        throw EIdFTPSToSNATFastTrack();
    if (IPVersion() != source.IPVersion())
        throw EIdFTPSToSIPProtoMustBeSame();
    if (TransferMode() != source.TransferMode())
        throw EIdFTPSToSTransModesMustBeSame();
    if (TLSActive() != source.TLSActive())
        throw EIdFTPSToSNoDataProtection();
}

void TIdFTP::PairDataPorts(TIdFTP& source)
{
    std::string address;
    int port = 0;
    source.RequestPassiveAddress(address, port);
    // The announced address goes on unchanged: pointing one server at the other is the point.
    if (ExtDataPortActive())
        SendEprt(address, port, IPVersion());
    else
        SendPort(address, port);
}

void TIdFTP::RunSiteToSiteCommands(TIdFTP& source, const std::string& sourceName, const std::string& targetName)
{
    // Tells a server to stop the command it was sent; the failure that made it necessary is the
    // one reported.
    const auto abandon = [](TIdFTP& client) {
        std::exception_ptr ignored;
        KeepFirstFailure(ignored, [&client] { client.AbandonTransferCommand(); });
    };
    const std::string target = targetName.empty() ? sourceName : targetName;
    WriteTransferCommand("STOR " + target);
    try {
        source.WriteTransferCommand("RETR " + sourceName);
    } catch (...) {
        abandon(*this);
        throw;
    }

    // Preliminary replies: when one side refuses, the other is told to stop, so that neither
    // server keeps waiting for a data connection and neither control connection is left owing.
    std::exception_ptr failure;
    for (const auto& [reader, other] : {std::pair<TIdFTP*, TIdFTP*>{this, &source}, {&source, this}}) {
        KeepFirstFailure(failure, [side = reader] { side->AwaitReply({110, 125, 150}); });
        if (failure) {
            abandon(*other);
            std::rethrow_exception(failure);
        }
    }

    // Final replies: both are read whatever the first says.
    KeepFirstFailure(failure, [this] { AwaitReply({225, 226, 250}); });
    KeepFirstFailure(failure, [&source] { source.AwaitReply({225, 226, 250}); });
    if (failure)
        std::rethrow_exception(failure);
}

bool TIdFTP::TransferFromSite(TIdFTP& source, const std::string& sourceName, const std::string& targetName)
{
    CheckCommandText(sourceName);
    CheckCommandText(targetName);
    CheckSiteToSite(source);
    PairDataPorts(source);
    RunSiteToSiteCommands(source, sourceName, targetName);
    return true;
}

} // namespace vekftp
