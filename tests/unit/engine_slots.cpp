// The order of the interfaces' methods is the contract with hosts, which call by position: each
// method must sit in its published slot, right after the three counted ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vekftp/IFtpFormInt.h"
#include "vekftp/IVekFTPBase.h"

using namespace vekftp;

namespace {

// The slot of a virtual method: its member pointer holds one more than its byte offset in the
// table of virtual methods.
template<typename Method> std::ptrdiff_t SlotOf(Method method)
{
    // Under the Itanium C++ ABI, which GCC and Clang follow on most platforms, a member pointer is
    // two words: the function address or encoded table offset, then an adjustment to the object
    // pointer. A compiler that gives it another size stops here at build time, because the
    // decoding below would then read meaningless bits.
    static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t));
    // Only the first word is decoded. The second is there so that the whole member pointer fits in
    // the copy.
    std::uintptr_t words[2];
    // A member pointer can't be cast to an integer, so its bytes are copied out instead.
    std::memcpy(words, &method, sizeof words);
    // Table offsets are multiples of the pointer size, so adding one makes them odd, while a plain
    // function's address is even. Returning -1 makes a method that has lost its virtual keyword
    // fail the comparison, since expected slots start at 3.
    if ((words[0] & 1) == 0)
        return -1; // not a virtual method
    // With 8-byte pointers, a method in slot 3 lies at byte offset 24 and is stored as 25, so (25
    // - 1) / 8 gives 3 again.
    return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}

using Slots = std::vector<std::pair<const char*, std::ptrdiff_t>>;

// Builds one name and slot pair, taking both from the same token so that the label in a failure
// can't differ from the method measured. The method must not be overloaded, or the type of its
// member pointer can't be deduced.
#define SLOT(Interface, Method)                                                                                        \
    {                                                                                                                  \
#Method, SlotOf(&Interface::Method)                                                                            \
    }

// An entry's position in the list is its expectation: index 0 must be in slot 3, index 1 in slot
// 4, and so on. The list must therefore have no gaps and start with the interface's first own
// method.
void ExpectPublishedOrder(const Slots& slots, std::size_t count)
{
    // A list of the wrong length ends the helper here, before any slot is compared. Without this,
    // a method missing from the end of the list would go unnoticed.
    ASSERT_EQ(slots.size(), count);
    // A mismatch doesn't stop the loop, so one misplaced method reports itself and each later one
    // that it shifted, by name. The first name printed is where the order broke.
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i].second, static_cast<std::ptrdiff_t>(3 + i)) << slots[i].first;
}

