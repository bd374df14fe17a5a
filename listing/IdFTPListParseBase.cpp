#include "listing/IdFTPListParseBase.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <typeinfo>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdAllFTPListParsers.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// ---- TIdFTPListBase ----

TIdFTPListItem* TIdFTPListBase::CreateItem(TIdFTPListItems& items) const
{
    return items.Add();
}

bool TIdFTPListBase::FillItem(TIdFTPListItem&, std::string_view) const
{
    return false;
}

std::string_view TIdFTPListBase::FormatName() const
{
    return {};
}

bool TIdFTPListBase::RecognizesListing(const TStringList&, std::string_view, bool) const
{
    return false;
}

void TIdFTPListBase::DropUnreadEntry(TIdFTPListItems& items)
{
    items.NoteUnreadLine(std::current_exception());
    items.Delete(items.Count() - 1);
}

bool TIdFTPListBase::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    items.Reserve(items.Count() + lines.Count());
    for (const auto& line : lines)
        if (!ContainsOnlyBlanks(line.Text))
            AddEntry(line.Text, items, {});
    return true;
}

// ---- TIdFTPListBaseHeader ----

bool TIdFTPListBaseHeader::IsHeadingLine(std::string_view) const
{
    return false;
}

bool TIdFTPListBaseHeader::IsSummaryLine(std::string_view) const
{
    return false;
}

bool TIdFTPListBaseHeader::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    for (const auto& line : lines)
        if (!ContainsOnlyBlanks(line.Text) && !IsDashLine(line.Text))
            return IsHeadingLine(line.Text);
    return false;
}

bool TIdFTPListBaseHeader::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    std::size_t i = 0;
    const std::size_t n = lines.Count();
    while (i < n && (IsHeadingLine(lines[i]) || ContainsOnlyBlanks(lines[i]) || IsDashLine(lines[i])))
        ++i;
    for (; i < n; ++i) {
        const std::string& line = lines[i];
        if (!ContainsOnlyBlanks(line) && !IsDashLine(line) && !IsSummaryLine(line))
            AddEntry(line, items, {});
    }
    return true;
}

// ---- TIdFTPLineOwnedList, TIdFTPLPBaseDOS ----

TIdFTPListItem* TIdFTPLineOwnedList::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdOwnerFTPListItem>();
}

bool TIdFTPLPBaseDOS::IsAttributeText(std::string_view text) const
{
    return !text.empty() && std::string_view("RASH").find(text.back()) != std::string_view::npos;
}

// ---- TIdFTPLPNList ----

bool TIdFTPLPNList::FillItem(TIdFTPListItem& item, std::string_view) const
{
    item.SetFileName(item.RawLine.view());
    // A name list gives neither size nor date.
    item.HasSize = false;
    item.HasLastModified = false;
    return true;
}

bool TIdFTPLPNList::RecognizesListing(const TStringList&, std::string_view, bool details) const
{
    return !details;
}

// ---- TIdFTPLPMList ----

namespace {

// The facts of one MLSD line that an entry takes, read in one pass over the line: for each name
// (ignoring case) the value of its first fact; a piece without "=" is no fact.
class MlsdFacts {
public:
    enum Name { Type, Modify, Create, LastAccess, Size, Sizd, Perm, UnixMode, Unique, Win32Ea, Count };

    explicit MlsdFacts(std::string_view facts)
    {
        static constexpr std::string_view names[Count] = {"type",   "modify",  "create", "windows.lastaccesstime",
                                                          "size",   "sizd",    "perm",   "UNIX.mode",
                                                          "unique", "win32.ea"};
        while (!facts.empty()) {
            const std::size_t end = facts.find(';');
            const std::string_view piece = facts.substr(0, end);
            facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string_view key = piece.substr(0, eq);
            if (key.empty())
                continue;
            // The first letter turns away nearly every name before a whole compare.
            const char first = UpCaseAscii(key[0]);
            for (int n = 0; n < Count; ++n) {
                if (!found_[n] && key.size() == names[n].size() && first == UpCaseAscii(names[n][0]) &&
                    EqualsIgnoringCase(key, names[n])) {
                    found_[n] = true;
                    values_[n] = piece.substr(eq + 1);
                    break;
                }
            }
        }
    }

