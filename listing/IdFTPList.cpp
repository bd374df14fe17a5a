#include "listing/IdFTPList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/rtl/TextRoutines.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Blocks not in use stay poisoned, so that a deleted entry read through a stale pointer is
// reported as it would be with one heap block per entry.
#define VEKFTP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VEKFTP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VEKFTP_POISON(p, n) ((void)(p), (void)(n))
#define VEKFTP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vekftp {

namespace {

// Heap form of a long text: a reference count, then the bytes and a NUL.
struct TextBlock {
    std::atomic<std::uint32_t> refs;
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

TextBlock* BlockOf(const unsigned char* bytes)
{
    TextBlock* block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

// Makes the pages of a large block about to be filled present in one call, which costs far less
// than a fault for each of them. Nothing where the system cannot.
void PrefaultForWriting(void* start, std::size_t size) noexcept
{
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(::getpagesize());
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)size;
#endif
}

} // namespace

CompactText CompactText::Tail(const CompactText& whole, std::size_t offset)
{
    const std::size_t n = whole.size();
    if (offset >= n)
        return CompactText();
    const std::size_t length = n - offset;
    const std::uint32_t start = whole.bytes_[12] | (whole.bytes_[13] << 8) | (std::uint32_t(whole.bytes_[14]) << 16);
    if (length <= InlineCapacity || !whole.IsHeap() || start + offset > MaxTailOffset)
        return CompactText(std::string_view(whole.data() + offset, length));
    CompactText tail(whole);
    const auto length32 = static_cast<std::uint32_t>(length);
    const auto newStart = static_cast<std::uint32_t>(start + offset);
    std::memcpy(tail.bytes_ + 8, &length32, sizeof length32);
    tail.bytes_[12] = static_cast<unsigned char>(newStart);
    tail.bytes_[13] = static_cast<unsigned char>(newStart >> 8);
    tail.bytes_[14] = static_cast<unsigned char>(newStart >> 16);
    return tail;
}

void CompactText::Encode(const char* text, std::size_t n, unsigned char (&bytes)[16])
{
    if (n <= InlineCapacity) {
        CompactText inlineText;
        inlineText.StoreInline(text, n);
        std::memcpy(bytes, inlineText.bytes_, sizeof bytes);
        return;
    }
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too long");
    void* raw = ::operator new(sizeof(TextBlock) + n + 1);
    auto* block = new (raw) TextBlock{{1}};
    std::memcpy(block->Bytes(), text, n);
    block->Bytes()[n] = '\0';
    const auto n32 = static_cast<std::uint32_t>(n);
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &block, sizeof block);
    std::memcpy(bytes + 8, &n32, sizeof n32);
    bytes[15] = HeapTag;
}

CompactText& CompactText::AssignOutOfLine(std::string_view text)
{
    // Encoded apart first: the text may lie in the block that Release frees.
    unsigned char encoded[16];
    Encode(text.data(), text.size(), encoded);
    Release();
    std::memcpy(bytes_, encoded, sizeof bytes_);
    return *this;
}

void CompactText::ReleaseBlock() noexcept
{
    static_assert(sizeof(TextBlock) == BlockHeaderBytes);
    TextBlock* block = BlockOf(bytes_);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~TextBlock();
        ::operator delete(block);
    }
}

void CompactText::AddReference() const noexcept
{
    BlockOf(bytes_)->refs.fetch_add(1, std::memory_order_relaxed);
}

// ---- CompactTextPool ----

