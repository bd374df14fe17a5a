// The base every listing parser class derives from: TIdFTPListParserOf<Base, Entry, "Name"> is the
// parser base Base (TIdFTPListBase, TIdFTPListBaseHeader, TIdFTPLPBaseDOS, another parser, ...)
// with CreateItem making an Entry and FormatName giving Name, so a parser unit holds only what is
// its own: recognising, filling and loading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "listing/IdFTPList.h"

namespace vekftp {

// A format name as a template argument: the characters of a string literal, its NUL left out.
template<std::size_t N> struct TIdFTPFormatNameText {
    constexpr TIdFTPFormatNameText(const char (&text)[N]) { std::copy_n(text, N, Chars); }
    constexpr std::string_view View() const { return {Chars, N - 1}; }
    char Chars[N];
};

// An entry that keeps the collection it was made in, where a parser that reads several entries
// from one line puts the further ones.
template<class Entry>
concept KeepsItsCollection = requires(Entry& entry, TIdFTPListItems& items)
{
    entry.Collection = &items;
};

template<class Base, class Entry, TIdFTPFormatNameText Name> class TIdFTPListParserOf : public Base {
public:
    // Appends a new Entry; one that keeps its collection is given it.
    TIdFTPListItem* CreateItem(TIdFTPListItems& items) const override
    {
        Entry* item = items.Add<Entry>();
        if constexpr (KeepsItsCollection<Entry>)
            item->Collection = &items;
        return item;
    }

    std::string_view FormatName() const override { return ClassFormatName; }

    // FormatName as a constant, for code that asks whether a parser is the one of this format.
    static constexpr std::string_view ClassFormatName = Name.View();
};

} // namespace vekftp
