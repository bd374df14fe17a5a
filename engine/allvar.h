// The engine's local routines: path joining, local folders, file times and size texts, and the
// fixed texts of its messages and progress callbacks. Stateless; safe on any thread. Nothing here
// changes the process's current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace vekftp {

// Placeholder for the site's root path in the remote folders of queued uploads.
inline constexpr const char* sRootPathHolder = "<%RootPath%>";
inline constexpr const char* sUploadSourceMissing = "Source file <%s> not exists. Upload failure.";
// The full-width comma, in the system's code page (UTF-8).
inline constexpr const char* sDownloadSourceMissing = "Source file <%s> not exists\xEF\xBC\x8C"
                                                      "Download failure.";
inline constexpr const char* sUserCancel = "User Cancel";
inline constexpr const char* sChmodStatus = "Chinging...%s";
inline constexpr const char* sChmodCounters = "Changed : %d Files %d Folders";
inline constexpr const char* sDeleteStatus = "Deleting...%s";
inline constexpr const char* sDeleteCounters = "Deleted : %d Files %d Folders";
inline constexpr const char* sSearchStatus = "Searching...%s";
// Why a walk's entry failed, where no server reply says it.
inline constexpr const char* sListingNotUnderstood = "listing not understood";
inline constexpr const char* sReachedBefore = "folder reached before, not walked again";
inline constexpr const char* sUnsafeRemoteName = "unsafe name, not walked";
inline constexpr const char* sLocalLink = "local %s is a symbolic link, not followed";
inline constexpr const char* sLinkToFolder = "symbolic link to a folder, not followed";

// Remote paths: Path + "/" unless it already ends in "/"; "" gives "/".
std::string AppendSlash(const std::string& Path);
// Local paths: Path + the local separator unless it already ends in it; "" gives the separator.
// The local separator of this platform is "/".
std::string AppendBackslash(const std::string& Path);

// A name that came from a server and is to become one component of a local path: refused when
// empty, "." or "..", or holding "/" or NUL, or CR or LF, which no command could name it with.
bool IsSafeLocalName(const std::string& Name);
// AppendBackslash(Dir) + Name for a safe name; raises Exception
// "Unsafe local file name from server: <name>" otherwise.
std::string LocalPathOf(const std::string& Dir, const std::string& Name);

// True when Path names an existing folder (symbolic links followed).
bool LocalDirExists(const std::string& Path);
// True when Path itself is a symbolic link, whatever it points to.
bool IsLocalLink(const std::string& Path);
// False, doing nothing, when the folder exists. Otherwise creates it with its missing parents and
// returns True; whether the creation worked is not examined.
bool ForceLocalDir(const std::string& Path);
// As ForceLocalDir, but a folder that cannot be made raises Exception "Cannot create local folder
// <path>: <reason>".
void MakeLocalDir(const std::string& Path);
// The absolute form of an existing local folder, without changing the current directory;
// raises Exception "Cannot open local folder <path>: <reason>" when it is no folder.
std::string ExpandLocalDir(const std::string& Path);

// A file time: nanoseconds since 1970-01-01 UTC (64-bit).
using TFileTime = std::int64_t;
// The last-write time of a local file or folder; False when it cannot be read.
bool LocalFileTime(const std::string& Path, TFileTime& FileTime);
// The file time as a local date-time, with the zone rules in effect at that instant.
TDateTime FileTimeToLocalDateTime(TFileTime FileTime);

// a + b, held at the largest value instead of overflowing; a negative b adds nothing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);

// "1023 bytes", "1.00 KB"; sizes from 1024 on in KB with two decimals, no larger unit.
std::string SizeToText(std::int64_t Size, const TFormatSettings& fs);

} // namespace vekftp
