// Listing entries and their collection.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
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
    CompactText(const CompactText& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        if (IsHeap())
            AddReference();
    }
    CompactText(CompactText&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.InitEmpty();
    }
    CompactText& operator=(const CompactText& other) noexcept
    {
        if (this != &other) {
            CompactText copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept
    {
        if (this != &other) {
            Release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.InitEmpty();
        }
        return *this;
    }
    // In place: no temporary text is built and moved in. The text may be a view of this one.
    CompactText& operator=(std::string_view text)
    {
        if (text.size() > InlineCapacity || IsHeap())
            return AssignOutOfLine(text);
        StoreInline(text.data(), text.size());
        return *this;
    }
    CompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
    CompactText& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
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
    friend class CompactTextPool;

    static constexpr std::size_t InlineCapacity = 15;
    static constexpr unsigned char HeapTag = 0x80;

    // The reference count in front of a heap block's bytes.
    static constexpr std::size_t BlockHeaderBytes = 4;

    bool IsHeap() const noexcept { return bytes_[15] == HeapTag; }
    const char* HeapPtr() const noexcept
    {
        const char* block;
        std::memcpy(&block, bytes_, sizeof block);
        const std::uint32_t offset = bytes_[12] | (bytes_[13] << 8) | (std::uint32_t(bytes_[14]) << 16);
        return block + BlockHeaderBytes + offset;
    }
    std::size_t HeapLength() const noexcept
    {
        std::uint32_t n;
        std::memcpy(&n, bytes_ + 8, sizeof n);
        return n;
    }
    // The inline form of n <= 15 bytes, built in two words and written at once, without a call
    // (every entry assigns several short texts). The text may lie in these bytes: all of it is
    // read before anything is written.
    void StoreInline(const char* text, std::size_t n) noexcept
    {
        if constexpr (std::endian::native != std::endian::little) {
            if (n)
                std::memmove(bytes_, text, n);
            std::memset(bytes_ + n, 0, InlineCapacity - n);
            bytes_[15] = static_cast<unsigned char>(InlineCapacity - n);
        } else {
            std::uint64_t low = 0, high = 0;
            if (n >= 8) {
                std::memcpy(&low, text, 8);
                if (n > 8) {
                    // The last eight bytes, moved down so that text[8] comes first.
                    std::memcpy(&high, text + n - 8, 8);
                    high >>= (16 - n) * 8;
                }
            } else if (n >= 4) {
                std::uint32_t first, last;
                std::memcpy(&first, text, 4);
                std::memcpy(&last, text + n - 4, 4);
                low = first | std::uint64_t(last) << ((n - 4) * 8);
            } else if (n > 0) {
                const auto byte = [&](std::size_t i) {
                    return std::uint64_t(static_cast<unsigned char>(text[i])) << (i * 8);
                };
                low = byte(0) | byte(n / 2) | byte(n - 1);
            }
            high |= std::uint64_t(InlineCapacity - n) << 56;
            std::memcpy(bytes_, &low, 8);
            std::memcpy(bytes_ + 8, &high, 8);
        }
    }
    void InitEmpty() noexcept
    {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[15] = static_cast<unsigned char>(InlineCapacity);
    }
    // Fills bytes with the text's inline or heap form; bytes_ is not touched.
    static void Encode(const char* text, std::size_t n, unsigned char (&bytes)[16]);
    void Assign(const char* text, std::size_t n) { Encode(text, n, bytes_); }
    void Release() noexcept
    {
        if (IsHeap())
            ReleaseBlock();
    }
    void ReleaseBlock() noexcept;
    CompactText& AssignOutOfLine(std::string_view text);
    void AddReference() const noexcept;

    static constexpr std::size_t MaxTailOffset = 0xFFFFFF;

    // Inline: the bytes, a NUL, and in byte 15 the room left (15 - length), which is the NUL
    // itself for a full 15 bytes. Heap: block pointer, 32-bit length, 24-bit offset of the text
    // in the block, byte 15 = HeapTag. A NUL always follows the text in its block
    // (a block of its own ends there; a pooled block holds many texts, each with its NUL).
    alignas(8) unsigned char bytes_[16];
};

// Long texts cut from shared heap blocks of many texts each, in place of one block per text: the
// raw lines of a listing cost no heap block apiece. A block lives while any text cut from it does.
class CompactTextPool {
public:
    CompactTextPool() = default;
    ~CompactTextPool() { Reset(); }
    CompactTextPool(const CompactTextPool&) = delete;
    CompactTextPool& operator=(const CompactTextPool&) = delete;

    // A copy of the text: inline when short, in the pool's current block when long.
    CompactText Make(std::string_view text);
    // Lets go of the current block; the texts cut from it keep it.
    void Reset() noexcept;

private:
    static constexpr std::size_t BlockSize = 64 * 1024;
    // Every pooled text is longer than an inline one and ends with a NUL.
    static constexpr std::uint32_t MaxTextsPerBlock = BlockSize / (CompactText::InlineCapacity + 2);

    void LeaveBlock() noexcept;

    CompactText block_; // a heap text holding the current block, so that the pool is one of its owners
    std::size_t used_ = 0;
    std::uint32_t spare_ = 0; // references the block holds for texts not cut yet
    std::uint32_t blocksMade_ = 0; // since the last Reset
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

// The memory of one collection's entries: blocks cut from large chunks, so that a listing of a
// million entries costs no million heap allocations. A freed block waits for the next entry of
// its size and alignment; the chunks go back to the heap all at once.
class TIdFTPListItemStore {
public:
    TIdFTPListItemStore() = default;
    ~TIdFTPListItemStore() { ReleaseAll(); }
    TIdFTPListItemStore(const TIdFTPListItemStore&) = delete;
    TIdFTPListItemStore& operator=(const TIdFTPListItemStore&) = delete;

    // Room for an object of that size and alignment.
    void* Allocate(std::size_t size, std::size_t align);
    // The block Allocate returned at place, kept for reuse; its object must be gone.
    void Free(void* place) noexcept;
    // Every chunk back to the heap; no block may hold a live object any more.
    void ReleaseAll() noexcept;
    // About that many blocks are to come: the next chunks are sized for them, not more.
    void Expect(std::size_t blocks) noexcept { expected_ = blocks; }

private:
    struct Chunk {
        Chunk* previous;
        std::size_t size;
    };
    struct FreeList {
        std::uint32_t size;
        std::uint32_t align;
        void* head;
    };
    static constexpr std::size_t FirstChunkSize = 4096;
    static constexpr std::size_t LargestChunkSize = std::size_t(1) << 20;

    void* TakeFreed(std::size_t size, std::size_t align) noexcept;
    void AddChunk(std::size_t atLeast, std::size_t blockSize);

    Chunk* chunks_ = nullptr;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    std::size_t nextChunkSize_ = FirstChunkSize;
    std::size_t expected_ = 0;
    std::vector<FreeList> freed_;
};

// The entries of one listing. It owns them; Add<T> makes an entry of any descendant class.
class TIdFTPListItems {
public:
    TIdFTPListItems() = default;
    ~TIdFTPListItems() { Clear(); }
    TIdFTPListItems(const TIdFTPListItems&) = delete;
    TIdFTPListItems& operator=(const TIdFTPListItems&) = delete;

    // A new entry of class T appended at the end.
    template<class T = TIdFTPListItem> T* Add()
    {
        static_assert(std::is_base_of_v<TIdFTPListItem, T>, "Invalid property value");
        void* place = store_.Allocate(sizeof(T), alignof(T));
        T* item;
        try {
            item = ::new (place) T();
        } catch (...) {
            store_.Free(place);
            throw;
        }
        try {
            items_.push_back(item);
        } catch (...) {
            Destroy(item);
            throw;
        }
        return item;
    }

    std::size_t Count() const noexcept { return items_.size(); }
    // The entry at the 0-based index; raises EListError "List index out of bounds (%d)".
    TIdFTPListItem* Items(std::size_t index) const;
    TIdFTPListItem* operator[](std::size_t index) const { return Items(index); }

    // Frees the entry at the index; raises as Items.
    void Delete(std::size_t index);
    void Clear() noexcept;
    // Room for n entries in all, the ones there now included.
    void Reserve(std::size_t n)
    {
        items_.reserve(n);
        store_.Expect(n > items_.size() ? n - items_.size() : 0);
    }

    // A copy of a listing line for an entry's RawLine, in memory shared with the other lines of the
    // collection.
    CompactText KeepLine(std::string_view line) { return lines_.Make(line); }

    // Empties this collection, then adds one plain entry per source entry, copied with CopyFrom.
    void CopyFrom(const TIdFTPListItems& source);

    // The error of the first listing line that could not be read since the last Clear or
    // ForgetUnreadLines; null when every line read. The listing pass keeps it so that a listing of
    // which nothing could be read still fails with it.
    void NoteUnreadLine(std::exception_ptr error) noexcept
    {
        if (!unreadLine_)
            unreadLine_ = std::move(error);
    }
    const std::exception_ptr& UnreadLineError() const noexcept { return unreadLine_; }
    void ForgetUnreadLines() noexcept { unreadLine_ = nullptr; }

    class const_iterator {
    public:
        using Base = std::vector<TIdFTPListItem*>::const_iterator;
        explicit const_iterator(Base it) : it_(it) {}
        TIdFTPListItem* operator*() const { return *it_; }
        const_iterator& operator++()
        {
            ++it_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return it_ == other.it_; }

    private:
        Base it_;
    };
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    // Ends the entry's life and gives its block back to the store.
    void Destroy(TIdFTPListItem* item) noexcept;

    // Declared first, so that it outlives the entries in it.
    TIdFTPListItemStore store_;
    CompactTextPool lines_;
    std::vector<TIdFTPListItem*> items_;
    std::exception_ptr unreadLine_;
};

} // namespace vekftp
