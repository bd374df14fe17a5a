// Listing retrieval of TIdFTP: LIST, NLST and MLSD over the data channel, the raw lines, and the
// parsed listing built from them on first use.
#include <exception>
#include <memory>
#include <string>

#include "client/IdFTP.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListLines.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

void TIdFTP::ListDirectory(TStringList* target, const std::string& spec, bool details)
{
    CheckCommandText(spec);
    if (ListWithMLSD()) {
        MachineListDirectory(target, spec);
        return;
    }
    const TIdFTPTransferType remembered = TransferType();
    const bool changed = remembered != ftASCII;
    if (changed) {
        try {
            SetTransferType(ftASCII);
        } catch (const EIdReplyRFCError&) {
            // The server refused TYPE A and still uses the old type: so does the client.
            transferType_ = remembered;
            throw;
        }
    }
    std::exception_ptr failure;
    try {
        DownloadListing(TrimText(std::string(details ? "LIST" : "NLST") + " " + spec), false, target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (changed) {
        try {
            SetTransferType(remembered);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TIdFTP::ListCurrentDirectory()
{
    ListDirectory(nullptr, "", true);
}

void TIdFTP::MachineListDirectory(TStringList* target, const std::string& spec)
{
    CheckCommandText(spec);
    DownloadListing(TrimText("MLSD " + spec), true, target);
}

// One listing transfer; on success the text replaces the last listing and OnRetrievedDir fires.
// A failed transfer raises and leaves the last listing as it was.
void TIdFTP::DownloadListing(const std::string& command, bool mlsd, TStringList* target)
{
    TMemoryStream stream;
    TIdLimitedStream limited(stream, [] { return IdMaxListingBytes; }, [] { throw EIdFTPListingTooLarge(); });
    DownloadOverDataChannel(command, limited, false);
    parsedListing_.reset();
    SplitListingText(stream.DataString(), listingText_);
    if (target)
        *target = listingText_;
    lastListingMLSD_ = mlsd;
    NotifyRetrievedDir();
}

TIdFTPListItems* TIdFTP::GetParsedListing()
{
    if (parsedListing_)
        return parsedListing_.get();
    NotifyDirParseStart();
    PrepareListingItems();
    // The end event pairs with the parse itself, also when a parser raises.
    std::exception_ptr failure;
    try {
        BuildParsedListing(listingText_);
    } catch (...) {
        failure = std::current_exception();
    }
    NotifyDirParseEnd();
    if (failure)
        std::rethrow_exception(failure);
    return parsedListing_.get();
}

void TIdFTP::PrepareListingItems()
{
    TIdFTPListItems* list = nullptr;
    NotifyCreateFTPList(list);
    parsedListing_.reset(list ? list : new TIdFTPListItems());
}

void TIdFTP::BuildParsedListing(const TStringList& lines)
{
    if (lines.Empty())
        return;
    if (LastListingMLSD())
        LoadListingWithFormat(lines, *parsedListing_, "MLST");
    else
        DetectAndLoadListingWithClass(lines, *parsedListing_, listingFormat_, listingParserClass_,
                                      SystemDescription(), true);
}

void TIdFTP::NotifyRetrievedDir()
{
    if (OnRetrievedDir)
        OnRetrievedDir(this);
}

void TIdFTP::NotifyCreateFTPList(TIdFTPListItems*& list)
{
    if (OnCreateFTPList)
        OnCreateFTPList(this, list);
}

void TIdFTP::NotifyDirParseStart()
{
    if (OnDirParseStart)
        OnDirParseStart(this);
}

void TIdFTP::NotifyDirParseEnd()
{
    if (OnDirParseEnd)
        OnDirParseEnd(this);
}

} // namespace vekftp
