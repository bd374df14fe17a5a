#include "HostFxp.h"

#include <memory>
#include <utility>

#include "HostCodes.h"
#include "HostText.h"

namespace vekftp::host {

namespace {

struct TEngineRelease {
    void operator()(IVekFTPBase* engine) const { engine->Release(); }
};

// Each server that refused, with its refusal: "receiver: 553 ...; sender: 550 ...".
std::string Refusals(THostSession& receiver, THostSession& sender)
{
    std::string text;
    for (const auto& [who, session] :
         {std::pair<const char*, THostSession*>{"receiver", &receiver}, {"sender", &sender}})
        if (const std::string refusal = session->RefusalText(); !refusal.empty())
            text += (text.empty() ? "" : "; ") + std::string(who) + ": " + refusal;
    return text;
}

// The server as a message names it: no password.
std::string ServerName(const TFtpUrl& url)
{
    return url.Server.Host + ":" + std::to_string(url.Server.Port);
}

} // namespace

void SiteToSite(TEngineLibrary& library, THostSession& source, const THostOptions& options, const std::string& url,
                const std::string& sourcePath, const std::string& destPath)
{
    THostOptions peerOptions = options;
    peerOptions.Url = ParseFtpUrl(url);
    CheckReachable(peerOptions.Url.Server);
    const TLogin login = LoginFor(peerOptions.Url, options.EnvironmentPassword);
    peerOptions.User = login.User;
    peerOptions.Password = login.Password;

    const std::unique_ptr<IVekFTPBase, TEngineRelease> engine(library.CreateEngine());
    THostSession dest(*engine, peerOptions);
    struct TQuit {
        THostSession& session;
        ~TQuit() { session.Disconnect(); }
    } quit{dest};
    try {
        dest.Connect();
        if (!peerOptions.Url.Dir.empty()) {
            const TWide dir(peerOptions.Url.Dir);
            dest.Run(rcChangeDir, [&] { engine->StartChangeDir(dir); });
        }
        const TWide wideSource(sourcePath), wideDest(destPath);
        TIdFTP* sender = source.Engine().GetFTPClient();
        dest.Run(rcSiteToSite, [&] {
            if (options.Alt)
                engine->StartSiteToSiteAlt(sender, wideSource, wideDest);
            else
                engine->StartSiteToSite(sender, wideSource, wideDest);
        });
    } catch (const EHostFailure& e) {
        if (e.Code != rcSiteToSite)
            throw EHostFailure(e.Code, ServerName(peerOptions.Url) + ": " +
                                           (*e.what() != '\0' ? std::string(e.what()) : OperationFailedText(e.Code)));
        // Without a refusal the receiving engine's reason says what went wrong.
        const std::string refusals = Refusals(dest, source);
        if (refusals.empty())
            throw;
        throw EHostFailure(e.Code, refusals);
    }
    source.Note(sourcePath + " -> " + ServerName(peerOptions.Url) + " " + destPath);
}

} // namespace vekftp::host
