// MVS servers: listings of data sets, of the members of a partitioned data set, and of the jobs
// of the job entry subsystem (JES) in its two layouts.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"
#include "platform/rtl/Classes.h"

namespace vekftp {

// A data set. The listing gives no size in bytes.
class TIdMVSFTPListItem : public TIdRecFTPListItem {
public:
    TIdMVSFTPListItem() { HasSize = false; }
    std::int32_t BlockLength = 0;
    bool IsMigrated = false;
    CompactText VolumeName;
    CompactText DeviceUnit;
    // "PO" is a partitioned data set, listed as a folder.
    CompactText DataSetOrganization;
    std::int32_t ExtentCount = 0;
    std::int32_t TracksUsed = 0;
};

// Data sets: a heading "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname" ("Date" may
// stand for "Referred"), then one line per data set, its name last.
class TIdFTPLPMVS : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdMVSFTPListItem, "MVS"> {
public:
    // Columns are taken by their number, Dsorg and the three before it counted back from the
    // name; migrated, pseudo-directory and error lines give a name only. A date is known only
    // from a Referred column that names one. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The nine titles, each after the one before it.
    bool IsHeadingLine(std::string_view line) const override;
};

// Members of a partitioned data set: a heading with "Name" before "Size", then the member name
// first, the changed date fourth and the clock time fifth. The entries are plain ones.
class TIdFTPLPMVSPartitionedDataSet
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdFTPListItem, "MVS:  Partitioned Data Set"> {
public:
    // No size (the Size column counts records); a date only from statistics that name one. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool IsHeadingLine(std::string_view line) const override;
};

// The queue a job is in, by the status words INPUT, HELD, ACTIVE and OUTPUT.
enum TIdJobQueueStatus : std::uint8_t {
    jqsNone = 0,
    jqsInput = 1,
    jqsHeld = 2,
    jqsActive = 3,
    jqsOutput = 4,
};

// A job of JES interface 1. A queue listing gives no size and no date.
class TIdMVSJESFTPListItem : public TIdOwnerFTPListItem {
public:
    TIdMVSJESFTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
    TIdJobQueueStatus QueueStatus = jqsNone;
    std::int32_t SpoolFileCount = 0;
};

// A job of JES interface 2, with the detail text that may follow the last job.
class TIdMVSJESIntF2FTPListItem : public TIdOwnerFTPListItem {
public:
    TIdMVSJESIntF2FTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
    TIdJobQueueStatus QueueStatus = jqsNone;
    std::int32_t SpoolFileCount = 0;
    TStringList DetailLines;
};

// JES interface 1: owner, job name, status word, spool file count, separated by blanks; an empty
// queue is the line "No jobs found on JES queue".
class TIdFTPLPMVSJESInterface1
    : public TIdFTPListParserOf<TIdFTPListBase, TIdMVSJESFTPListItem, "MVS:  JES Queue Interface 1"> {
public:
    // True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line has a status word third and, when it has a fourth field, a number or "-"
    // there; or it is the no-jobs line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // One entry per line that is not empty; none after a no-jobs line. False for no lines.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    virtual bool IsNoJobsLine(std::string_view line) const;
};

// JES interface 2: a title line and fixed columns; after a line of eight dashes, every further
// line is detail text of the last job.
class TIdFTPLPMVSJESInterface2
    : public TIdFTPListParserOf<TIdFTPListBase, TIdMVSJESIntF2FTPListItem, "MVS:  JES Queue Interface 2"> {
public:
    // False when the line gives no spool file count, else True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line is the title line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // False for no lines.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    // Exactly "JOBNAME  JOBID    OWNER    STATUS CLASS".
    static bool IsTitleLine(std::string_view line);
};

} // namespace vekftp