// Covers the calls that a host makes into the engine.
TEST(EngineSlots, EngineInterfaceInPublishedOrder)
{
    // This order is written out by hand and is the reference for the declaration. Rearranging
    // entries to match a changed header would hide the very break this test detects: if GetHost
    // and SetHost traded places in the interface, slots 6 and 7 would swap and both lines would
    // fail.
    const Slots slots = {
        SLOT(IVekFTPBase, IsResumeSupported),
        SLOT(IVekFTPBase, ReadCurrentDir),
        SLOT(IVekFTPBase, SetTransferType),
        SLOT(IVekFTPBase, GetHost),
        SLOT(IVekFTPBase, SetHost),
        SLOT(IVekFTPBase, GetPort),
        SLOT(IVekFTPBase, SetPort),
        SLOT(IVekFTPBase, GetUsername),
        SLOT(IVekFTPBase, SetUsername),
        SLOT(IVekFTPBase, GetPassword),
        SLOT(IVekFTPBase, SetPassword),
        SLOT(IVekFTPBase, GetTimeout),
        SLOT(IVekFTPBase, SetTimeout),
        SLOT(IVekFTPBase, GetPassive),
        SLOT(IVekFTPBase, SetPassive),
        SLOT(IVekFTPBase, IsIdle),
        SLOT(IVekFTPBase, StopWorker),
        SLOT(IVekFTPBase, GetSendBufferSize),
        SLOT(IVekFTPBase, SetSendBufferSize),
        SLOT(IVekFTPBase, GetRecvBufferSize),
        SLOT(IVekFTPBase, SetRecvBufferSize),
        SLOT(IVekFTPBase, GetProxyType),
        SLOT(IVekFTPBase, SetProxyType),
        SLOT(IVekFTPBase, GetProxyHost),
        SLOT(IVekFTPBase, SetProxyHost),
        SLOT(IVekFTPBase, GetProxyUsername),
        SLOT(IVekFTPBase, SetProxyUsername),
        SLOT(IVekFTPBase, GetProxyPassword),
        SLOT(IVekFTPBase, SetProxyPassword),
        SLOT(IVekFTPBase, GetProxyPort),
        SLOT(IVekFTPBase, SetProxyPort),
        SLOT(IVekFTPBase, GetClientName),
        SLOT(IVekFTPBase, SetClientName),
        SLOT(IVekFTPBase, GetClientVersion),
        SLOT(IVekFTPBase, SetClientVersion),
        SLOT(IVekFTPBase, GetPlatformDescription),
        SLOT(IVekFTPBase, SetPlatformDescription),
        SLOT(IVekFTPBase, SetOnFailed),
        SLOT(IVekFTPBase, SetOnSucceeded),
        SLOT(IVekFTPBase, IsConnected),
        SLOT(IVekFTPBase, StartConnect),
        SLOT(IVekFTPBase, SetOnBeforeConnect),
        SLOT(IVekFTPBase, SetOnAfterConnect),
        SLOT(IVekFTPBase, StartDisconnect),
        SLOT(IVekFTPBase, SetOnBeforeDisconnect),
        SLOT(IVekFTPBase, SetOnAfterDisconnect),
        SLOT(IVekFTPBase, StartReadCurrentDir),
        SLOT(IVekFTPBase, SetOnCurrentDir),
        SLOT(IVekFTPBase, StartChangeDir),
        SLOT(IVekFTPBase, SetOnDirChanged),
        SLOT(IVekFTPBase, StartMakeDir),
        SLOT(IVekFTPBase, SetOnDirMade),
        SLOT(IVekFTPBase, StartRemoveDir),
        SLOT(IVekFTPBase, SetOnDirRemoved),
        SLOT(IVekFTPBase, StartDeleteFile),
        SLOT(IVekFTPBase, SetOnFileDeleted),
        SLOT(IVekFTPBase, StartRename),
        SLOT(IVekFTPBase, SetOnNameChanged),
        SLOT(IVekFTPBase, StartDownload),
        SLOT(IVekFTPBase, SetOnBeforeDownload),
        SLOT(IVekFTPBase, SetOnAfterDownload),
        SLOT(IVekFTPBase, Abort),
        SLOT(IVekFTPBase, StartUpload),
        SLOT(IVekFTPBase, SetOnBeforeUpload),
        SLOT(IVekFTPBase, SetOnAfterUpload),
        SLOT(IVekFTPBase, SkipUpload),
        SLOT(IVekFTPBase, CancelTransfer),
        SLOT(IVekFTPBase, StartListDir),
        SLOT(IVekFTPBase, SetOnDirListed),
        SLOT(IVekFTPBase, SetOnWork),
        SLOT(IVekFTPBase, SetOnWorkBegin),
        SLOT(IVekFTPBase, SetOnWorkEnd),
        SLOT(IVekFTPBase, StartSendCommand),
        SLOT(IVekFTPBase, SetOnBeforeCommand),
        SLOT(IVekFTPBase, SetOnAfterCommand),
        SLOT(IVekFTPBase, StartCheckResume),
        SLOT(IVekFTPBase, SetOnResumeSupport),
        SLOT(IVekFTPBase, SetOnLogReceived),
        SLOT(IVekFTPBase, SetOnLogSent),
        SLOT(IVekFTPBase, SetOnLogStatus),
        SLOT(IVekFTPBase, GetSocksAuthentication),
        SLOT(IVekFTPBase, SetSocksAuthentication),
        SLOT(IVekFTPBase, GetSocksVersion),
        SLOT(IVekFTPBase, SetSocksVersion),
        SLOT(IVekFTPBase, GetSocksHost),
        SLOT(IVekFTPBase, SetSocksHost),
        SLOT(IVekFTPBase, GetSocksUsername),
        SLOT(IVekFTPBase, SetSocksUsername),
        SLOT(IVekFTPBase, GetSocksPassword),
        SLOT(IVekFTPBase, SetSocksPassword),
        SLOT(IVekFTPBase, GetSocksPort),
        SLOT(IVekFTPBase, SetSocksPort),
        SLOT(IVekFTPBase, GetFTPClient),
        SLOT(IVekFTPBase, StartSiteToSite),
        SLOT(IVekFTPBase, StartSiteToSiteAlt),
        SLOT(IVekFTPBase, SetOnBeforeSiteToSite),
        SLOT(IVekFTPBase, SetOnAfterSiteToSite),
        SLOT(IVekFTPBase, SetOnBeforeSiteToSiteAlt),
        SLOT(IVekFTPBase, SetOnAfterSiteToSiteAlt),
        SLOT(IVekFTPBase, StartRenameByCommands),
        SLOT(IVekFTPBase, GetLastReply),
        SLOT(IVekFTPBase, StartChmod),
        SLOT(IVekFTPBase, SetFormInt),
        SLOT(IVekFTPBase, SetStop),
        SLOT(IVekFTPBase, GetStop),
        SLOT(IVekFTPBase, StartChmodTree),
        SLOT(IVekFTPBase, StartDeleteFileCounted),
        SLOT(IVekFTPBase, StartDeleteTree),
        SLOT(IVekFTPBase, StartSearch),
        SLOT(IVekFTPBase, StartTreeReport),
        SLOT(IVekFTPBase, GetReportText),
        SLOT(IVekFTPBase, StartCheckQueue),
        SLOT(IVekFTPBase, StartProcessQueueItem),
        SLOT(IVekFTPBase, IsClosedGracefully),
        SLOT(IVekFTPBase, StartConnectAndChangeDir),
        SLOT(IVekFTPBase, HasLoginMessage),
        SLOT(IVekFTPBase, DisconnectNow),
    };
    // The count excludes the three inherited methods, as the list does. Adding a method means
    // updating the interface, this constant and the list together.
    ExpectPublishedOrder(slots, IVekFTPBaseMethodCount);
}

