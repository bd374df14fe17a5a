// Parser classes, their bases, the parser registry and the name-only and MLSD parsers.
//
// A parser class is stateless: there is one const object per class (ParserClass<T>()), and the
// registry holds pointers to those objects in detection order. Every operation is a virtual const
// member function, so a derived parser that asks FormatName() gets its own identifier. A parser
// class derives from TIdFTPListParserOf over one of the bases below, which gives it its entry
// class and its identifier.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"
#include "platform/rtl/Classes.h"

namespace vekftp {

class TIdFTPListBase {
public:
    virtual ~TIdFTPListBase() = default;

    // Appends a new entry of the parser's entry class; the base appends a plain TIdFTPListItem.
    virtual TIdFTPListItem* CreateItem(TIdFTPListItems& items) const;
    // Fills the entry from its RawLine; path is the folder of the current section of a recursive
    // listing, empty outside one. The base does nothing and returns False.
    virtual bool FillItem(TIdFTPListItem& item, std::string_view path) const;
    // The parser's identifier; the base's is empty.
    virtual std::string_view FormatName() const;
    // True when the listing is in the parser's format; the base returns False.
    virtual bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const;
    // One entry per line that is not empty text; FillItem's result is not looked at. True.
    virtual bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const;

protected:
    TIdFTPListBase() = default;
    TIdFTPListBase(const TIdFTPListBase&) = delete;
    TIdFTPListBase& operator=(const TIdFTPListBase&) = delete;

    // CreateItem, RawLine := line, FillItem(entry, path): the step every listing pass repeats.
    // The entry, or null when the line could not be read or named nothing (FillNewEntry).
    TIdFTPListItem* AddEntry(std::string_view line, TIdFTPListItems& items, std::string_view path) const
    {
        return AddEntryWith(line, items, [&](TIdFTPListItem& item) { return FillItem(item, path); });
    }
    // FillItem on the entry just made, the last of the collection. A line that cannot be read (a
    // conversion error, noted in the collection) or that leaves the entry without a name takes
    // the entry out again, and kept is False. The result is FillItem's (False when it raised).
    bool FillNewEntry(TIdFTPListItem& item, TIdFTPListItems& items, std::string_view path, bool& kept) const
    {
        return FillNewEntryWith(item, items, kept, [&] { return FillItem(item, path); });
    }

    // The same two steps with fill(entry) in place of FillItem: for a pass that reads what all its
    // lines share once (today's date) and fills each entry as its FillItem would.
    template<class Fill> TIdFTPListItem* AddEntryWith(std::string_view line, TIdFTPListItems& items, Fill&& fill) const
    {
        TIdFTPListItem* item = CreateItem(items);
        item->RawLine = items.KeepLine(line);
        bool kept;
        FillNewEntryWith(*item, items, kept, [&] { return fill(*item); });
        return kept ? item : nullptr;
    }
    template<class Fill>
    static bool FillNewEntryWith(TIdFTPListItem& item, TIdFTPListItems& items, bool& kept, Fill&& fill)
    {
        bool filled;
        try {
            filled = fill();
        } catch (const EConvertError&) {
            // One line that cannot be read costs that line only.
            DropUnreadEntry(items);
            kept = false;
            return false;
        }
        // A heading, a footer or a half-read line names nothing.
        kept = !item.FileName().empty();
        if (!kept)
            items.Delete(items.Count() - 1);
        return filled;
    }

private:
    // Within the handler of the line's conversion error: notes it and takes the last entry out.
    static void DropUnreadEntry(TIdFTPListItems& items);
};

// A parser class reference: the one object of the class.
using TIdFTPListParseClass = const TIdFTPListBase*;

// The one object of parser class T.
template<class T> const T& ParserClass()
{
    static const T instance;
    return instance;
}

// Formats with heading lines before the entries and summary lines after them.
class TIdFTPListBaseHeader : public TIdFTPListBase {
public:
    // The first line that is neither blank nor a dash line decides, by IsHeadingLine.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // Leading heading, blank and dash lines are skipped; then every line that is not blank, a dash
    // line or a summary line becomes an entry.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    virtual bool IsHeadingLine(std::string_view line) const;
    virtual bool IsSummaryLine(std::string_view line) const;
};

// Formats whose entries carry an owner column.
class TIdFTPLineOwnedList : public TIdFTPListBase {
public:
    TIdFTPListItem* CreateItem(TIdFTPListItems& items) const override;
};

// DOS-style formats.
class TIdFTPLPBaseDOS : public TIdFTPListBase {
public:
    // True when the last character is R, A, S or H (upper case); empty text gives False.
    virtual bool IsAttributeText(std::string_view text) const;
};

// The name list of NLST: one name per line.
class TIdFTPLPNList : public TIdFTPListParserOf<TIdFTPListBase, TIdFTPListItem, "NLIST"> {
public:
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // True exactly when details is False.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// The machine listing of MLSD: facts, a blank, the name. Chosen by its identifier, never detected.
class TIdFTPLPMList : public TIdFTPListParserOf<TIdFTPListBase, TIdMLSTFTPListItem, "MLST"> {
public:
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The base's pass over the lines, reading the time zone once for all of them.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Parser classes in registration order; duplicates allowed.
class TIdFTPRegParseList {
public:
    TIdFTPRegParseList() = default;
    TIdFTPRegParseList(const TIdFTPRegParseList&) = delete;
    TIdFTPRegParseList& operator=(const TIdFTPRegParseList&) = delete;

