/*
 * Turns connection events and raw traffic blocks into log entries and passes them to whichever
 * callbacks are assigned. The base class decides whether to log, adds the time and rewrites the
 * block; the derived class forwards the finished strings. Sent blocks are masked before their line
 * breaks are replaced, because the masking finds its lines by '\n'.
 */
#include "platform/net/IdLogEvent.h"

#include <cstdio>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

std::string TIdLogBase::DateTimeText()
{
    const TDateTime now = CurrentClock().LocalNow();
    int year, month, day, hour, minute, second, ms;
    SplitDate(now, year, month, day);
    SplitTime(now, hour, minute, second, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second, ms);
    return text;
}

std::string TIdLogBase::MaskSecrets(const std::string& data)
{
    std::string result;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        // The line keeps its '\n'; a last line without one runs to the end of the data.
        end = end == std::string::npos ? data.size() : end + 1;
        const std::string line = data.substr(start, end - start);
        std::size_t body = line.size();
        while (body > 0 && (line[body - 1] == '\r' || line[body - 1] == '\n'))
            --body;
        const std::string verb = line.substr(0, 4);
        // The verb must fill the line or be followed by a space, so "PASSIVE" stays as it is.
        const bool secret = (EqualsIgnoringCase(verb, "PASS") || EqualsIgnoringCase(verb, "ACCT")) &&
                            (body == 4 || (body > 4 && line[4] == ' '));
        // The original line break is put back: "pass abc\r\n" becomes "pass ****\r\n".
        result += secret ? verb + " ****" + line.substr(body) : line;
        start = end;
    }
    return result;
}

std::string TIdLogBase::Prepare(const std::string& data) const
{
    if (!ReplaceCRLF)
        return data;
    // The pair goes first; otherwise "\r\n" would come out as "<CR><LF>".
    return ReplaceAll(ReplaceAll(ReplaceAll(data, "\r\n", "<EOL>"), "\r", "<CR>"), "\n", "<LF>");
}

void TIdLogBase::Connect()
{
    if (Active)
        LogStatus("Connected.");
}

void TIdLogBase::Disconnect()
{
    if (Active)
        LogStatus("Disconnected.");
}

void TIdLogBase::Receive(const std::string& data)
{
    if (Active)
        LogReceivedData(LogTime ? DateTimeText() : std::string(), Prepare(data));
}

void TIdLogBase::Send(const std::string& data)
{
    if (Active)
        LogSentData(LogTime ? DateTimeText() : std::string(), Prepare(MaskSecrets(data)));
}

void TIdLogEvent::LogStatus(const std::string& text)
{
    if (OnStatus)
        OnStatus(this, text);
}

void TIdLogEvent::LogReceivedData(const std::string& text, const std::string& data)
{
    if (OnReceived)
        OnReceived(this, text, data);
}

void TIdLogEvent::LogSentData(const std::string& text, const std::string& data)
{
    if (OnSent)
        OnSent(this, text, data);
}

} // namespace vekftp