CompactText CompactTextPool::Make(std::string_view text)
{
    static_assert(BlockSize <= CompactText::MaxTailOffset);
    const std::size_t n = text.size();
    // Short texts are inline; a long one would waste most of a block's end.
    if (n <= CompactText::InlineCapacity || n + 1 > BlockSize / 8)
        return CompactText(text);
    if (!block_.IsHeap() || used_ + n + 1 > BlockSize) {
        LeaveBlock();
        void* raw = ::operator new(sizeof(TextBlock) + BlockSize);
        // A listing that filled one block is a long one: it fills the next ones too.
        if (++blocksMade_ > 1)
            PrefaultForWriting(raw, sizeof(TextBlock) + BlockSize);
        // The pool's own reference and one for every text the block can hold, taken at once: a text
        // cut from it needs no count of its own.
        auto* block = new (raw) TextBlock{{1 + MaxTextsPerBlock}};
        std::memcpy(block_.bytes_, &block, sizeof block);
        block_.bytes_[15] = CompactText::HeapTag;
        spare_ = MaxTextsPerBlock;
    }
    char* bytes = BlockOf(block_.bytes_)->Bytes() + used_;
    std::memcpy(bytes, text.data(), n);
    bytes[n] = '\0';
    CompactText cut;
    std::memcpy(cut.bytes_, block_.bytes_, sizeof cut.bytes_);
    --spare_;
    const auto n32 = static_cast<std::uint32_t>(n);
    const auto offset = static_cast<std::uint32_t>(used_);
    std::memcpy(cut.bytes_ + 8, &n32, sizeof n32);
    cut.bytes_[12] = static_cast<unsigned char>(offset);
    cut.bytes_[13] = static_cast<unsigned char>(offset >> 8);
    cut.bytes_[14] = static_cast<unsigned char>(offset >> 16);
    used_ += n + 1;
    return cut;
}

void CompactTextPool::Reset() noexcept
{
    LeaveBlock();
    blocksMade_ = 0;
}

void CompactTextPool::LeaveBlock() noexcept
{
    // The references not handed out go back; the pool's own goes with block_.
    if (block_.IsHeap() && spare_ > 0)
        BlockOf(block_.bytes_)->refs.fetch_sub(spare_, std::memory_order_acq_rel);
    spare_ = 0;
    block_ = CompactText();
    used_ = 0;
}

// ---- TIdFTPListItem ----