    std::optional<std::string_view> Find(Name name) const
    {
        return found_[name] ? std::optional<std::string_view>(values_[name]) : std::nullopt;
    }
    std::string_view Value(Name name) const { return values_[name]; }

private:
    bool found_[Count] = {};
    std::string_view values_[Count];
};

// MlsTimeToLocal and MlsTimeToUtc of one value, reading it once; the zone offset is asked for
// once per line, or once per pass where the pass keeps one of these for all its lines.
class MlsTimes {
public:
    // False, with both left as they were, when the value is no possible time.
    bool Read(std::string_view value, TDateTime& local, TDateTime& utc)
    {
        TDateTime read;
        if (!TryMlsTimeToUtc(value, read))
            return false;
        utc = read;
        if (!offsetRead_) {
            offset_ = LocalUtcOffset();
            offsetRead_ = true;
        }
        local = utc + offset_;
        return true;
    }

private:
    bool offsetRead_ = false;
    TDateTime offset_ = 0;
};

bool IsFolderType(std::string_view type)
{
    return EqualsIgnoringCase(type, "dir") || EqualsIgnoringCase(type, "cdir") || EqualsIgnoringCase(type, "pdir");
}

// A link in the type fact as servers write it: "OS.unix=slink" or "OS.unix=symlink", either one
// followed by ":" and the target. The target is empty when the fact names none.
bool IsLinkType(std::string_view type, std::string_view& target)
{
    constexpr std::string_view prefix = "OS.unix=";
    if (type.size() < prefix.size() || !EqualsIgnoringCase(type.substr(0, prefix.size()), prefix))
        return false;
    const std::string_view rest = type.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    const std::string_view kind = rest.substr(0, colon);
    if (!EqualsIgnoringCase(kind, "slink") && !EqualsIgnoringCase(kind, "symlink"))
        return false;
    target = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return true;
}

// FillItem of the machine listing, with the times read against the offset kept in times.
bool FillMachineEntry(TIdFTPListItem& item, MlsTimes& times)
{
    // Facts, a blank, the name; without a blank all of it is facts and the name is empty.
    const std::string_view line = item.RawLine.view();
    const std::size_t blank = line.find(' ');
    const MlsdFacts facts(line.substr(0, blank));
    item.SetFileName(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
    item.LocalName = item.FileName();

    auto* mlst = typeid(item) == typeid(TIdMLSTFTPListItem) ? static_cast<TIdMLSTFTPListItem*>(&item)
                                                            : dynamic_cast<TIdMLSTFTPListItem*>(&item);

    // Fact values are not case-sensitive ("Dir" is a folder); the type is kept as written.
    const std::string_view type = facts.Value(MlsdFacts::Type);
    std::string_view linkTarget;
    item.ItemKind = IsFolderType(type) ? ikDirectory : IsLinkType(type, linkTarget) ? ikSymLink : ikFile;
    if (mlst) {
        mlst->TypeFact = type;
        mlst->LinkTarget = linkTarget;
    }

    // A time that is no time leaves the entry undated; the name stands on its own.
    const std::string_view modify = facts.Value(MlsdFacts::Modify);
    item.HasLastModified = !modify.empty() && times.Read(modify, item.LastModified, item.LastModifiedUtc);

    if (mlst) {
        const std::string_view create = facts.Value(MlsdFacts::Create);
        if (!create.empty())
            times.Read(create, mlst->Created, mlst->CreatedUtc);
        const std::string_view access = facts.Value(MlsdFacts::LastAccess);
        if (!access.empty())
            times.Read(access, mlst->LastAccessed, mlst->LastAccessedUtc);
    }

    const std::string_view size = facts.Value(MlsdFacts::Size);
    if (!size.empty()) {
        item.Size = ColumnToInt64Def(size, 0);
        item.HasSize = true;
    } else {
        item.HasSize = false;
        const std::string_view sizd = facts.Value(MlsdFacts::Sizd);
        if (!sizd.empty()) {
            item.Size = ColumnToInt64Def(sizd, 0);
            item.HasSize = true;
        }
    }

    if (const auto perm = facts.Find(MlsdFacts::Perm)) {
        item.PermissionText = *perm;
        if (mlst)
            mlst->PermFact = item.PermissionText;
    } else if (const auto mode = facts.Find(MlsdFacts::UnixMode)) {
        if (ParsesAsInteger(*mode)) {
            std::string text(1, item.ItemKind == ikDirectory ? 'd' : '-');
            text += ModeNumberToPermissionText(static_cast<std::uint32_t>(TextToIntDef(*mode, 0)));
            item.PermissionText = text;
        } else {
            item.PermissionText = *mode;
        }
    }

    if (mlst) {
        mlst->UniqueFact = facts.Value(MlsdFacts::Unique);
        if (const auto ea = facts.Find(MlsdFacts::Win32Ea)) {
            std::string rest(*ea);
            CutToken(rest, "x");
            // Read as 64 bits and kept to the 32 attribute bits, so that a value with the top bit
            // set is not lost to the 32-bit signed range.
            mlst->AttributeSet.FileAttributes = static_cast<std::uint32_t>(TextToInt64Def("$" + rest, 0));
            mlst->HasAttributeSet = true;
        }
    }
    return true;
}

} // namespace

bool TIdFTPLPMList::FillItem(TIdFTPListItem& item, std::string_view) const
{
    MlsTimes times;
    return FillMachineEntry(item, times);
}

bool TIdFTPLPMList::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    // A class of another's making may read its lines otherwise: it gets the base's pass.
    if (typeid(*this) != typeid(TIdFTPLPMList))
        return TIdFTPListBase::LoadListing(lines, items);
    // The base's pass, with the zone offset asked for once.
    MlsTimes times;
    items.Reserve(items.Count() + lines.Count());
    for (const auto& line : lines)
        if (!ContainsOnlyBlanks(line.Text))
            AddEntryWith(line.Text, items, [&](TIdFTPListItem& item) { return FillMachineEntry(item, times); });
    return true;
}