    void Add(TIdFTPListParseClass parserClass) { classes_.push_back(parserClass); }
    // Removes the first occurrence; nothing when the class is not listed.
    void Remove(TIdFTPListParseClass parserClass);
    std::size_t Count() const noexcept { return classes_.size(); }
    // Raises EListError "List index out of bounds (%d)".
    TIdFTPListParseClass Items(std::size_t index) const;

    // Clears the collection; the first class of that name loads the listing. True with an empty
    // collection when no class has the name.
    bool LoadWithFormat(const TStringList& lines, TIdFTPListItems& items, std::string_view formatName) const;
    // False with collection and formatName untouched when nothing recognises the listing;
    // otherwise formatName := the recogniser's name and LoadWithFormat.
    bool DetectAndLoad(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                       std::string_view systemDescription, bool details) const;
    // The recogniser's FormatName, empty text when none.
    std::string DetectFormat(const TStringList& lines, std::string_view systemDescription, bool details) const;
    // formatName and parserClass from the recogniser, which loads into the collection as it is;
    // when none, the collection is cleared and the result is False.
    bool DetectAndLoadWithClass(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                                TIdFTPListParseClass& parserClass, std::string_view systemDescription,
                                bool details) const;

    // The first class whose FormatName equals the name exactly, else null.
    TIdFTPListParseClass FindByFormatName(std::string_view name) const;
    // The first class that recognises the listing, else null; later classes are not asked.
    TIdFTPListParseClass FindRecognizer(const TStringList& lines, std::string_view systemDescription,
                                        bool details) const;

private:
    std::vector<TIdFTPListParseClass> classes_;
};

// The one global registry, filled on first use from the ordered table of IdAllFTPListParsers.
TIdFTPRegParseList& ListParserRegistry();
// Appends the class to the global registry.
void RegisterListParser(TIdFTPListParseClass parserClass);
// Removes the first occurrence from the global registry; nothing once the registry is gone.
void UnregisterListParser(TIdFTPListParseClass parserClass);

// Entry points on the global registry.
// The FTP client for MLSD listings, with "MLST".
bool LoadListingWithFormat(const TStringList& lines, TIdFTPListItems& items, std::string_view formatName);
// The engine, with empty systemDescription and details True, on a new, empty collection.
bool DetectAndLoadListing(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                          std::string_view systemDescription, bool details);
// The FTP client after LIST or NLST, with its SYST text and details True.
bool DetectAndLoadListingWithClass(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                                   TIdFTPListParseClass& parserClass, std::string_view systemDescription, bool details);

} // namespace vekftp