namespace {

bool HasLowerCaseAscii(std::string_view text)
{
    for (char c : text)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

bool HasUpperCaseAscii(std::string_view text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

} // namespace

void TIdFTPListItem::SetFileName(std::string_view name)
{
    // A local name that was set apart from the listed name survives a change of name.
    const bool keepLocal = !LocalName.empty() && !EqualsIgnoringCase(LocalName.view(), fileName_.view());
    // Most names are the end of their listing line: share the line's block then.
    const std::string_view line = RawLine.view();
    // A view of the line's own end needs no compare.
    if (line.size() >= name.size() &&
        ((std::less_equal<>()(line.data(), name.data()) && name.data() + name.size() == line.data() + line.size()) ||
         line.substr(line.size() - name.size()) == name))
        fileName_ = CompactText::Tail(RawLine, line.size() - name.size());
    else
        fileName_ = CompactText(name);
    // name may have pointed into the old FileName: read only fileName_ from here on.
    if (keepLocal)
        return;
    const std::string_view stored = fileName_.view();
    if (!HasLowerCaseAscii(stored) && HasUpperCaseAscii(stored))
        LocalName = CompactText(LowerCaseAscii(stored));
    else
        LocalName = fileName_;
}

void TIdFTPListItem::CopyFrom(const TIdFTPListItem& source)
{
    RawLine = source.RawLine;
    ItemKind = source.ItemKind;
    Size = source.Size;
    LastModified = source.LastModified;
    SetFileName(source.FileName().view());
}

// ---- TIdFTPListItemStore ----

namespace {

// In front of every block: what Free needs to file it.
struct BlockHeader {
    std::uint32_t size;
    std::uint32_t align;
};

// Blocks start on 8 bytes at least, so that a freed one can hold the link to the next.
std::size_t BlockAlignment(std::size_t align)
{
    return align < alignof(BlockHeader*) ? alignof(BlockHeader*) : align;
}

BlockHeader* HeaderOf(void* place)
{
    return static_cast<BlockHeader*>(place) - 1;
}

} // namespace

void* TIdFTPListItemStore::TakeFreed(std::size_t size, std::size_t align) noexcept
{
    for (FreeList& list : freed_) {
        if (list.size == size && list.align == align && list.head) {
            void* place = list.head;
            VEKFTP_UNPOISON(HeaderOf(place), sizeof(BlockHeader) + size);
            std::memcpy(&list.head, place, sizeof list.head);
            return place;
        }
    }
    return nullptr;
}

void TIdFTPListItemStore::AddChunk(std::size_t atLeast, std::size_t blockSize)
{
    std::size_t size = nextChunkSize_;
    if (expected_ > 0) {
        // Sized for the blocks announced, within the usual bounds: no half-empty last chunk.
        const std::size_t perBlock = blockSize + sizeof(BlockHeader);
        size = expected_ >= LargestChunkSize / perBlock ? LargestChunkSize : sizeof(Chunk) + expected_ * perBlock;
    }
    if (size < atLeast)
        size = atLeast;
    auto* chunk = static_cast<Chunk*>(::operator new(size));
    // Only a long listing's chunks, which its entries are about to fill.
    if (size >= LargestChunkSize)
        PrefaultForWriting(chunk, size);
    chunk->previous = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    next_ = reinterpret_cast<unsigned char*>(chunk) + sizeof(Chunk);
    end_ = reinterpret_cast<unsigned char*>(chunk) + size;
    VEKFTP_POISON(next_, std::size_t(end_ - next_));
    if (nextChunkSize_ < LargestChunkSize)
        nextChunkSize_ *= 2;
}

void* TIdFTPListItemStore::Allocate(std::size_t size, std::size_t align)
{
    if (size > std::numeric_limits<std::uint32_t>::max() || align > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    align = BlockAlignment(align);
    size = size < sizeof(void*) ? sizeof(void*) : size;
    if (!freed_.empty())
        if (void* place = TakeFreed(size, align))
            return place;
    const auto placeIn = [&](unsigned char* from) {
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) + sizeof(BlockHeader);
        return reinterpret_cast<unsigned char*>((first + align - 1) & ~std::uintptr_t(align - 1));
    };
    unsigned char* place = next_ ? placeIn(next_) : nullptr;
    if (!place || place > end_ || std::size_t(end_ - place) < size) {
        AddChunk(sizeof(Chunk) + sizeof(BlockHeader) + align + size, size + (align > 8 ? align : 0));
        place = placeIn(next_);
    }
    next_ = place + size;
    if (expected_ > 0)
        --expected_;
    VEKFTP_UNPOISON(HeaderOf(place), sizeof(BlockHeader) + size);
    BlockHeader* header = HeaderOf(place);
    header->size = static_cast<std::uint32_t>(size);
    header->align = static_cast<std::uint32_t>(align);
    return place;
}

void TIdFTPListItemStore::Free(void* place) noexcept
{
    const BlockHeader* header = HeaderOf(place);
    FreeList* list = nullptr;
    for (FreeList& l : freed_)
        if (l.size == header->size && l.align == header->align)
            list = &l;
    if (!list) {
        try {
            freed_.push_back({header->size, header->align, nullptr});
        } catch (...) {
            return; // the block stays unused until the chunks go
        }
        list = &freed_.back();
    }
    std::memcpy(place, &list->head, sizeof list->head);
    list->head = place;
    VEKFTP_POISON(HeaderOf(place), sizeof(BlockHeader) + header->size);
}

void TIdFTPListItemStore::ReleaseAll() noexcept
{
    while (chunks_) {
        Chunk* previous = chunks_->previous;
        VEKFTP_UNPOISON(chunks_, chunks_->size);
        ::operator delete(chunks_);
        chunks_ = previous;
    }
    next_ = end_ = nullptr;
    nextChunkSize_ = FirstChunkSize;
    expected_ = 0;
    freed_.clear();
}

// ---- TIdFTPListItems ----

namespace {

[[noreturn]] void RaiseIndexError(std::size_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(static_cast<long long>(index)) + ")");
}

} // namespace

void TIdFTPListItems::Destroy(TIdFTPListItem* item) noexcept
{
    // The block begins where the whole object does, which need not be where its entry part is.
    void* place = dynamic_cast<void*>(item);
    item->~TIdFTPListItem();
    store_.Free(place);
}

TIdFTPListItem* TIdFTPListItems::Items(std::size_t index) const
{
    if (index >= items_.size())
        RaiseIndexError(index);
    return items_[index];
}

void TIdFTPListItems::Delete(std::size_t index)
{
    if (index >= items_.size())
        RaiseIndexError(index);
    TIdFTPListItem* item = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    Destroy(item);
}

void TIdFTPListItems::Clear() noexcept
{
    for (TIdFTPListItem* item : items_)
        item->~TIdFTPListItem();
    items_.clear();
    lines_.Reset();
    store_.ReleaseAll();
    unreadLine_ = nullptr;
}

void TIdFTPListItems::CopyFrom(const TIdFTPListItems& source)
{
    if (&source == this)
        return;
    Clear();
    Reserve(source.Count());
    for (const TIdFTPListItem* item : source)
        Add()->CopyFrom(*item);
}

} // namespace vekftp
