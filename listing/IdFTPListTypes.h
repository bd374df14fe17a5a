// The base entry classes of the parser families and the DOS and Windows attribute sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "listing/IdFTPList.h"

namespace vekftp {

// DOS and Windows file attribute bits, with the values of the Windows attribute constants.
class TIdDOSAttributes {
public:
    TIdDOSAttributes() = default;
    virtual ~TIdDOSAttributes() = default;
    TIdDOSAttributes(const TIdDOSAttributes&) = default;
    TIdDOSAttributes& operator=(const TIdDOSAttributes&) = default;

    // Copies FileAttributes from another attribute set; a null source raises EConvertError
    // "Cannot assign a nil to a TIdDOSAttributes".
    virtual void CopyFrom(const TIdDOSAttributes* source);

    // Applies the letters R, A, S, H (set), W (clears Read_Only), "-" and D (nothing), ignoring
    // case; any other character ends the walk with False, leaving the letters before it applied.
    bool AddLetters(std::string_view text);

    std::string AsString() const { return GetAsString(); }

    bool Read_Only() const { return Bit(0x01); }
    void SetRead_Only(bool value) { SetBit(0x01, value); }
    bool Archive() const { return Bit(0x20); }
    void SetArchive(bool value) { SetBit(0x20, value); }
    bool System() const { return Bit(0x04); }
    void SetSystem(bool value) { SetBit(0x04, value); }
    bool Directory() const { return Bit(0x10); }
    void SetDirectory(bool value) { SetBit(0x10, value); }
    bool Hidden() const { return Bit(0x02); }
    void SetHidden(bool value) { SetBit(0x02, value); }
    bool Normal() const { return Bit(0x80); }
    void SetNormal(bool value) { SetBit(0x80, value); }

    std::uint32_t FileAttributes = 0;

protected:
    // Six characters: "A  " or three blanks, then S, H, R or a blank each.
    virtual std::string GetAsString() const;
    virtual const char* ClassName() const { return "TIdDOSAttributes"; }
    bool Bit(std::uint32_t mask) const { return (FileAttributes & mask) != 0; }
    void SetBit(std::uint32_t mask, bool value)
    {
        FileAttributes = value ? (FileAttributes | mask) : (FileAttributes & ~mask);
    }
};

// The extended attribute set of MLSD's "win32.ea" fact.
class TIdWin32ea : public TIdDOSAttributes {
public:
    bool Device() const { return Bit(0x40); }
    void SetDevice(bool value) { SetBit(0x40, value); }
    bool Temporary() const { return Bit(0x100); }
    void SetTemporary(bool value) { SetBit(0x100, value); }
    bool SparseFile() const { return Bit(0x200); }
    void SetSparseFile(bool value) { SetBit(0x200, value); }
    bool ReparsePoint() const { return Bit(0x400); }
    void SetReparsePoint(bool value) { SetBit(0x400, value); }
    bool Compressed() const { return Bit(0x800); }
    void SetCompressed(bool value) { SetBit(0x800, value); }
    bool Offline() const { return Bit(0x1000); }
    void SetOffline(bool value) { SetBit(0x1000, value); }
    bool NotContextIndexed() const { return Bit(0x2000); }
    void SetNotContextIndexed(bool value) { SetBit(0x2000, value); }
    bool Encrypted() const { return Bit(0x4000); }
    void SetEncrypted(bool value) { SetBit(0x4000, value); }

protected:
    // Thirteen characters "RHSADENTJPCOI", a blank for each clear attribute.
    std::string GetAsString() const override;
    const char* ClassName() const override { return "TIdWin32ea"; }
};

// Formats that give neither size nor date.
class TIdMinimalFTPListItem : public TIdFTPListItem {
public:
    TIdMinimalFTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
};

class TIdRecFTPListItem : public TIdFTPListItem {
public:
    std::int32_t RecordLength = 0;
    std::int32_t RecordCount = 0;
    CompactText RecordFormat;
};

class TIdCreationDateFTPListItem : public TIdFTPListItem {
public:
    TIdCreationDateFTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
    TDateTime Created = 0;
};

class TIdMLSTFTPListItem : public TIdCreationDateFTPListItem {
public:
    bool HasAttributeSet = false;
    TIdWin32ea AttributeSet;
    TDateTime CreatedUtc = 0;
    TDateTime LastAccessed = 0;
    TDateTime LastAccessedUtc = 0;
    CompactText UniqueFact;
    CompactText PermFact;
    // The "type" fact as the server wrote it, so that walks can tell "cdir" and "pdir" entries
    // from the folders they list.
    CompactText TypeFact;
    // A link's target when its type fact names one.
    CompactText LinkTarget;
};

class TIdOwnerFTPListItem : public TIdFTPListItem {
public:
    CompactText FileOwner;
};

class TIdNovellBaseFTPListItem : public TIdOwnerFTPListItem {
public:
    CompactText Rights;
};

class TIdUnixPermFTPListItem : public TIdOwnerFTPListItem {
public:
    CompactText GroupAccess;
    CompactText UserAccess;
    CompactText OtherAccess;
};

class TIdUnixBaseFTPListItem : public TIdUnixPermFTPListItem {
public:
    std::int32_t LinkCount = 0;
    CompactText FileGroup;
    CompactText LinkTarget;
};

class TIdDOSBaseFTPListItem : public TIdFTPListItem {
public:
    TIdDOSAttributes AttributeSet;
};

} // namespace vekftp
