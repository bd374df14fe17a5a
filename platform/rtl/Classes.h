// String list: texts with an optional integer object beside each, as the class library keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vekftp {

class TStringList {
public:
    struct Item {
        std::string Text;
        std::intptr_t Object = 0;
    };

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() { items_.clear(); }
    void Add(std::string text) { items_.push_back({std::move(text), 0}); }
    void AddObject(std::string text, std::intptr_t object) { items_.push_back({std::move(text), object}); }
    void Insert(std::size_t index, std::string text) { items_.insert(items_.begin() + index, {std::move(text), 0}); }
    void Delete(std::size_t index) { items_.erase(items_.begin() + index); }
    void Reserve(std::size_t n) { items_.reserve(n); }

    std::string& operator[](std::size_t i) { return items_[i].Text; }
    const std::string& operator[](std::size_t i) const { return items_[i].Text; }
    std::intptr_t Objects(std::size_t i) const { return items_[i].Object; }

    // 0-based index of the first entry equal to text, -1 when none.
    long IndexOf(const std::string& text) const;

    // The entries joined, each followed by the line break.
    std::string Text(const std::string& lineBreak = "\r\n") const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool operator==(const TStringList& other) const;

private:
    std::vector<Item> items_;
};

} // namespace vekftp
