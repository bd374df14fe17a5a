// Listing entries and their collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

// The class library's list error ("List index out of bounds (%d)", "Invalid property value").
class EListError : public Exception {
public:
    using Exception::Exception;
};

// An immutable text of 16 bytes: up to 15 bytes are kept inline, longer texts in one shared
// heap block (copies share it). A listing of a million entries holds some ten texts per entry,
// so the size of a text matters more than anything else in an entry.
class CompactText {
public:
    CompactText() noexcept { InitEmpty(); }
    CompactText(std::string_view text) { Assign(text.data(), text.size()); }
    CompactText(const std::string& text) { Assign(text.data(), text.size()); }
    CompactText(const char* text) : CompactText(std::string_view(text ? text : "")) {}
    CompactText(const CompactText& other) noexcept;
    CompactText(CompactText&& other) noexcept;
    CompactText& operator=(const CompactText& other) noexcept;
    CompactText& operator=(CompactText&& other) noexcept;
    ~CompactText() { Release(); }

    const char* data() const noexcept { return IsHeap() ? HeapPtr() : reinterpret_cast<const char*>(bytes_); }
    // Always terminated by a NUL byte.
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return IsHeap() ? HeapLength() : std::size_t(InlineCapacity - bytes_[15]); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    char operator[](std::size_t i) const noexcept { return data()[i]; }

    // The text from offset to its end. A long text shares the block of whole, so a name cut from
    // the end of its listing line costs no copy.
    static CompactText Tail(const CompactText& whole, std::size_t offset);

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& os, const CompactText& t) { return os << t.view(); }

private:
    static constexpr std::size_t InlineCapacity = 15;
    static constexpr unsigned char HeapTag = 0x80;

    bool IsHeap() const noexcept { return bytes_[15] == HeapTag; }
    const char* HeapPtr() const noexcept;
    std::size_t HeapLength() const noexcept;
    void InitEmpty() noexcept;
    void Assign(const char* text, std::size_t n);
    void Release() noexcept;

    static constexpr std::size_t MaxTailOffset = 0xFFFFFF;

    // Inline: the bytes, a NUL, and in byte 15 the room left (15 - length), which is the NUL
    // itself for a full 15 bytes. Heap: block pointer, 32-bit length, 24-bit offset of the text
    // in the block, byte 15 = HeapTag. The text always ends where the block ends, at its NUL.
    alignas(8) unsigned char bytes_[16];
};

// The kind of an entry.
enum TIdFTPItemKind : std::uint8_t {
    ikDirectory = 0,
    ikFile = 1,
    ikSymLink = 2,
    ikSymLinkToDirectory = 3,
    ikBlockDevice = 4,
    ikCharDevice = 5,
    ikPipe = 6,
    ikSocket = 7,
};

class TIdFTPListItems;

// One listing entry. Entries are made by their collection (TIdFTPListItems::Add<T>) and owned by
// it; the family entry classes derive from this one.
class TIdFTPListItem {
public:
    TIdFTPListItem() = default;
    virtual ~TIdFTPListItem() = default;
    TIdFTPListItem(const TIdFTPListItem&) = delete;
    TIdFTPListItem& operator=(const TIdFTPListItem&) = delete;

    // Copies RawLine, ItemKind, Size and LastModified, then names the entry with SetFileName.
    virtual void CopyFrom(const TIdFTPListItem& source);

    // The only writer of FileName; LocalName follows it unless it was set apart.
    void SetFileName(std::string_view name);
    const CompactText& FileName() const noexcept { return fileName_; }

    std::int64_t Size = 0;
    CompactText RawLine;
    CompactText LocalName;
    TDateTime LastModified = 0;
    TDateTime LastModifiedUtc = 0;
    CompactText PermissionText;
    bool HasSize = true;
    bool HasLastModified = true;
    TIdFTPItemKind ItemKind = ikFile;

private:
    CompactText fileName_;
};

// The entries of one listing. It owns them; Add<T> makes an entry of any descendant class.
class TIdFTPListItems {
public:
    TIdFTPListItems() = default;
    TIdFTPListItems(const TIdFTPListItems&) = delete;
    TIdFTPListItems& operator=(const TIdFTPListItems&) = delete;

    // A new entry of class T appended at the end.
    template <class T = TIdFTPListItem>
    T* Add()
    {
        static_assert(std::is_base_of_v<TIdFTPListItem, T>, "Invalid property value");
        auto item = std::make_unique<T>();
        T* raw = item.get();
        items_.push_back(std::move(item));
        return raw;
    }

    std::size_t Count() const noexcept { return items_.size(); }
    // The entry at the 0-based index; raises EListError "List index out of bounds (%d)".
    TIdFTPListItem* Items(std::size_t index) const;
    TIdFTPListItem* operator[](std::size_t index) const { return Items(index); }

    // Frees the entry at the index; raises as Items.
    void Delete(std::size_t index);
    void Clear() noexcept { items_.clear(); }
    void Reserve(std::size_t n) { items_.reserve(n); }

    // Empties this collection, then adds one plain entry per source entry, copied with CopyFrom.
    void CopyFrom(const TIdFTPListItems& source);

    class const_iterator {
    public:
        using Base = std::vector<std::unique_ptr<TIdFTPListItem>>::const_iterator;
        explicit const_iterator(Base it) : it_(it) {}
        TIdFTPListItem* operator*() const { return it_->get(); }
        const_iterator& operator++() { ++it_; return *this; }
        bool operator==(const const_iterator& other) const { return it_ == other.it_; }
    private:
        Base it_;
    };
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    std::vector<std::unique_ptr<TIdFTPListItem>> items_;
};

} // namespace vekftp
