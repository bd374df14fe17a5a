// Listing retrieval of TIdFTP: LIST, NLST and MLSD over the data channel, the raw lines, and the
// parsed listing built from them on first use.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client/IdFTP.h"
#include "client/IdFTPInternal.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListLines.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/net/IdStream.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The stream a listing transfer writes into: its bytes become lines as they arrive, so the whole
// text is never held beside its lines.
class TListingLineStream : public TStream {
public:
    explicit TListingLineStream(TStringList& lines) : splitter_(lines) {}

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        if (count <= 0)
            return 0;
        splitter_.Append(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count)));
        size_ += count;
        return count;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return size_; }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return size_; }

    // The transfer is over: a last line without a line break is added.
    void Finish() { splitter_.Finish(); }

private:
    TListingLineSplitter splitter_;
    std::int64_t size_ = 0;
};

} // namespace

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
        } catch (...) {
            // Refused, never sent (a cancel) or cut: the type the user chose stays the client's,
            // so that the next transfer or login does not take ASCII for it.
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
        // Put back after a cancel too: the next transfer must not run in ASCII unawares.
        transferType_ = remembered;
        KeepFirstFailure(failure, [this] {
            if (IsConnected())
                SendRestoringCommand(TransferTypeCommand(), {200});
        });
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
    TStringList lines;
    TListingLineStream stream(lines);
    TIdLimitedStream limited(
        stream, [] { return IdMaxListingBytes; }, [] { throw EIdFTPListingTooLarge(); });
    DownloadOverDataChannel(command, limited, false);
    stream.Finish();
    parsedListing_.reset();
    listingText_ = std::move(lines);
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
        DetectAndLoadListingWithClass(lines, *parsedListing_, listingFormat_, listingParserClass_, SystemDescription(),
                                      true);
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
