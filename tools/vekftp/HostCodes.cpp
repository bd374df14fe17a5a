/*
 * Turns a numeric engine result code into a short English phrase by a linear search of a constant
 * table, giving an empty string when no entry matches.
 */
#include "HostCodes.h"

#include <array>
#include <utility>

#include "vekftp/IVekFTPBase.h"

namespace vekftp::host {

namespace {

// The array size must equal the number of rows. A size larger than the list would add rows of code
// 0 with a null text, and looking up 0 would then build a std::string from a null pointer; a
// smaller size does not compile.
constexpr std::array<std::pair<std::int32_t, const char*>, 23> Operations{{
    {rcConnect, "connect or login failed"},
    {rcDisconnect, "disconnect failed"},
    {rcReadCurrentDir, "reading the current folder failed"},
    {rcChangeDir, "changing the folder failed"},
    {rcMakeDir, "making the folder failed"},
    {rcRemoveDir, "removing the folder failed"},
    {rcDeleteFile, "deleting the file failed"},
    {rcRename, "renaming failed"},
    {rcDownload, "the download failed"},
    {rcAbort, "the abort failed"},
    {rcUpload, "the upload failed"},
    {rcListDir, "the listing failed"},
    {rcSendCommand, "the command was not sent"},
    {rcCheckResume, "the resume check failed"},
    {rcSiteToSite, "the server-to-server transfer failed"},
    {rcRenameByCommands, "renaming failed"},
    {rcChmod, "changing the mode failed"},
    {rcDeleteTree, "deleting failed"},
    {rcSearch, "the search failed"},
    {rcTreeReport, "the tree report failed"},
    {rcCheckQueue, "the queue check failed"},
    {rcProcessQueueItem, "the transfer failed"},
    {rcLoginFailed, "the login was refused"},
}};

} // namespace

std::string OperationFailedText(std::int32_t code)
{
    for (const auto& [value, text] : Operations)
        if (value == code)
            return text;
    return {};
}

} // namespace vekftp::host
