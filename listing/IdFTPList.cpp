#include "listing/IdFTPList.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/rtl/TextRoutines.h"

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

} // namespace

void CompactText::InitEmpty() noexcept
{
    std::memset(bytes_, 0, sizeof bytes_);
    bytes_[15] = static_cast<unsigned char>(InlineCapacity);
}

const char* CompactText::HeapPtr() const noexcept
{
    const std::uint32_t offset = bytes_[12] | (bytes_[13] << 8) | (std::uint32_t(bytes_[14]) << 16);
    return BlockOf(bytes_)->Bytes() + offset;
}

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

std::size_t CompactText::HeapLength() const noexcept
{
    std::uint32_t n;
    std::memcpy(&n, bytes_ + 8, sizeof n);
    return n;
}

void CompactText::Assign(const char* text, std::size_t n)
{
    if (n <= InlineCapacity) {
        std::memset(bytes_, 0, sizeof bytes_);
        if (n)
            std::memcpy(bytes_, text, n);
        bytes_[15] = static_cast<unsigned char>(InlineCapacity - n);
        return;
    }
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too long");
    void* raw = ::operator new(sizeof(TextBlock) + n + 1);
    auto* block = new (raw) TextBlock{{1}};
    std::memcpy(block->Bytes(), text, n);
    block->Bytes()[n] = '\0';
    const auto n32 = static_cast<std::uint32_t>(n);
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + 8, &n32, sizeof n32);
    bytes_[15] = HeapTag;
}

void CompactText::Release() noexcept
{
    if (!IsHeap())
        return;
    TextBlock* block = BlockOf(bytes_);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~TextBlock();
        ::operator delete(block);
    }
}

CompactText::CompactText(const CompactText& other) noexcept
{
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    if (IsHeap())
        BlockOf(bytes_)->refs.fetch_add(1, std::memory_order_relaxed);
}

CompactText::CompactText(CompactText&& other) noexcept
{
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.InitEmpty();
}

CompactText& CompactText::operator=(const CompactText& other) noexcept
{
    if (this != &other) {
        CompactText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept
{
    if (this != &other) {
        Release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.InitEmpty();
    }
    return *this;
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
    if (line.size() >= name.size() && line.substr(line.size() - name.size()) == name)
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

// ---- TIdFTPListItems ----

namespace {

[[noreturn]] void RaiseIndexError(std::size_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(static_cast<long long>(index)) + ")");
}

} // namespace

TIdFTPListItem* TIdFTPListItems::Items(std::size_t index) const
{
    if (index >= items_.size())
        RaiseIndexError(index);
    return items_[index].get();
}

void TIdFTPListItems::Delete(std::size_t index)
{
    if (index >= items_.size())
        RaiseIndexError(index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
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
