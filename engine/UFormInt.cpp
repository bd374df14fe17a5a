/*
 * Forwards engine calls to the host's callback interface while holding a counted reference to it.
 * A copy adds its own reference, a move hands the existing one over, and the destructor gives it
 * back. Text arguments are converted into TBStr locals that outlive the host call, and text
 * results are taken over through TBStr::Adopt. An exception raised by the host in a forwarded call
 * passes on to the caller.
 */
#include "engine/UFormInt.h"

#include <utility>

#include "platform/text/WideText.h"

namespace vekftp {

TFormInt::TFormInt(IFtpFormInt* formInt) : formInt_(formInt)
{
    if (formInt_ != nullptr)
        formInt_->AddRef();
}

TFormInt::TFormInt(const TFormInt& other) : TFormInt(other.formInt_)
{
}

// The source is left null, so its destructor releases nothing and the count stays unchanged.
TFormInt::TFormInt(TFormInt&& other) noexcept : formInt_(std::exchange(other.formInt_, nullptr))
{
}

// The parameter already owns its reference; after the swap it carries the old one, which its
// destructor releases. Self-assignment works because the copy's AddRef comes before that Release.
TFormInt& TFormInt::operator=(TFormInt other) noexcept
{
    std::swap(formInt_, other.formInt_);
    return *this;
}

TFormInt::~TFormInt()
{
    if (formInt_ == nullptr)
        return;
    // Destructors are noexcept by default, so an exception leaving this one would terminate the
    // process.
    try {
        formInt_->Release();
    } catch (...) {
        // A host that raises while releasing keeps its object; nothing else to do.
    }
}

void TFormInt::CountItem(bool IsFile) const
{
    if (formInt_ != nullptr)
        formInt_->CountItem(IsFile);
}

void TFormInt::ShowCounters(const std::string& Fmt) const
{
    if (formInt_ == nullptr)
        return;
    TBStr fmt(Fmt);
    formInt_->ShowCounters(fmt.Get(), 0);
}

void TFormInt::ShowStatus(const std::string& Fmt, const std::string& Arg) const
{
    if (formInt_ == nullptr)
        return;
    TBStr fmt(Fmt);
    TBStr arg(Arg);
    formInt_->ShowStatus(fmt.Get(), arg.Get());
}

void TFormInt::NotifyTreeDelete(const std::string& Dir, const std::string& Name) const
{
    if (formInt_ == nullptr)
        return;
    TBStr dir(Dir);
    TBStr name(Name);
    formInt_->NotifyTreeDelete(dir.Get(), name.Get());
}

// Cache is a reference to the caller's pointer, which the host can replace. With no host it keeps
// its value, so initialise it before the call.
void TFormInt::FillCache(const std::string& Dir, TCatchItems*& Cache) const
{
    if (formInt_ == nullptr)
        return;
    TBStr dir(Dir);
    formInt_->FillCache(dir.Get(), Cache);
}

void TFormInt::AddFoundItem(const std::string& Dir, const std::string& Mask, const std::string& Name,
                            const std::string& Modified, const std::string& Attrib, std::int64_t Size,
                            bool IsFolder) const
{
    if (formInt_ == nullptr)
        return;
    TBStr dir(Dir);
    TBStr mask(Mask);
    TBStr name(Name);
    TBStr modified(Modified);
    TBStr attrib(Attrib);
    formInt_->AddFoundItem(dir.Get(), mask.Get(), name.Get(), modified.Get(), attrib.Get(), Size, IsFolder, 1);
}

void TFormInt::NotifyRemoteChange(const std::string& Dir, const std::string& Name) const
{
    if (formInt_ == nullptr)
        return;
    TBStr dir(Dir);
    TBStr name(Name);
    formInt_->NotifyRemoteChange(dir.Get(), name.Get());
}

bool TFormInt::IsDirCached(const std::string& Dir) const
{
    if (formInt_ == nullptr)
        return false;
    TBStr dir(Dir);
    return formInt_->IsDirCached(dir.Get(), 0);
}

std::string TFormInt::GetRootPath() const
{
    if (formInt_ == nullptr)
        return {};
    // The adopting temporary lives until the end of the statement, so the result is built before
    // the wide text is freed.
    return TBStr::Adopt(formInt_->GetRootPath()).Text();
}

std::string TFormInt::GetCurrentRemoteDir() const
{
    if (formInt_ == nullptr)
        return {};
    return TBStr::Adopt(formInt_->GetCurrentRemoteDir()).Text();
}

TCollection* TFormInt::GetTransferItems() const
{
    // The host's pointer is passed on as it is, and null may also be the host's own answer.
    return formInt_ != nullptr ? formInt_->GetTransferItems() : nullptr;
}

void TFormInt::ShowTransferFile(const std::string& Path, const std::string& Name) const
{
    if (formInt_ == nullptr)
        return;
    TBStr path(Path);
    TBStr name(Name);
    formInt_->ShowTransferFile(path.Get(), name.Get());
}

std::int32_t TFormInt::GetFileTransferType(const std::string& FileName) const
{
    // A host may answer 0 too; a caller that must tell the cases apart checks Assigned first.
    if (formInt_ == nullptr)
        return 0;
    TBStr name(FileName);
    return formInt_->GetFileTransferType(name.Get());
}

void TFormInt::SetTransferring(bool Value) const
{
    if (formInt_ != nullptr)
        formInt_->SetTransferring(Value);
}

} // namespace vekftp
