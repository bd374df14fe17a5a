/*
 * Turns attribute letters into bits and bits back into fixed-width text for the DOS and Windows
 * attribute sets. Both sets share the one FileAttributes word, so copying, setting and printing
 * all work on that field. A clear attribute prints as a blank, so a letter's position never
 * shifts.
 */
#include "listing/IdFTPListTypes.h"

#include "platform/rtl/TextRoutines.h"

namespace vekftp {

void TIdDOSAttributes::CopyFrom(const TIdDOSAttributes* source)
{
    if (!source)
        throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
    FileAttributes = source->FileAttributes;
}

// Letters act in order, so a later one wins: "RW" sets Read_Only, then clears it.
bool TIdDOSAttributes::AddLetters(std::string_view text)
{
    for (char c : text) {
        switch (UpCaseAscii(c)) {
        case 'R': SetRead_Only(true); break;
        case 'A': SetArchive(true); break;
        case 'S': SetSystem(true); break;
        case 'H': SetHidden(true); break;
        case 'W': SetRead_Only(false); break;
        case '-':
        case 'D': break;
        default: return false;
        }
    }
    return true;
}

std::string TIdDOSAttributes::GetAsString() const
{
    std::string s = Archive() ? "A  " : "   ";
    s += System() ? 'S' : ' ';
    s += Hidden() ? 'H' : ' ';
    s += Read_Only() ? 'R' : ' ';
    return s;
}

std::string TIdWin32ea::GetAsString() const
{
    struct Position {
        char letter;
        std::uint32_t mask;
    };
    // Table order is output order: 0x21 gives "R  A" and nine blanks.
    static constexpr Position positions[] = {
        {'R', 0x01},  {'H', 0x02},  {'S', 0x04},  {'A', 0x20},  {'D', 0x10},   {'E', 0x4000}, {'N', 0x80},
        {'T', 0x100}, {'J', 0x400}, {'P', 0x200}, {'C', 0x800}, {'O', 0x1000}, {'I', 0x2000},
    };
    std::string s;
    s.reserve(std::size(positions));
    for (const Position& p : positions)
        s += Bit(p.mask) ? p.letter : ' ';
    return s;
}

} // namespace vekftp
