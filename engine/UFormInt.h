// The engine's side of the host callback interface: one counted reference to the host's
// IFtpFormInt, taken by a starter for its operation, with calls in single-byte text. The wide
// texts the calls pass are the engine's and are freed when the call returns; wide results are
// taken over and freed. With no host interface every call does nothing and answers the neutral
// value (no folder cached, empty texts, no queue, image type), as an unset handler is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "vekftp/IFtpFormInt.h"

namespace vekftp {

class TFormInt {
public:
    TFormInt() = default;
    explicit TFormInt(IFtpFormInt* formInt);
    TFormInt(const TFormInt& other);
    TFormInt(TFormInt&& other) noexcept;
    TFormInt& operator=(TFormInt other) noexcept;
    ~TFormInt();

    bool Assigned() const { return formInt_ != nullptr; }

    void CountItem(bool IsFile) const;
    void ShowCounters(const std::string& Fmt) const;
    void ShowStatus(const std::string& Fmt, const std::string& Arg) const;
    void NotifyTreeDelete(const std::string& Dir, const std::string& Name) const;
    void FillCache(const std::string& Dir, TCatchItems*& Cache) const;
    void AddFoundItem(const std::string& Dir, const std::string& Mask, const std::string& Name,
                      const std::string& Modified, const std::string& Attrib, std::int64_t Size, bool IsFolder) const;
    void NotifyRemoteChange(const std::string& Dir, const std::string& Name) const;
    bool IsDirCached(const std::string& Dir) const;
    std::string GetRootPath() const;
    std::string GetCurrentRemoteDir() const;
    TCollection* GetTransferItems() const;
    void ShowTransferFile(const std::string& Path, const std::string& Name) const;
    std::int32_t GetFileTransferType(const std::string& FileName) const;
    void SetTransferring(bool Value) const;

private:
    IFtpFormInt* formInt_ = nullptr;
};

} // namespace vekftp
