// The remote directory cache: a flat collection of folder entries, each naming the folder that
// holds it. Shared with the host, which adds and reads entries by their field names, so the
// whole class lives in this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vekftp {

class TCatchItem {
public:
    std::string Filename;       // entry name as listed, without folder
    std::string Typename;       // the host's
    std::int32_t Imageindex = 0; // the host's
    std::string Size;           // display size of Sizenum
    std::int64_t Sizenum = 0;   // size in bytes
    std::int32_t OnlyID = 0;    // the host's
    std::string ModifyDate;     // regional date-time text
    std::string Path;           // remote folder holding the entry
    bool Isfolder = false;
    std::string Attrib;         // permission text
    bool IsSymlink = false;     // the host's
};

// Owns its entries; Owner is only reported back, never used.
class TCatchItems {
public:
    explicit TCatchItems(void* owner = nullptr) : owner_(owner) {}
    TCatchItems(const TCatchItems&) = delete;
    TCatchItems& operator=(const TCatchItems&) = delete;

    void* GetOwner() const { return owner_; }

    TCatchItem* Add()
    {
        items_.push_back(std::make_unique<TCatchItem>());
        return items_.back().get();
    }
    TCatchItem* Items(std::size_t index) const { return items_.at(index).get(); }
    std::size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }

private:
    void* owner_;
    std::vector<std::unique_ptr<TCatchItem>> items_;
};

} // namespace vekftp
