// The host's transfer queue: a collection of transfer items, each an upload or a download of one
// file or one folder. The host creates, shows and deletes the items; the engine reads and writes
// them in place. The whole class lives in this header, so a host compiles it as the engine does.
//
// The engine's worker writes the fields while the host may read them from its own thread, so each
// field is safe to read at any time: numbers and flags are atomic, texts are read and written
// whole under their own lock. Adding or deleting items while an engine operation runs on the
// queue is not safe; the host leaves the collection itself alone meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

// A wide text field of a transfer item.
class TItemText {
public:
    TItemText() = default;
    TItemText(std::u16string text) : text_(std::move(text)) {}
    TItemText(const char16_t* text) : text_(text != nullptr ? text : u"") {}
    TItemText(const TItemText& other) : text_(other.Get()) {}
    TItemText& operator=(const TItemText& other)
    {
        if (this != &other)
            Set(other.Get());
        return *this;
    }
    TItemText& operator=(std::u16string text)
    {
        Set(std::move(text));
        return *this;
    }
    TItemText& operator=(const char16_t* text) { return *this = std::u16string(text != nullptr ? text : u""); }

    std::u16string Get() const
    {
        std::lock_guard guard(lock_);
        return text_;
    }
    void Set(std::u16string text)
    {
        std::lock_guard guard(lock_);
        text_.swap(text);
    }
    operator std::u16string() const { return Get(); }
    bool operator==(std::u16string_view other) const { return Get() == other; }

private:
    mutable std::mutex lock_;
    std::u16string text_;
};

// Values of TTransItem::State that the engine reads or writes; other values are the host's.
enum : std::uint8_t {
    tsSending = 1, // a folder upload item while its files are sent
    tsDone = 3,
    tsPending = 5, // the queue check selects on this value only
    tsFailed = 6,
};

// Values of TTransItem::Direction and TTransItem::Mode.
enum : std::uint8_t { tdUpload = 0, tdDownload = 1 };
enum : std::uint8_t {
    tmReplace = 0, // 0 and 1: plain transfer, the target is replaced
    tmReplaceToo = 1,
    tmAltName = 2, // transfer to AltName
    tmResume = 3, // resume from RestartPos
    tmSkipExisting = 4,
};

class TTransItem {
public:
    TItemText Name; // file or folder name, without a path
    std::atomic<bool> IsFolder{false};
    std::atomic<bool> ImageMode{true}; // TYPE I when true, TYPE A when false
    TItemText AltName; // the target name in mode 2
    std::atomic<std::uint8_t> Mode{tmReplace};
    std::atomic<std::int64_t> RestartPos{0};
    TItemText LocalDir;
    TItemText RemoteDir; // uploads: may hold "<%RootPath%>"
    std::atomic<std::uint8_t> State{tsPending};
    std::atomic<std::int64_t> LocalSize{0};
    TItemText LocalDate; // regional date-time text
    std::atomic<std::int64_t> RemoteSize{0};
    TItemText RemoteDate; // regional date-time text
    std::atomic<std::uint8_t> Direction{tdUpload};
    std::atomic<bool> InfoMissing{true}; // cleared once the target's size and date were found
    std::atomic<bool> Verified{false}; // the queue check has dealt with the item
    std::atomic<TDateTime> StartTime{0};
    std::atomic<TDateTime> EndTime{0};
    std::atomic<double> Speed{0}; // kept by the host
    std::atomic<std::int64_t> FolderCount{0};
    std::atomic<std::int64_t> FileCount{0};
    std::atomic<bool> InTransfer{false};
    TItemText ErrorText;
    std::atomic<std::int64_t> ByteCount{0};
};

// The queue; owns its items.
class TCollection {
public:
    TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    TTransItem* Add()
    {
        items_.push_back(std::make_unique<TTransItem>());
        return items_.back().get();
    }
    std::size_t Count() const { return items_.size(); }
    // Raises Exception "List index out of bounds (<index>)".
    TTransItem* Items(std::size_t index) const
    {
        if (index >= items_.size())
            throw Exception("List index out of bounds (" + std::to_string(index) + ")");
        return items_[index].get();
    }
    void Delete(std::size_t index)
    {
        Items(index);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TTransItem>> items_;
};

// The item at a 0-based index; raises Exception "List index out of bounds (<index>)" for an index
// outside the queue, and for a host that has no queue.
inline TTransItem* GetTransItem(TCollection* Items, std::int32_t Index)
{
    if (Items == nullptr || Index < 0)
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return Items->Items(static_cast<std::size_t>(Index));
}

// --- the engine's queue routines (not for the host) ---

class TStringList;
struct TFormatSettings;

// The characters after the last "/"; all of Path without one; empty when Path ends in "/".
std::string ExtractRemoteName(const std::string& Path);
// An upload's remote folder with the root-path placeholder resolved against Root: unchanged when
// it holds no "<%RootPath%>" (case counts); otherwise the first occurrence found ignoring case is
// taken out and the rest joined to Root. Raises Exception when a placeholder meets an empty Root.
std::string ResolveRootPath(const std::string& RemoteDir, const std::string& Root);
// A transfer speed as general floating-point text (15 significant digits, the regional decimal
// separator), and the mean of such texts rounded to two decimals; 0 for an empty list.
std::string SpeedToText(double Speed, const TFormatSettings& fs);
double AverageSpeed(const TStringList& Speeds, const TFormatSettings& fs);
// "<code>:<lines>", the lines joined with "," and each line holding a blank, a control character,
// a double quote or a comma put in double quotes with inner quotes doubled.
std::string ReplyErrorText(const std::string& Code, const TStringList& Lines);

} // namespace vekftp
