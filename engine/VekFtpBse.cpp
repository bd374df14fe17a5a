// The engine object: construction and wiring, release, the accessors with their value maps, the
// handler setters and the quick methods that run on the caller's thread.
#include "engine/VekFtpBse.h"

#include <array>
#include <utility>

#include "platform/text/WideText.h"

namespace vekftp {

namespace {

// Interface values of the FTP proxy type; fpcmSite and fpcmNovellBorder have none.
constexpr std::array<std::pair<std::int32_t, TIdFtpProxyType>, 8> ProxyTypeMap{{
    {ProxyTypeNone, fpcmNone},
    {ProxyTypeUserSite, fpcmUserSite},
    {ProxyTypeOpen, fpcmOpen},
    {ProxyTypeUserPass, fpcmUserPass},
    {ProxyTypeTransparent, fpcmTransparent},
    {ProxyTypeUserHostFireWallID, fpcmUserHostFireWallID},
    {ProxyTypeHttpProxyWithFtp, fpcmHttpProxyWithFtp},
    {ProxyTypeCustomProxy, fpcmCustomProxy},
}};

constexpr std::array<std::pair<std::int32_t, TSocksVersion>, 4> SocksVersionMap{{
    {SocksVersionNone, svNoSocks},
    {SocksVersion4, svSocks4},
    {SocksVersion4A, svSocks4A},
    {SocksVersion5, svSocks5},
}};

constexpr std::array<std::pair<std::int32_t, TSocksAuthentication>, 2> SocksAuthenticationMap{{
    {SocksAuthNone, saNoAuthentication},
    {SocksAuthUsernamePassword, saUsernamePassword},
}};

// The interface value of a stored value; -1 when the map has none.
template<typename Map, typename Value> std::int32_t InterfaceValue(const Map& map, Value value)
{
    for (const auto& [number, stored] : map)
        if (stored == value)
            return number;
    return -1;
}

// The stored value of an interface number; false when the map has none.
template<typename Map, typename Value> bool StoredValue(const Map& map, std::int32_t number, Value& value)
{
    for (const auto& [n, stored] : map)
        if (n == number) {
            value = stored;
            return true;
        }
    return false;
}

// Frees one owned object; a failure while freeing must not keep the others alive.
template<typename T> void FreeQuietly(std::unique_ptr<T>& object) noexcept
{
    try {
        object.reset();
    } catch (...) {
        // Freeing runs during release and teardown, where nothing may raise.
    }
}

} // namespace

// --- the upload stream ---

TUploadStream::TUploadStream(const std::string& fileName) : file_(fileName, fmOpenRead | fmShareDenyWrite)
{
}

std::int64_t TUploadStream::Read(void* buffer, std::int64_t count)
{
    std::lock_guard guard(lock_);
    return file_.Read(buffer, count);
}

std::int64_t TUploadStream::Write(const void* buffer, std::int64_t count)
{
    std::lock_guard guard(lock_);
    return file_.Write(buffer, count);
}

std::int64_t TUploadStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::lock_guard guard(lock_);
    return file_.Seek(offset, origin);
}

void TUploadStream::SetSize(std::int64_t newSize)
{
    std::lock_guard guard(lock_);
    file_.SetSize(newSize);
}

std::int64_t TUploadStream::Size()
{
    std::lock_guard guard(lock_);
    return file_.Size();
}

// --- creation and release ---

