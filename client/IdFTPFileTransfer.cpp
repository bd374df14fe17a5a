// The transfers a caller asks TIdFTP for: streams and files, down and up, with resume and the check
// of a download against the size the server announced.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "platform/rtl/FileStreams.h"

namespace vekftp {

// --- notifications ---

void TIdFTP::NotifyBeforeDownload()
{
    if (OnBeforeDownload)
        OnBeforeDownload(this);
}

void TIdFTP::NotifyBeforeUpload(TStream& stream)
{
    if (OnBeforeUpload)
        OnBeforeUpload(this, &stream);
}

void TIdFTP::NotifyAfterDownload(TStream& stream)
{
    if (OnAfterGet)
        OnAfterGet(this, &stream);
}

void TIdFTP::NotifyAfterUpload()
{
    if (OnAfterUpload)
        OnAfterUpload(this);
}

// --- file transfers ---

bool TIdFTP::SupportsRestart()
{
    if (restartProbed_)
        return restartSupported_;
    restartProbed_ = true;
    restartSupported_ = false;
    restartSupported_ = SendRawCommand("REST 1") == 350;
    SendRawCommand("REST 0");
    return restartSupported_;
}

void TIdFTP::DownloadToStream(const std::string& remoteName, TStream& target, bool resume)
{
    CheckCommandText(remoteName);
    resume = resume && SupportsRestart();
    const std::int64_t start = target.Position();
    const bool atEnd = target.Size() == start;
    std::vector<std::int64_t> expected;
    TIdLimitedStream counted(
        target,
        [&] {
            expected = ExpectedDownloadSizes();
            return expected.empty() ? std::int64_t(-1) : *std::max_element(expected.begin(), expected.end());
        },
        [&] {
            if (transferRestart_ > 0)
                throw EIdFTPRestartIgnored();
            throw EIdFTPTransferSizeMismatch("More than the announced " + std::to_string(expected.front()) +
                                             " bytes received.");
        });
    try {
        DownloadOverDataChannel("RETR " + remoteName, counted, resume);
        if (counted.Written() == 0)
            expected = ExpectedDownloadSizes();
        CheckDownloadSize(counted.Written(), expected);
    } catch (const EIdFTPRestartIgnored&) {
        // What came is the file from its start, not the rest: the partial copy stays as it was.
        if (atEnd)
            target.SetSize(start);
        throw;
    } catch (...) {
        // After a restart the server honoured at the copy's end, what came is the rest of the file
        // and is kept for the next resume. In ASCII type the offset counts the server's bytes, not
        // the copy's, so nothing that came is sure.
        const bool honoured = transferRestart_ == start && imageOnWire_;
        if (resume && atEnd && !honoured)
            target.SetSize(start);
        throw;
    }
}

std::vector<std::int64_t> TIdFTP::ExpectedDownloadSizes()
{
    std::vector<std::int64_t> sizes;
    // In ASCII type the line ends may change on the way. The type is the one the server took,
    // which a caller may have sent itself.
    if (!imageOnWire_)
        return sizes;
    const std::int64_t restart = transferRestart_;
    // Servers announce either the whole file or what is left of it after a restart.
    if (announcedSize_ >= 0) {
        sizes.push_back(announcedSize_);
        if (restart > 0 && announcedSize_ >= restart)
            sizes.push_back(announcedSize_ - restart);
    }
    if (transferSize_ >= 0 && transferSize_ >= restart) {
        const std::int64_t rest = transferSize_ - restart;
        if (sizes.empty() || std::find(sizes.begin(), sizes.end(), rest) != sizes.end())
            sizes = {rest};
    }
    return sizes;
}

void TIdFTP::CheckDownloadSize(std::int64_t received, const std::vector<std::int64_t>& expected)
{
    if (expected.empty() || std::find(expected.begin(), expected.end(), received) != expected.end())
        return;
    throw EIdFTPTransferSizeMismatch(std::to_string(received) + " bytes received, " + std::to_string(expected.front()) +
                                     " announced.");
}

void TIdFTP::DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite, bool resume,
                            TLinkRule links)
{
    CheckCommandText(remoteName);
    resume = resume && SupportsRestart();
    if (overwrite && !resume) {
        // The old copy stays until the new one is complete; what is no regular file is not replaced.
        TReplacementFile part(localName, links);
        DownloadToStream(remoteName, part.Stream(), false);
        part.Commit();
        return;
    }
    std::unique_ptr<TFileStream> file;
    if (resume && !overwrite) {
        file = std::make_unique<TAppendFileStream>(localName, links);
    } else {
        if (FileExists(localName))
            throw EIdFTPFileAlreadyExists();
        file = std::make_unique<TFileCreateNewStream>(localName);
    }
    try {
        // The probe's answer is kept, so DownloadToStream does not ask the server again.
        DownloadToStream(remoteName, *file, resume);
        file->Flush();
        file->CheckStillNamed();
    } catch (...) {
        // A resume keeps what it received for the next attempt, even into a file it made; what
        // could not be trusted was cut away above.
        if (!resume || file->Size() == 0)
            file->DeleteCreated();
        throw;
    }
}

void TIdFTP::UploadFromStream(TStream& source, const std::string& remoteName, bool append)
{
    if (remoteName.empty())
        throw EIdFTPUploadFileNameCanNotBeEmpty();
    CheckCommandText(remoteName);
    NotifyBeforeUpload(source);
    if (append)
        UploadOverDataChannel("APPE " + remoteName, source, false);
    else
        UploadOverDataChannel("STOR " + remoteName, source, true);
    NotifyAfterUpload();
}

void TIdFTP::UploadFromFile(const std::string& localName, const std::string& remoteName, bool append)
{
    std::string name = remoteName;
    if (name.empty()) {
        const std::size_t slash = localName.rfind('/');
        name = slash == std::string::npos ? localName : localName.substr(slash + 1);
    }
    CheckCommandText(name);
    TReadFileNonExclusiveStream file(localName);
    UploadFromStream(file, name, append);
}

} // namespace vekftp
