#include "listing/IdFTPListLines.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vekftp {

namespace {

constexpr std::size_t NoStop = std::string_view::npos;

// The first CR, LF or NUL at or after from, many bytes at a time: a listing is mostly long lines,
// and this scan is the one pass over every byte of it.
std::size_t FindLineStop(std::string_view text, std::size_t from)
{
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), nul = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                                           _mm_cmpeq_epi8(bytes, nul));
        if (const int marks = _mm_movemask_epi8(stops))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks)));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        // A high bit in each byte that is zero; bytes above the first one may be marked wrongly,
        // which does not matter as only the first one is taken.
        const auto zeroBytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            const std::uint64_t marks = zeroBytes(w) | zeroBytes(w ^ (ones * '\n')) | zeroBytes(w ^ (ones * '\r'));
            if (marks)
                return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        }
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r' || p[i] == '\0')
            return i;
    return NoStop;
}

} // namespace

void TListingLineSplitter::AddLine(std::string_view tail)
{
    if (partial_.empty()) {
        lines_.Add(std::string(tail));
        return;
    }
    partial_.append(tail);
    lines_.Add(std::move(partial_));
    partial_.clear();
}

void TListingLineSplitter::Append(std::string_view piece)
{
    if (ended_)
        return;
    std::size_t pos = 0;
    if (afterCR_) {
        afterCR_ = false;
        if (!piece.empty() && piece[0] == '\n')
            pos = 1;
    }
    while (pos < piece.size()) {
        const std::size_t stop = FindLineStop(piece, pos);
        if (stop == NoStop) {
            partial_.append(piece.substr(pos));
            return;
        }
        if (piece[stop] == '\0') {
            partial_.append(piece.substr(pos, stop - pos));
            ended_ = true;
            return;
        }
        AddLine(piece.substr(pos, stop - pos));
        pos = stop + 1;
        if (piece[stop] == '\r') {
            if (pos == piece.size())
                afterCR_ = true;
            else if (piece[pos] == '\n')
                ++pos;
        }
    }
}

void TListingLineSplitter::Finish()
{
    if (!partial_.empty())
        AddLine({});
    afterCR_ = false;
    ended_ = true;
}

void SplitListingText(std::string_view text, TStringList& lines)
{
    lines.Clear();
    TListingLineSplitter splitter(lines);
    splitter.Append(text);
    splitter.Finish();
}

} // namespace vekftp
