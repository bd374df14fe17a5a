// Base of the network components: status and work (progress) events, and the shared enums.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vekftp {

enum TIdIPVersion : std::uint8_t { Id_IPv4, Id_IPv6 };

enum TIdStatus : std::uint8_t {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted,
};

// The values 0 and 1 index workCount_ in TIdComponent, so another mode would need a larger array
// there.
enum TWorkMode : std::uint8_t { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent = std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
// AWorkCount is the running total since the matching begin.
using TIdWorkEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
// AWorkCountMax is 0 when the total is not known.
using TIdWorkBeginEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TIdWorkEndEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode)>;

class TIdComponent {
public:
    TIdComponent() = default;
    TIdComponent(const TIdComponent&) = delete;
    TIdComponent& operator=(const TIdComponent&) = delete;
    virtual ~TIdComponent() = default;

    TIdStatusEvent OnStatus;
    TIdWorkEvent OnWork;
    TIdWorkBeginEvent OnWorkBegin;
    TIdWorkEndEvent OnWorkEnd;

    void ReportStatus(TIdStatus status, const std::string& text)
    {
        if (OnStatus)
            OnStatus(this, status, text);
    }
    // Zeroes this mode's total alone, so a running count in the other mode is kept. The reset
    // comes before the event and happens with no handler set.
    void BeginWork(TWorkMode mode, std::int64_t countMax)
    {
        workCount_[mode] = 0;
        if (OnWorkBegin)
            OnWorkBegin(this, mode, countMax);
    }
    // Takes the bytes moved since the last call and hands on the sum: after BeginWork, steps of
    // 32768 and 100 are reported as 32768 and 32868.
    void DoWork(TWorkMode mode, std::int64_t count)
    {
        workCount_[mode] += count;
        if (OnWork)
            OnWork(this, mode, workCount_[mode]);
    }
    // Leaves the total as it is; the next BeginWork for the mode clears it.
    void EndWork(TWorkMode mode)
    {
        if (OnWorkEnd)
            OnWorkEnd(this, mode);
    }

private:
    // Indexed by TWorkMode: [0] for wmRead, [1] for wmWrite.
    std::int64_t workCount_[2] = {0, 0};
};

} // namespace vekftp