// Covers the opposite direction, where the engine calls methods that the host's form implements,
// so a shifted slot would run the wrong host method.
TEST(EngineSlots, CallbackInterfaceInPublishedOrder)
{
    // Entries read left to right, then down. The reserved ones hold their places: dropping
    // Reserved1, in slot 9, would move NotifyRemoteChange from slot 10 to 9 and shift everything
    // after it.
    const Slots slots = {
        SLOT(IFtpFormInt, CountItem),           SLOT(IFtpFormInt, ShowCounters),
        SLOT(IFtpFormInt, ShowStatus),          SLOT(IFtpFormInt, NotifyTreeDelete),
        SLOT(IFtpFormInt, FillCache),           SLOT(IFtpFormInt, AddFoundItem),
        SLOT(IFtpFormInt, Reserved1),           SLOT(IFtpFormInt, NotifyRemoteChange),
        SLOT(IFtpFormInt, IsDirCached),         SLOT(IFtpFormInt, Reserved2),
        SLOT(IFtpFormInt, Reserved3),           SLOT(IFtpFormInt, GetRootPath),
        SLOT(IFtpFormInt, GetCurrentRemoteDir), SLOT(IFtpFormInt, GetTransferItems),
        SLOT(IFtpFormInt, Reserved4),           SLOT(IFtpFormInt, ShowTransferFile),
        SLOT(IFtpFormInt, GetFileTransferType), SLOT(IFtpFormInt, SetTransferring),
    };
    // The 18 entries take slots 3 to 20, so SetTransferring, at index 17, must be in slot 20.
    ExpectPublishedOrder(slots, IFtpFormIntMethodCount);
}

#undef SLOT

} // namespace