IUnknown* CreateVekFTPBaseObject()
{
    auto* object = new TVekFTPBase;
    try {
        object->Initialize();
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

TVekFTPBase::TVekFTPBase() = default;

void TVekFTPBase::Initialize()
{
    FFTPClient = std::make_unique<TIdFTP>();
    FFTPClient->OnWork = [this](TIdComponent* s, TWorkMode m, std::int64_t n) { ClientWork(s, m, n); };
    FFTPClient->OnWorkBegin = [this](TIdComponent* s, TWorkMode m, std::int64_t n) { ClientWorkBegin(s, m, n); };
    FFTPClient->OnWorkEnd = [this](TIdComponent* s, TWorkMode m) { ClientWorkEnd(s, m); };

    FIOHandlerStack = std::make_unique<TIdIOHandlerStack>();
    FIOHandlerStack->SendBufferSize = 1024;
    FIOHandlerStack->RecvBufferSize = 1024;

    FLogEvent = std::make_unique<TIdLogEvent>();
    FLogEvent->ReplaceCRLF = false;
    FLogEvent->Active = true;

    FSocksInfo = std::make_unique<TIdSocksInfo>();

    FFTPClient->SetIOHandler(FIOHandlerStack.get());
    FIOHandlerStack->Intercept = FLogEvent.get();
    FIOHandlerStack->TransparentProxy = FSocksInfo.get();
    FIOHandlerStack->CancelSource = &FCancelTransfer;

    FBusy.store(false, std::memory_order_release);
    FCache = std::make_unique<TCatchItems>(nullptr);
    FReport = std::make_unique<TStringList>();
    FFormatSettings = TFormatSettings::FromLocale("");
}

TVekFTPBase::~TVekFTPBase()
{
    if (FLogEvent)
        FLogEvent->Active = false;
    // The I/O handler forgets the hook and the SOCKS settings before they go, so a socket the
    // client closes while it is freed reaches no freed object.
    if (FIOHandlerStack) {
        FIOHandlerStack->Intercept = nullptr;
        FIOHandlerStack->TransparentProxy = nullptr;
        FIOHandlerStack->CancelSource = nullptr;
    }
    FreeQuietly(FLogEvent);
    FreeQuietly(FSocksInfo);
    FreeQuietly(FFTPClient);
    FreeQuietly(FIOHandlerStack);
    FreeQuietly(FCache);
    FreeQuietly(FReport);
    FreeQuietly(FUploadStream);
    if (FFormInt != nullptr) {
        try {
            FFormInt->Release();
        } catch (...) {
            // The host's own release failing must not stop the engine's teardown.
        }
        FFormInt = nullptr;
    }
}

HRESULT TVekFTPBase::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IVekFTPBase) {
        *ppvObject = static_cast<IVekFTPBase*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t TVekFTPBase::AddRef()
{
    return FRefCount.AddRef();
}

std::uint32_t TVekFTPBase::Release()
{
    const std::uint32_t left = FRefCount.Release();
    if (left == 0)
        delete this;
    return left;
}

// --- progress forwarding ---

void TVekFTPBase::ClientWorkBegin(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)
{
    FOnWorkBegin(ASender, static_cast<std::int32_t>(AWorkMode), AWorkCountMax);
}

void TVekFTPBase::ClientWork(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)
{
    FOnWork(ASender, static_cast<std::int32_t>(AWorkMode), AWorkCount);
}

void TVekFTPBase::ClientWorkEnd(TIdComponent* ASender, TWorkMode AWorkMode)
{
    FOnWorkEnd(ASender, static_cast<std::int32_t>(AWorkMode));
}

std::int64_t TVekFTPBase::LocalFileSize(const std::string& fileName)
{
    return RegularFileSize(fileName);
}

// --- connection values ---

BSTR TVekFTPBase::GetHost()
{
    return StringToWide(FFTPClient->Host());
}
void TVekFTPBase::SetHost(BSTR Value)
{
    FFTPClient->SetHost(WideToString(Value));
}
std::int32_t TVekFTPBase::GetPort()
{
    return FFTPClient->Port();
}
void TVekFTPBase::SetPort(std::int32_t Value)
{
    FFTPClient->SetPort(Value);
}
BSTR TVekFTPBase::GetUsername()
{
    return StringToWide(FFTPClient->Username());
}
void TVekFTPBase::SetUsername(BSTR Value)
{
    FFTPClient->SetUsername(WideToString(Value));
}
BSTR TVekFTPBase::GetPassword()
{
    return StringToWide(FFTPClient->Password());
}
void TVekFTPBase::SetPassword(BSTR Value)
{
    FFTPClient->SetPassword(WideToString(Value));
}
std::int32_t TVekFTPBase::GetTimeout()
{
    return FFTPClient->ConnectTimeout();
}

void TVekFTPBase::SetTimeout(std::int32_t Value)
{
    FFTPClient->SetConnectTimeout(Value);
    FIOHandlerStack->ReadTimeout = Value;
    // Every connect puts the client's own read time-out into the I/O handler, and each data
    // connection takes the transfer time-out: a time-out given here bounds both, so that it
    // holds for replies and data on every later connection too. 0 leaves the client's bounds.
    if (Value > 0) {
        FFTPClient->SetReadTimeout(Value);
        FFTPClient->SetTransferTimeout(Value);
    }
}

bool TVekFTPBase::GetPassive()
{
    return FFTPClient->Passive();
}
void TVekFTPBase::SetPassive(bool Value)
{
    FFTPClient->SetPassive(Value);
}
std::int32_t TVekFTPBase::GetSendBufferSize()
{
    return FIOHandlerStack->SendBufferSize;
}
void TVekFTPBase::SetSendBufferSize(std::int32_t Value)
{
    FIOHandlerStack->SendBufferSize = Value;
}
std::int32_t TVekFTPBase::GetRecvBufferSize()
{
    return FIOHandlerStack->RecvBufferSize;
}
void TVekFTPBase::SetRecvBufferSize(std::int32_t Value)
{
    FIOHandlerStack->RecvBufferSize = Value;
}

std::int32_t TVekFTPBase::GetProxyType()
{
    return InterfaceValue(ProxyTypeMap, FFTPClient->ProxySettings().ProxyType);
}

void TVekFTPBase::SetProxyType(std::int32_t Value)
{
    TIdFtpProxyType type = fpcmNone;
    StoredValue(ProxyTypeMap, Value, type);
    FFTPClient->ProxySettings().ProxyType = type;
}

BSTR TVekFTPBase::GetProxyHost()
{
    return StringToWide(FFTPClient->ProxySettings().Host);
}
void TVekFTPBase::SetProxyHost(BSTR Value)
{
    FFTPClient->ProxySettings().Host = WideToString(Value);
}
BSTR TVekFTPBase::GetProxyUsername()
{
    return StringToWide(FFTPClient->ProxySettings().UserName);
}
void TVekFTPBase::SetProxyUsername(BSTR Value)
{
    FFTPClient->ProxySettings().UserName = WideToString(Value);
}
BSTR TVekFTPBase::GetProxyPassword()
{
    return StringToWide(FFTPClient->ProxySettings().Password);
}
void TVekFTPBase::SetProxyPassword(BSTR Value)
{
    FFTPClient->ProxySettings().Password = WideToString(Value);
}
std::int32_t TVekFTPBase::GetProxyPort()
{
    return FFTPClient->ProxySettings().Port;
}
void TVekFTPBase::SetProxyPort(std::int32_t Value)
{
    FFTPClient->ProxySettings().Port = Value;
}

BSTR TVekFTPBase::GetClientName()
{
    return StringToWide(FFTPClient->ClientInfo().ClientName());
}
void TVekFTPBase::SetClientName(BSTR Value)
{
    FFTPClient->ClientInfo().SetClientName(WideToString(Value));
}
BSTR TVekFTPBase::GetClientVersion()
{
    return StringToWide(FFTPClient->ClientInfo().ClientVersion());
}
void TVekFTPBase::SetClientVersion(BSTR Value)
{
    FFTPClient->ClientInfo().SetClientVersion(WideToString(Value));
}

BSTR TVekFTPBase::GetPlatformDescription()
{
    return StringToWide(FFTPClient->ClientInfo().PlatformDescription());
}

void TVekFTPBase::SetPlatformDescription(BSTR Value)
{
    FFTPClient->ClientInfo().SetPlatformDescription(WideToString(Value));
}

std::int32_t TVekFTPBase::GetSocksAuthentication()
{
    return InterfaceValue(SocksAuthenticationMap, FSocksInfo->Authentication);
}

void TVekFTPBase::SetSocksAuthentication(std::int32_t Value)
{
    StoredValue(SocksAuthenticationMap, Value, FSocksInfo->Authentication);
}

std::int32_t TVekFTPBase::GetSocksVersion()
{
    return InterfaceValue(SocksVersionMap, FSocksInfo->Version);
}
void TVekFTPBase::SetSocksVersion(std::int32_t Value)
{
    StoredValue(SocksVersionMap, Value, FSocksInfo->Version);
}
BSTR TVekFTPBase::GetSocksHost()
{
    return StringToWide(FSocksInfo->Host);
}
void TVekFTPBase::SetSocksHost(BSTR Value)
{
    FSocksInfo->Host = WideToString(Value);
}
BSTR TVekFTPBase::GetSocksUsername()
{
    return StringToWide(FSocksInfo->Username);
}
void TVekFTPBase::SetSocksUsername(BSTR Value)
{
    FSocksInfo->Username = WideToString(Value);
}
BSTR TVekFTPBase::GetSocksPassword()
{
    return StringToWide(FSocksInfo->Password);
}
void TVekFTPBase::SetSocksPassword(BSTR Value)
{
    FSocksInfo->Password = WideToString(Value);
}
std::int32_t TVekFTPBase::GetSocksPort()
{
    return FSocksInfo->Port;
}
void TVekFTPBase::SetSocksPort(std::int32_t Value)
{
    FSocksInfo->Port = Value;
}

// --- handler setters ---

void TVekFTPBase::SetOnFailed(TFtpCodeEvent Handler)
{
    FOnFailed = Handler;
}
void TVekFTPBase::SetOnSucceeded(TFtpCodeEvent Handler)
{
    FOnSucceeded = Handler;
}
void TVekFTPBase::SetOnBeforeConnect(TNotifyEvent Handler)
{
    FOnBeforeConnect = Handler;
}
void TVekFTPBase::SetOnAfterConnect(TNotifyEvent Handler)
{
    FOnAfterConnect = Handler;
}
void TVekFTPBase::SetOnBeforeDisconnect(TNotifyEvent Handler)
{
    FOnBeforeDisconnect = Handler;
}
void TVekFTPBase::SetOnAfterDisconnect(TNotifyEvent Handler)
{
    FOnAfterDisconnect = Handler;
}
void TVekFTPBase::SetOnCurrentDir(TFtpPathEvent Handler)
{
    FOnCurrentDir = Handler;
}
void TVekFTPBase::SetOnDirChanged(TFtpPathEvent Handler)
{
    FOnDirChanged = Handler;
}
void TVekFTPBase::SetOnDirMade(TFtpPathEvent Handler)
{
    FOnDirMade = Handler;
}
void TVekFTPBase::SetOnDirRemoved(TFtpPathEvent Handler)
{
    FOnDirRemoved = Handler;
}
void TVekFTPBase::SetOnFileDeleted(TFtpPathEvent Handler)
{
    FOnFileDeleted = Handler;
}
void TVekFTPBase::SetOnNameChanged(TFtpPathPairEvent Handler)
{
    FOnNameChanged = Handler;
}
void TVekFTPBase::SetOnBeforeDownload(TFtpPathPairEvent Handler)
{
    FOnBeforeDownload = Handler;
}
void TVekFTPBase::SetOnAfterDownload(TFtpPathPairEvent Handler)
{
    FOnAfterDownload = Handler;
}
void TVekFTPBase::SetOnBeforeUpload(TFtpPathPairEvent Handler)
{
    FOnBeforeUpload = Handler;
}
void TVekFTPBase::SetOnAfterUpload(TFtpPathPairEvent Handler)
{
    FOnAfterUpload = Handler;
}
void TVekFTPBase::SetOnDirListed(TFtpDirListedEvent Handler)
{
    FOnDirListed = Handler;
}
void TVekFTPBase::SetOnWork(TWorkEvent Handler)
{
    FOnWork = Handler;
}
void TVekFTPBase::SetOnWorkBegin(TWorkBeginEvent Handler)
{
    FOnWorkBegin = Handler;
}
void TVekFTPBase::SetOnWorkEnd(TWorkEndEvent Handler)
{
    FOnWorkEnd = Handler;
}
void TVekFTPBase::SetOnBeforeCommand(TFtpPathEvent Handler)
{
    FOnBeforeCommand = Handler;
}
void TVekFTPBase::SetOnAfterCommand(TFtpPathEvent Handler)
{
    FOnAfterCommand = Handler;
}
void TVekFTPBase::SetOnResumeSupport(TFtpResumeSupportEvent Handler)
{
    FOnResumeSupport = Handler;
}
void TVekFTPBase::SetOnBeforeSiteToSite(TFtpPathPairEvent Handler)
{
    FOnBeforeSiteToSite = Handler;
}
void TVekFTPBase::SetOnAfterSiteToSite(TFtpPathPairEvent Handler)
{
    FOnAfterSiteToSite = Handler;
}
void TVekFTPBase::SetOnBeforeSiteToSiteAlt(TFtpPathPairEvent Handler)
{
    FOnBeforeSiteToSiteAlt = Handler;
}
void TVekFTPBase::SetOnAfterSiteToSiteAlt(TFtpPathPairEvent Handler)
{
    FOnAfterSiteToSiteAlt = Handler;
}

void TVekFTPBase::SetOnLogReceived(TLogItemDataEvent Handler)
{
    FLogEvent->OnReceived = nullptr;
    if (Handler.Assigned())
        FLogEvent->OnReceived = [Handler](TIdComponent* s, const std::string& t, const std::string& d) {
            Handler(s, t, d);
        };
}

void TVekFTPBase::SetOnLogSent(TLogItemDataEvent Handler)
{
    FLogEvent->OnSent = nullptr;
    if (Handler.Assigned())
        FLogEvent->OnSent = [Handler](TIdComponent* s, const std::string& t, const std::string& d) {
            Handler(s, t, d);
        };
}

void TVekFTPBase::SetOnLogStatus(TLogItemStatusEvent Handler)
{
    FLogEvent->OnStatus = nullptr;
    if (Handler.Assigned())
        FLogEvent->OnStatus = [Handler](TIdComponent* s, const std::string& t) { Handler(s, t); };
}

void TVekFTPBase::SetFormInt(IFtpFormInt* FormInt)
{
    if (FormInt != nullptr)
        FormInt->AddRef();
    IFtpFormInt* old = std::exchange(FFormInt, FormInt);
    if (old != nullptr)
        old->Release();
}

// --- quick methods ---

bool TVekFTPBase::IsResumeSupported()
{
    return FFTPClient->SupportsRestart();
}

BSTR TVekFTPBase::ReadCurrentDir()
{
    std::string dir;
    FFTPClient->QueryCurrentDir(dir);
    return StringToWide(dir);
}

void TVekFTPBase::SetTransferType(std::int32_t Value)
{
    if (Value == TransferTypeASCII)
        FFTPClient->SetTransferType(ftASCII);
    else if (Value == TransferTypeBinary)
        FFTPClient->SetTransferType(ftBinary);
}

bool TVekFTPBase::IsIdle()
{
    return !FBusy.load(std::memory_order_acquire);
}

bool TVekFTPBase::StopWorker()
{
    if (!FWorker)
        return true;
    try {
        if (FWorker->Running())
            FWorker->RequestStop();
    } catch (...) {
        return false;
    }
    FWorker.reset();
    return true;
}

bool TVekFTPBase::IsConnected()
{
    return FFTPClient->IsConnected();
}

void TVekFTPBase::Abort()
{
    // Idle, the client's abort reads the one reply itself, so no stale answer is left for the next
    // command. During a transfer it cuts the data connection and the transfer reads the ABOR
    // replies. While an operation without a data transfer runs, its worker owns the control
    // connection: an ABOR then would only be taken for that operation's reply.
    try {
        if (IsIdle()) {
            FFTPClient->Abort();
        } else {
            if (!FDataTransfer.load(std::memory_order_acquire))
                throw EVekFTPBusy();
            FTransferCut.store(true, std::memory_order_release);
            // Before the client's transfer has begun the worker still owns the control
            // connection: the cancel request ends the transfer instead.
            if (!FFTPClient->AbortRunningTransfer())
                CancelTransfer();
        }
    } catch (...) {
        ReportFailureReason();
        ReportFailed(rcAbort);
        return;
    }
    FOnSucceeded(rcAbort);
}

void TVekFTPBase::SkipUpload()
{
    std::int64_t position;
    {
        std::lock_guard guard(FUploadLock);
        if (!FUploadStream)
            return;
        position = FUploadStream->Seek(FUploadSize, soBeginning);
        FTransferCut.store(true, std::memory_order_release);
    }
    FOnFailed(static_cast<std::int32_t>(position));
    FFTPClient->DropDataChannel();
}

void TVekFTPBase::CancelTransfer()
{
    // With no operation running there is nothing to cancel, and the next one must not inherit it:
    // a request that met the end of its operation is taken back.
    if (IsIdle())
        return;
    // Every wait of the operation ends now or within the request's grace, and it sends no new
    // command; a data connection owes nothing worth waiting for, so it is cut at once and the
    // transfer reads the server's answer to the cut.
    FCancelTransfer.Cancel();
    {
        std::lock_guard guard(FPeerCancelLock);
        if (FPeerCancel != nullptr)
            FPeerCancel->Cancel();
    }
    try {
        FFTPClient->DropDataChannel();
    } catch (...) {
        // The request still ends the transfer through its waits.
    }
    if (IsIdle())
        FCancelTransfer.Reset();
}

TIdFTP* TVekFTPBase::GetFTPClient()
{
    return FFTPClient.get();
}
TIdReplyFTP* TVekFTPBase::GetLastReply()
{
    return &FFTPClient->LastReplyFTP();
}
void TVekFTPBase::SetStop(bool Value)
{
    FStop.store(Value, std::memory_order_release);
}
bool TVekFTPBase::GetStop()
{
    return FStop.load(std::memory_order_acquire);
}
BSTR TVekFTPBase::GetReportText()
{
    std::lock_guard guard(FReportLock);
    return StringToWide(FReport->Text("\r\n"));
}
bool TVekFTPBase::IsClosedGracefully()
{
    return FIOHandlerStack->PeerClosed();
}
bool TVekFTPBase::HasLoginMessage()
{
    return FFTPClient->LoginReply().HasContent();
}

void TVekFTPBase::DisconnectNow()
{
    try {
        FFTPClient->Disconnect();
    } catch (...) {
        // A quick method with no report: the host wants the connection gone, whatever fails on the way.
    }
}

} // namespace vekftp