bool TIdFTPLPMList::RecognizesListing(const TStringList&, std::string_view, bool) const
{
    return false;
}

// ---- TIdFTPRegParseList ----

namespace {

// The parser's pass over the lines. The listing fails as a whole only when a line could not be
// read and no line gave an entry; then with that line's error.
bool LoadAll(TIdFTPListParseClass parserClass, const TStringList& lines, TIdFTPListItems& items)
{
    const std::size_t before = items.Count();
    items.ForgetUnreadLines();
    const bool result = parserClass->LoadListing(lines, items);
    if (items.Count() == before && items.UnreadLineError())
        std::rethrow_exception(items.UnreadLineError());
    return result;
}

} // namespace

void TIdFTPRegParseList::Remove(TIdFTPListParseClass parserClass)
{
    auto it = std::find(classes_.begin(), classes_.end(), parserClass);
    if (it != classes_.end())
        classes_.erase(it);
}

TIdFTPListParseClass TIdFTPRegParseList::Items(std::size_t index) const
{
    if (index >= classes_.size())
        throw EListError("List index out of bounds (" + std::to_string(static_cast<long long>(index)) + ")");
    return classes_[index];
}

TIdFTPListParseClass TIdFTPRegParseList::FindByFormatName(std::string_view name) const
{
    for (TIdFTPListParseClass c : classes_)
        if (c->FormatName() == name)
            return c;
    return nullptr;
}

TIdFTPListParseClass TIdFTPRegParseList::FindRecognizer(const TStringList& lines, std::string_view systemDescription,
                                                        bool details) const
{
    for (TIdFTPListParseClass c : classes_)
        if (c->RecognizesListing(lines, systemDescription, details))
            return c;
    return nullptr;
}

bool TIdFTPRegParseList::LoadWithFormat(const TStringList& lines, TIdFTPListItems& items,
                                        std::string_view formatName) const
{
    items.Clear();
    TIdFTPListParseClass c = FindByFormatName(formatName);
    return c ? LoadAll(c, lines, items) : true;
}

bool TIdFTPRegParseList::DetectAndLoad(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                                       std::string_view systemDescription, bool details) const
{
    TIdFTPListParseClass c = FindRecognizer(lines, systemDescription, details);
    if (!c)
        return false;
    formatName = std::string(c->FormatName());
    return LoadWithFormat(lines, items, formatName);
}

std::string TIdFTPRegParseList::DetectFormat(const TStringList& lines, std::string_view systemDescription,
                                             bool details) const
{
    TIdFTPListParseClass c = FindRecognizer(lines, systemDescription, details);
    return c ? std::string(c->FormatName()) : std::string();
}

bool TIdFTPRegParseList::DetectAndLoadWithClass(const TStringList& lines, TIdFTPListItems& items,
                                                std::string& formatName, TIdFTPListParseClass& parserClass,
                                                std::string_view systemDescription, bool details) const
{
    formatName.clear();
    parserClass = FindRecognizer(lines, systemDescription, details);
    if (!parserClass) {
        items.Clear();
        return false;
    }
    formatName = std::string(parserClass->FormatName());
    return LoadAll(parserClass, lines, items);
}

// ---- the global registry ----

namespace {

// Trivially destructible, so it can still be read while statics are torn down.
bool registryGone = false;

struct RegistryHolder {
    RegistryHolder()
    {
        for (TIdFTPListParseClass c : ListParserTable())
            list.Add(c);
    }
    ~RegistryHolder() { registryGone = true; }
    TIdFTPRegParseList list;
};

RegistryHolder& Holder()
{
    static RegistryHolder holder;
    return holder;
}

} // namespace

TIdFTPRegParseList& ListParserRegistry()
{
    return Holder().list;
}

void RegisterListParser(TIdFTPListParseClass parserClass)
{
    ListParserRegistry().Add(parserClass);
}

void UnregisterListParser(TIdFTPListParseClass parserClass)
{
    if (!registryGone)
        ListParserRegistry().Remove(parserClass);
}

bool LoadListingWithFormat(const TStringList& lines, TIdFTPListItems& items, std::string_view formatName)
{
    return ListParserRegistry().LoadWithFormat(lines, items, formatName);
}

bool DetectAndLoadListing(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                          std::string_view systemDescription, bool details)
{
    return ListParserRegistry().DetectAndLoad(lines, items, formatName, systemDescription, details);
}

bool DetectAndLoadListingWithClass(const TStringList& lines, TIdFTPListItems& items, std::string& formatName,
                                   TIdFTPListParseClass& parserClass, std::string_view systemDescription, bool details)
{
    return ListParserRegistry().DetectAndLoadWithClass(lines, items, formatName, parserClass, systemDescription,
                                                       details);
}

} // namespace vekftp
