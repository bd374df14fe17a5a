// The transfer queue: its text and number routines, the queue check and the processing of single
// items over the scripted server (wire order, the item's fields afterwards, refusals, stop and
// cancel, the remote folder made part by part).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/UTransItems.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/text/WideText.h"
#include "support/OddLocalFiles.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "support/TestFormInt.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Item texts are held as UTF-16, while the expectations below are narrow UTF-8 literals, so
// comparisons go through this conversion.
std::string Str(const TItemText& field)
{
    return Utf16ToUtf8(field.Get());
}

TStringList ListOf(const Lines& lines)
{
    TStringList list;
    for (const auto& line : lines)
        list.Add(line);
    return list;
}

TEST(QueueRoutines, RootPathPlaceholder)
{
    // root is the host's root path that stands in for the placeholder; an empty root means the
    // host has none.
    struct Case {
        std::string remoteDir, root, expected;
    };
    // The root goes to the front and what is left of the text follows it with one slash added
    // where it lacks one: "<%RootPath%>pub" on "/srv/u" gives "/srv/u/pub". A rest of just "/"
    // adds nothing, so the result is "/srv/u" without a trailing slash. A root that ends in a
    // slash itself is not trimmed, hence "/srv/u//pub".
    const std::vector<Case> cases = {
        {"<%RootPath%>", "/srv/u", "/srv/u"},
        {"<%RootPath%>/pub", "/srv/u", "/srv/u/pub"},
        {"<%RootPath%>pub", "/srv/u", "/srv/u/pub"},
        {"<%RootPath%>/", "/srv/u", "/srv/u"},
        {"<%RootPath%>/pub", "/srv/u/", "/srv/u//pub"},
        {"<%rootpath%>/pub", "/srv/u", "<%rootpath%>/pub"},
        {"/plain/dir", "/srv/u", "/plain/dir"},
        {"/plain/dir", "", "/plain/dir"},
        // The exact text is looked for, the first occurrence in any case taken out.
        {"<%rootpath%><%RootPath%>", "/srv/u", "/srv/u/<%RootPath%>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveRootPath(c.remoteDir, c.root), c.expected) << c.remoteDir << " on " << c.root;
    // The empty root is an error only where a placeholder needs it; "/plain/dir" with an empty
    // root passes through unchanged in the table above.
    EXPECT_THROW(ResolveRootPath("<%RootPath%>/pub", ""), vekftp::Exception);
}

TEST(QueueRoutines, RemoteNames)
{
    // The name is what follows the last slash, so a path without a slash is its own name and a
    // path that ends in one has an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/pub/a.txt", "a.txt"}, {"a.txt", "a.txt"}, {"/pub/", ""}, {"", ""}, {"/x", "x"}};
    for (const auto& [path, name] : cases)
        EXPECT_EQ(ExtractRemoteName(path), name) << path;
}

TEST(QueueRoutines, SpeedTextsAndTheirMean)
{
    TFormatSettings point;
    TFormatSettings comma;
    // Both separators are set, because a comma as decimal sign next to a comma as thousands sign
    // would make "2,5" ambiguous.
    comma.DecimalSeparator = ",";
    comma.ThousandSeparator = ".";
    struct Case {
        Lines speeds;
        const TFormatSettings* fs;
        double mean;
    };
    // The mean is rounded to two decimals: 1, 2 and 2 add up to 5, and 5 / 3 = 1.666... becomes
    // 1.67. An empty list gives 0 instead of a division by zero.
    const std::vector<Case> cases = {
        {{"2.5", "3.0"}, &point, 2.75},
        {{"1", "2", "2"}, &point, 1.67},
        {{"2,5", "3"}, &comma, 2.75},
        {{"1234.5"}, &point, 1234.5},
        {{}, &point, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AverageSpeed(ListOf(c.speeds), *c.fs), c.mean) << c.speeds.size();
    // A text that is no number is not skipped or counted as 0; the whole mean fails with the
    // conversion error.
    EXPECT_THROW(AverageSpeed(ListOf({"fast"}), point), EConvertError);

    // The text follows the decimal sign of the given settings and has no trailing zeros, so 3 is
    // written "3". A third is cut after a fixed number of digits. The round trip below allows
    // 0.005 because the mean rounds to two decimals: 123456.789 comes back as 123456.79 and 1e-7
    // as 0.
    EXPECT_EQ(SpeedToText(2.5, point), "2.5");
    EXPECT_EQ(SpeedToText(2.5, comma), "2,5");
    EXPECT_EQ(SpeedToText(3, point), "3");
    EXPECT_EQ(SpeedToText(1.0 / 3, point), "0.333333333333333");
    // Every text written reads back to the value it holds.
    for (const double v : {0.1, 123456.789, 1e-7, 98765432109.5})
        EXPECT_NEAR(AverageSpeed(ListOf({SpeedToText(v, comma)}), comma), v, 0.005) << v;
}

TEST(QueueRoutines, ReplyErrorTexts)
{
    struct Case {
        std::string code;
        Lines lines;
        std::string expected;
    };
    // The lines are joined in the comma-text form of a string list. A line with a blank, a comma
    // or a quote is put in quotes and its inner quotes are doubled, while "Denied." needs none.
    // With no lines at all the code and its colon remain.
    const std::vector<Case> cases = {
        {"550", {"No such file"}, "550:\"No such file\""},
        {"550", {"Denied."}, "550:Denied."},
        {"451", {"Local error", "try later"}, "451:\"Local error\",\"try later\""},
        {"550", {"say \"no\""}, "550:\"say \"\"no\"\"\""},
        {"552", {"a,b"}, "552:\"a,b\""},
        {"421", {}, "421:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyErrorText(c.code, ListOf(c.lines)), c.expected) << c.expected;
}

TEST(QueueItems, TextsAndIndexes)
{
    TCollection queue;
    TTransItem* item = queue.Add();
    item->Name = u"a.txt";
    // A text taken out of an item is a value of the same type and compares directly with a UTF-16
    // literal.
    TItemText copy = item->Name;
    EXPECT_TRUE(copy == u"a.txt");
    // Valid indexes run from 0 to the count less one. With one item, 1 and -1 both throw, and so
    // does a null queue, so a caller gets an exception instead of a null item.
    EXPECT_EQ(GetTransItem(&queue, 0), item);
    EXPECT_THROW(GetTransItem(&queue, 1), vekftp::Exception);
    EXPECT_THROW(GetTransItem(&queue, -1), vekftp::Exception);
    EXPECT_THROW(GetTransItem(nullptr, 0), vekftp::Exception);
}

// --- the engine over the scripted server ---

std::string ListedDate()
{
    // The text expected in RemoteDate for files in the scripted listings. It is formatted with the
    // same locale settings at run time, not written as a literal, so the tests do not depend on
    // the locale of the machine.
    return DateTimeToStr(MakeDate(2021, 1, 10), TFormatSettings::FromLocale(""));
}

// Joins the engine to a scripted server, a recording host and a temporary folder. A test queues
// the expected commands with their replies first, then starts an operation through Run and looks
// at the item, the events and the wire. An operation can succeed while its item fails:
// "Succeeded(132)" together with tsFailed is the normal outcome for a file that did not get
// through.
class EngineQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a session
        // that never connected.
        ASSERT_TRUE(session.Connect());
        engine->SetPassive(true);
        // ASCII already: listings need no TYPE changes around them.
        server.On("TYPE A").Reply("200 Type set");
        // The reply has to be scripted before this call, as the call itself sends TYPE A. It is
        // also the one command that Sent() leaves out.
        engine->SetTransferType(0);
        // The root and the current folder both count as present on the server. An upload to
        // "/srv/u" or "/home" therefore needs no CWD, while one to "/srv/u/a/b" does.
        form.RootPath = "/srv/u";
        form.CurrentRemoteDir = "/home";
        form.TransferItems = &queue;
        engine->SetFormInt(&form);
    }

    void TearDown() override
    {
        // The report comes before the worker has wound up, so idleness is waited for first;
        // reading the mismatches earlier could miss a late command.
        EXPECT_TRUE(host.WaitIdle());
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    // Appends an item and returns a reference to it. Items get their queue index from the order of
    // these calls, and that index is what StartProcessQueueItem is given. Tests keep earlier
    // references while they add more items, so the collection must not move items when it grows.
    TTransItem& Item(std::uint8_t direction, const std::string& localDir, const std::string& name,
                     const std::string& remoteDir, bool isFolder = false)
    {
        TTransItem& item = *queue.Add();
        item.Direction = direction;
        item.LocalDir = Utf8ToUtf16(localDir);
        item.Name = Utf8ToUtf16(name);
        item.RemoteDir = Utf8ToUtf16(remoteDir);
        item.IsFolder = isFolder;
        return item;
    }

    // Scripts how the engine lists an upload target for the queue check or for skipping existing
    // files: it enters the folder and sends a bare LIST, with no PWD in between.
    void EnterAndList(const std::string& dir, const std::string& lines)
    {
        server.On("CWD " + dir).Reply("250 OK");
        server.On("PASV").Passive();
        server.On("LIST").Reply("150 Listing").SendData(lines).Reply("226 Done");
    }

    void Download(const std::string& remote, const std::string& bytes, const std::string& type = "TYPE I")
    {
        server.On(type).Reply("200 Type set");
        server.On("PASV").Passive();
        server.On("RETR " + remote).Reply("150 Opening").SendData(bytes).Reply("226 Done");
    }

    // Takes the whole command, not just the path, because a resumed upload is sent with APPE in
    // place of STOR.
    void Upload(const std::string& command, const std::string& type = "TYPE I")
    {
        server.On(type).Reply("200 Type set");
        server.On("PASV").Passive();
        server.On(command).Reply("150 Ready").ReceiveData().Reply("226 Stored");
    }

    // The commands after the login and the TYPE A of the set-up.
    Lines Sent() const
    {
        // The first command after the login is the TYPE A of SetUp. The check for an empty list is
        // needed because erasing begin() of an empty vector is undefined.
        auto all = session.CommandsAfterLogin();
        if (!all.empty())
            all.erase(all.begin());
        return all;
    }

    // Starts an operation and blocks until the host has its report. Events pile up from one run to
    // the next, so a test with several runs calls host.Clear() before each further one. The
    // assertion leaves only this helper, so after a timeout the test body still goes on to its own
    // checks.
    void Run(const std::function<void()>& start)
    {
        start();
        ASSERT_TRUE(host.WaitReport());
    }

    TempFolder temp; // outlives the engine, which writes into it
    // Members are initialised in the order of declaration and destroyed in reverse. This one reads
    // temp, so it must stay below it.
    const fs::path folder = temp.Path();
    // The form hands out a pointer to this queue and the worker writes into its items, so it too
    // has to be declared before the session in order to outlive the engine.
    TCollection queue;
    TTestFormInt form; // outlives the engine, which holds it
    TScriptedSession session{VEKFTP_ENGINE_LIBRARY};
    // These three are short names for parts of session and must be declared after it.
    ScriptedFtpServer& server = session.server;
    TEnginePtr& engine = session.engine;
    TTestHost& host = session.host;
};

TEST_F(EngineQueue, CheckRecordsSourcesAndTargetsAndFailsMissingSources)
{
    const std::string local = folder.string();
    WriteFile(folder / "a.txt", std::string(10, 'a'));
    WriteFile(folder / "kept.txt", std::string(7, 'k'));
    WriteFile(folder / "x.bin", std::string(3, 'x'));
    fs::create_directories(folder / "tree");
    TTransItem& up = Item(tdUpload, local, "a.txt", "<%RootPath%>/pub");
    // The same folder as the item before it apart from case; both must be served by one listing.
    TTransItem& upKept = Item(tdUpload, local, "kept.txt", "/SRV/U/PUB");
    // A size that is already set marks the local side as known. The file really has 7 bytes, so a
    // 99 that survives the check shows that the disk was not asked again.
    upKept.LocalSize = 99;
    TTransItem& upNew = Item(tdUpload, local, "new.txt", "/srv/u/pub");
    WriteFile(folder / "new.txt", "n");
    // No b.txt is ever written, so this source is missing.
    TTransItem& upMissing = Item(tdUpload, local, "b.txt", "<%RootPath%>");
    TTransItem& upTree = Item(tdUpload, local, "tree", "/srv/u/pub", true);
    // A finished item is passed over entirely: its placeholder stays unresolved and it is not
    // marked as verified.
    TTransItem& done = Item(tdUpload, local, "a.txt", "<%RootPath%>/pub");
    done.State = tsDone;
    TTransItem& down = Item(tdDownload, local, "x.bin", "/dl");
    TTransItem& downMissing = Item(tdDownload, local, "gone.bin", "/dl");
    TTransItem& downTree = Item(tdDownload, local, "tree", "/dl", true);
    TTransItem& downNoTree = Item(tdDownload, local, "nodir", "/dl", true);
    // There is no seen.bin in the script, so any command for this item would show up as a
    // mismatch.
    TTransItem& downVerified = Item(tdDownload, local, "seen.bin", "/dl");
    downVerified.Verified = true;

    // /srv/u/pub and /SRV/U/PUB are one folder: one listing.
    EnterAndList("/srv/u/pub", ListedDirLine(".") + ListedFileLine("A.TXT", 1234) + ListedFileLine("kept.txt", 5) +
                                   ListedDirLine("tree"));
    // After the uploads the downloads are looked up one by one in queue order. A file is asked for
    // with LIST and its full path. An empty listing means that the source is missing, which fails
    // the item but not the check.
    server.On("PASV").Passive();
    server.On("LIST /dl/x.bin").Reply("150 Listing").SendData(ListedFileLine("/dl/x.bin", 4321)).Reply("226 Done");
    server.On("PASV").Passive();
    server.On("LIST /dl/gone.bin").Reply("150 Listing").SendData("").Reply("226 Done");
    // A folder to download is only entered, not listed: a positive reply proves that it exists and
    // a refusal fails the item.
    server.On("CWD /dl/tree").Reply("250 OK");
    server.On("CWD /dl/nodir").Reply("550 No such folder");
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(131)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /srv/u/pub", "PASV", "LIST", "PASV", "LIST /dl/x.bin", "PASV", "LIST /dl/gone.bin",
                             "CWD /dl/tree", "CWD /dl/nodir"}));

    const std::string date = ListedDate();
    // The listing has "A.TXT" with 1234 bytes and the item is called "a.txt", so names are matched
    // without regard to case. The local size of 10 comes from the file on disk.
    EXPECT_EQ(Str(up.RemoteDir), "/srv/u/pub");
    EXPECT_TRUE(up.Verified);
    EXPECT_FALSE(up.InfoMissing);
    EXPECT_EQ(up.RemoteSize, 1234);
    EXPECT_EQ(Str(up.RemoteDate), date);
    EXPECT_EQ(up.LocalSize, 10);
    EXPECT_FALSE(Str(up.LocalDate).empty());
    EXPECT_EQ(up.State, tsPending);

    EXPECT_EQ(upKept.LocalSize, 99);
    EXPECT_TRUE(Str(upKept.LocalDate).empty());
    EXPECT_EQ(upKept.RemoteSize, 5);

    // No remote copy: verified, the target's information still missing.
    EXPECT_TRUE(upNew.Verified);
    EXPECT_TRUE(upNew.InfoMissing);

    // A missing source is found before the target is looked at, so the placeholder is left in
    // RemoteDir as it was.
    EXPECT_EQ(upMissing.State, tsFailed);
    EXPECT_FALSE(upMissing.Verified);
    EXPECT_EQ(Str(upMissing.ErrorText), "Source file <" + local + "/b.txt> not exists. Upload failure.");
    EXPECT_EQ(Str(upMissing.RemoteDir), "<%RootPath%>");

    // For a folder it is enough that the listing has an entry of that name; there is no size to
    // compare.
    EXPECT_TRUE(upTree.Verified);
    EXPECT_FALSE(upTree.InfoMissing);
    EXPECT_EQ(Str(done.RemoteDir), "<%RootPath%>/pub");
    EXPECT_FALSE(done.Verified);

    EXPECT_TRUE(down.Verified);
    EXPECT_EQ(down.RemoteSize, 4321);
    EXPECT_EQ(Str(down.RemoteDate), date);
    EXPECT_EQ(down.LocalSize, 3);
    EXPECT_FALSE(down.InfoMissing);

    EXPECT_EQ(downMissing.State, tsFailed);
    // The literal is split after the last escape because the D of "Download" is a hexadecimal
    // digit and would otherwise be read as part of it.
    EXPECT_EQ(Str(downMissing.ErrorText), "Source file </dl/gone.bin> not exists\xEF\xBC\x8C"
                                          "Download failure.");
    // The local counterpart exists here, so its date is recorded as well.
    EXPECT_TRUE(downTree.Verified);
    EXPECT_FALSE(downTree.InfoMissing);
    EXPECT_FALSE(Str(downTree.LocalDate).empty());
    EXPECT_EQ(downNoTree.State, tsFailed);
    EXPECT_EQ(downVerified.State, tsPending);

    // A second check looks at nothing it has dealt with.
    host.Clear();
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(131)"});
    // Still the nine commands of the first check. Verified, failed and finished items are all left
    // alone, including the upload whose target information is missing.
    EXPECT_EQ(Sent().size(), 9u);
}

TEST_F(EngineQueue, CheckRecordsLocalFilesBeyondFourGiB)
{
    // 5 * 2^30 + 7 = 5368709127 does not fit 32 bits. Cut to 32 bits it would come out as
    // 1073741831, so both the local and the listed size must be carried in 64 bits.
    const std::int64_t size = (std::int64_t(5) << 30) + 7;
    WriteFile(folder / "big.iso", "");
    // Growing the file by its size alone writes no data; on file systems with sparse files it
    // takes up next to no space.
    fs::resize_file(folder / "big.iso", static_cast<std::uintmax_t>(size));
    TTransItem& up = Item(tdUpload, folder.string(), "big.iso", "/srv/u");
    EnterAndList("/srv/u", ListedFileLine("big.iso", size));
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(131)"});
    EXPECT_EQ(up.LocalSize, size);
    EXPECT_EQ(up.RemoteSize, size);
}

TEST_F(EngineQueue, CheckFailuresEndTheCheckAndKeepWhatChanged)
{
    WriteFile(folder / "a.txt", "a");
    TTransItem& up = Item(tdUpload, folder.string(), "a.txt", "<%RootPath%>");
    TTransItem& down = Item(tdDownload, folder.string(), "x.bin", "/dl");
    TTransItem& after = Item(tdDownload, folder.string(), "y.bin", "/dl");
    // An empty listing is a valid answer for an upload target: the folder is there and the file is
    // not, so the item still becomes verified.
    EnterAndList("/srv/u", "");
    server.On("PASV").Passive();
    // A refused LIST ends the whole check, unlike the empty listing that fails just one item. The
    // item being asked about stays pending, the one after it is not reached, and what was recorded
    // for earlier items is kept.
    server.On("LIST /dl/x.bin").Reply("550 No such file");
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Failed(131)"});
    EXPECT_EQ(Str(up.RemoteDir), "/srv/u");
    EXPECT_TRUE(up.Verified);
    EXPECT_EQ(down.State, tsPending);
    EXPECT_FALSE(after.Verified);

    // A placeholder with no root path to put in its place fails the check before any command.
    host.Clear();
    // The two downloads are still unverified and would need a LIST each. That nothing is sent
    // shows that the placeholders of the uploads are resolved before the first command of the
    // check.
    form.RootPath = "";
    const auto before = server.Received().size();
    Item(tdUpload, folder.string(), "a.txt", "<%RootPath%>/x");
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Failed(131)"});
    EXPECT_EQ(server.Received().size(), before);
}

TEST_F(EngineQueue, StopEndsTheMatchingOfUploads)
{
    WriteFile(folder / "a.txt", "a");
    TTransItem& up = Item(tdUpload, folder.string(), "a.txt", "/srv/u");
    // The flag is set before the start. The check then ends early but reports success, since being
    // stopped is not a failure of the operation.
    engine->SetStop(true);
    Run([&] { engine->StartCheckQueue(); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(131)"});
    // The cache returns at once and the matching takes no item.
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(up.Verified);
}

TEST_F(EngineQueue, SingleFilesUpAndDown)
{
    WriteFile(folder / "a.txt", "upload bytes");
    TTransItem& up = Item(tdUpload, folder.string(), "a.txt", "/home");
    TTransItem& down = Item(tdDownload, (folder / "new" / "sub").string(), "b.txt", "/dl");
    // Without image mode the download is preceded by TYPE A instead of TYPE I.
    down.ImageMode = false;
    TTransItem& alt = Item(tdDownload, folder.string(), "c.txt", "/dl");
    // The alternative name applies to the target only: the server is asked for /dl/c.txt and the
    // local file is renamed.txt.
    alt.Mode = tmAltName;
    alt.AltName = u"renamed.txt";

    // The target is the host's current folder: no CWD.
    Upload("STOR /home/a.txt");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(up.State, tsDone);
    EXPECT_FALSE(up.InTransfer);
    EXPECT_GT(up.StartTime, 0);
    EXPECT_GE(up.EndTime, up.StartTime);
    ASSERT_EQ(server.DataReceived().size(), 1u);
    EXPECT_EQ(server.DataReceived()[0], "upload bytes");
    // An upload asks the host for the root path and the current folder in order to decide whether
    // the target has to be entered. The download further down makes neither call, as it has no
    // remote folder to reach.
    EXPECT_EQ(form.Calls(), (Lines{"GetTransferItems()", "GetRootPath()", "GetCurrentRemoteDir()",
                                   "NotifyRemoteChange(/home,)", "NotifyRemoteChange(/home,)",
                                   "ShowTransferFile(" + folder.string() + "/a.txt,a.txt)", "SetTransferring(1)"}));

    // A download makes its local folder first.
    host.Clear();
    form.Clear();
    Download("/dl/b.txt", "text", "TYPE A");
    Run([&] { engine->StartProcessQueueItem(1); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(down.State, tsDone);
    // Neither "new" nor "sub" existed before, so the whole local path is created, not just its
    // last part.
    EXPECT_EQ(ReadFile(folder / "new" / "sub" / "b.txt"), "text");
    EXPECT_EQ(form.Calls(), (Lines{"GetTransferItems()", "ShowTransferFile(/dl/b.txt,b.txt)", "SetTransferring(1)"}));

    host.Clear();
    Download("/dl/c.txt", "other");
    Run([&] { engine->StartProcessQueueItem(2); });
    EXPECT_EQ(alt.State, tsDone);
    EXPECT_EQ(ReadFile(folder / "renamed.txt"), "other");
    EXPECT_EQ(Sent(), (Lines{"TYPE I", "PASV", "STOR /home/a.txt", "TYPE A", "PASV", "RETR /dl/b.txt", "TYPE I", "PASV",
                             "RETR /dl/c.txt"}));
}

TEST_F(EngineQueue, SkipExistingSingleFilesSendNothing)
{
    TTransItem& up = Item(tdUpload, folder.string(), "a.txt", "/srv/u/a");
    // Neither file exists on either side, yet nothing is transferred: for a single item this mode
    // ends the processing without asking the disk or the server. The item stays pending and only
    // its times are set.
    up.Mode = tmSkipExisting;
    TTransItem& down = Item(tdDownload, folder.string(), "b.txt", "/dl");
    down.Mode = tmSkipExisting;
    // The worker holds no reference of its own to the host's callbacks once it has reported: the
    // engine's and its last operation's are all that remain.
    std::uint32_t inReport = 0;
    host.Hook = [&](const TRecordedCall& call) {
        if (call.Name == "Succeeded")
            inReport = form.References();
    };
    for (int index : {0, 1}) {
        host.Clear();
        Run([&] { engine->StartProcessQueueItem(index); });
        EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
        EXPECT_EQ(inReport, 2u);
    }
    // The hook refers to the local inReport and must not outlive this function.
    host.Hook = nullptr;
    EXPECT_TRUE(Sent().empty());
    for (const TTransItem* item : {&up, &down}) {
        EXPECT_EQ(item->State, tsPending);
        EXPECT_GT(item->StartTime, 0);
        EXPECT_GE(item->EndTime, item->StartTime);
    }
}

TEST_F(EngineQueue, ResumeBothWays)
{
    WriteFile(folder / "part.bin", std::string(1000, 'L'));
    TTransItem& down = Item(tdDownload, folder.string(), "part.bin", "/dl");
    down.Mode = tmResume;
    // The position is only used to try out REST before a download. The real restart is taken from
    // the local file, so a copy of 1000 bytes is resumed with REST 1000, not REST 500.
    down.RestartPos = 500;
    std::string upBytes;
    // The letters repeat every 26 bytes, so data sent from a wrong offset would differ in content
    // or in length. Byte 500 is a 'g', as 500 % 26 = 6.
    for (int i = 0; i < 800; ++i)
        upBytes += static_cast<char>('a' + i % 26);
    WriteFile(folder / "up.bin", upBytes);
    TTransItem& up = Item(tdUpload, folder.string(), "up.bin", "/home");
    up.Mode = tmResume;
    up.RestartPos = 500;

    // First the item's own position is tried, then 1 and 0 to learn whether the server restarts at
    // all. The last REST follows PASV and comes directly before RETR, since a restart position
    // applies to the next transfer command. Later runs on this connection leave out REST 1 and
    // REST 0, because the answer is remembered.
    server.On("TYPE I").Reply("200 Type set");
    server.On("REST 500").Reply("350 Restarting at 500");
    server.On("REST 1").Reply("350 Restarting at 1");
    server.On("REST 0").Reply("350 Restarting at 0");
    server.On("PASV").Passive();
    server.On("REST 1000").Reply("350 Restarting at 1000");
    server.On("RETR /dl/part.bin").Reply("150 Opening").SendData("tail").Reply("226 Done");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(down.State, tsDone);
    EXPECT_EQ(ReadFile(folder / "part.bin"), std::string(1000, 'L') + "tail");

    // A resume that fails keeps what came after the restart the server honoured...
    host.Clear();
    server.On("TYPE I").Reply("200 Type set");
    server.On("REST 500").Reply("350 Restarting at 500");
    server.On("PASV").Passive();
    // The copy now has 1000 + 4 bytes because "tail" was appended, and the restart follows it.
    // After "more" it is 1008.
    server.On("REST 1004").Reply("350 Restarting at 1004");
    server.On("RETR /dl/part.bin").Reply("150 Opening").SendData("more").Reply("426 Connection lost");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(down.State, tsFailed);
    EXPECT_EQ(ReadFile(folder / "part.bin"), std::string(1000, 'L') + "tailmore");

    // ...and leaves the partial file as it was where the server started over after all.
    host.Clear();
    server.On("TYPE I").Reply("200 Type set");
    server.On("REST 500").Reply("350 Restarting at 500");
    server.On("PASV").Passive();
    server.On("REST 1008").Reply("350 Restarting at 1008");
    // The final reply is positive and the item fails all the same. The four bytes received must
    // not be appended, so the copy stays at 1008 bytes.
    server.On("RETR /dl/part.bin").Reply("150 Opening (2 bytes)").SendData("LLLL").Reply("226 Done");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(down.State, tsFailed);
    EXPECT_EQ(ReadFile(folder / "part.bin"), std::string(1000, 'L') + "tailmore");

    // ...or in ASCII type, where the server's offset counts other bytes than the copy's size.
    host.Clear();
    down.ImageMode = false;
    server.On("TYPE A").Reply("200 Type set");
    server.On("REST 500").Reply("350 Restarting at 500");
    server.On("PASV").Passive();
    server.On("REST 1008").Reply("350 Restarting at 1008");
    // The same loss of connection as in the second run, which kept its bytes in image type. Here
    // the new bytes are dropped.
    server.On("RETR /dl/part.bin").Reply("150 Opening").SendData("more").Reply("426 Connection lost");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(down.State, tsFailed);
    EXPECT_EQ(ReadFile(folder / "part.bin"), std::string(1000, 'L') + "tailmore");

    host.Clear();
    // A resumed upload sends no REST. It uses APPE and starts reading the local file at
    // RestartPos, so 800 - 500 = 300 bytes go out.
    Upload("APPE /home/up.bin");
    Run([&] { engine->StartProcessQueueItem(1); });
    EXPECT_EQ(up.State, tsDone);
    ASSERT_EQ(server.DataReceived().size(), 1u);
    EXPECT_EQ(server.DataReceived()[0], upBytes.substr(500));
}

TEST_F(EngineQueue, FailedTransfersAreRecordedInTheItem)
{
    TTransItem& refused = Item(tdDownload, folder.string(), "b.txt", "/dl");
    WriteFile(folder / "blocker", "a file where a folder should be");
    // The folder part of this target is a regular file, so the local folder cannot be made.
    TTransItem& local = Item(tdDownload, (folder / "blocker").string(), "c.txt", "/dl");
    TTransItem& mode = Item(tdDownload, folder.string(), "d.txt", "/dl");
    mode.Mode = 9;

    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    // The refusal fails the item with the server's own code and text, while the operation as a
    // whole succeeds and the queue can go on.
    server.On("RETR /dl/b.txt").Reply("550 No such file");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(refused.State, tsFailed);
    EXPECT_FALSE(refused.InTransfer);
    EXPECT_EQ(Str(refused.ErrorText), "550:\"No such file\"");

    // A local failure is told as itself, not by the reply to an earlier command.
    host.Clear();
    // No PASV is scripted: the type is set first, then the local failure ends the item before a
    // data connection is asked for.
    server.On("TYPE I").Reply("200 Type set");
    Run([&] { engine->StartProcessQueueItem(1); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(local.State, tsFailed);
    // rfind with position 0 tests for a prefix. The text must not begin with the 200 of the TYPE
    // command, which was the last reply before the failure.
    EXPECT_NE(Str(local.ErrorText).rfind("200:", 0), 0u) << Str(local.ErrorText);
    EXPECT_NE(Str(local.ErrorText).find("c.txt"), std::string::npos) << Str(local.ErrorText);

    // A mode that names no transfer is no done item.
    host.Clear();
    server.On("TYPE I").Reply("200 Type set");
    Run([&] { engine->StartProcessQueueItem(2); });
    EXPECT_EQ(mode.State, tsFailed);
    EXPECT_FALSE(Str(mode.ErrorText).empty());

    // An index outside the queue, and a TYPE that does not get through, fail the operation.
    host.Clear();
    // The queue has three items, so 3 is the first index past its end. There is no item to record
    // the failure in, which is why the operation itself fails.
    Run([&] { engine->StartProcessQueueItem(3); });
    EXPECT_EQ(host.Events(), Lines{"Failed(132)"});
    host.Clear();
    // Cleared so that the check below can tell whether the aborted run writes an end time. A lost
    // connection leaves the item without one.
    refused.EndTime = 0;
    server.On("TYPE I").Drop();
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Failed(132)"});
    EXPECT_EQ(refused.EndTime, 0);
}

// The item's error text names the cause: a positive reply out of turn is said to be one, and a
// reset data connection is told as such, never by the 150 that came before it.
TEST_F(EngineQueue, AFailedItemsTextIsNeverAPositiveReply)
{
    TTransItem& early = Item(tdDownload, folder.string(), "e.txt", "/dl");
    TTransItem& reset = Item(tdDownload, folder.string(), "r.txt", "/dl");
    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    // A final reply with no 150 before it. Although 226 is positive, no data was transferred, so
    // the item must not count as done.
    server.On("RETR /dl/e.txt").Reply("226 Done already");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(early.State, tsFailed);
    EXPECT_EQ(Str(early.ErrorText), "Unexpected reply: 226 Done already");

    host.Clear();
    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    // The data connection breaks after three bytes. The text in the item is that of the socket
    // error, neither the 150 before it nor the 426 after it.
    server.On("RETR /dl/r.txt").Reply("150 Opening").ResetData("abc").Reply("426 Connection closed");
    Run([&] { engine->StartProcessQueueItem(1); });
    EXPECT_EQ(reset.State, tsFailed);
    EXPECT_EQ(Str(reset.ErrorText), "Connection reset by peer.");
}

// A local source that is no regular, readable file is refused before anything goes out for it:
// in the starter of a single upload, and in a queue item of each transfer mode.
TEST_F(EngineQueue, OddLocalSourcesAreRefusedBeforeAnythingIsSent)
{
    for (const auto& odd : OddLocalFiles()) {
        SCOPED_TRACE(odd.What);
        const std::string path = (folder / odd.What).string();
        odd.Make(path);
        // Noted before the first attempt, so the comparison at the end of the round covers the
        // direct upload and the three queue items together.
        const std::size_t before = server.Received().size();
        host.Clear();
        // The direct upload throws from the start call itself, with the path in the message. It
        // leaves the engine idle and reports nothing to the host, so there is no event to wait
        // for.
        try {
            engine->StartUpload(W(path), W("x"), false);
            ADD_FAILURE() << "started";
        } catch (const vekftp::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(engine->IsIdle());
        EXPECT_TRUE(host.Events().empty());
        for (const std::uint8_t mode : {tmReplace, tmAltName, tmResume}) {
            SCOPED_TRACE(int(mode));
            TTransItem& item = Item(tdUpload, folder.string(), odd.What, "/home");
            item.Mode = mode;
            item.AltName = u"alt";
            server.On("TYPE I").Reply("200 Type set");
            host.Clear();
            // The queue grows by one item per mode, so the new item is the last one.
            Run([&] { engine->StartProcessQueueItem(static_cast<std::int32_t>(queue.Count() - 1)); });
            EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
            EXPECT_EQ(item.State, tsFailed);
            EXPECT_NE(Str(item.ErrorText).find(path), std::string::npos) << Str(item.ErrorText);
        }
        const auto received = server.Received();
        EXPECT_EQ(Lines(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
                  (Lines{"TYPE I", "TYPE I", "TYPE I"}));
    }
    EXPECT_TRUE(server.DataReceived().empty());
}

// Replacing a local file: the good copy stays until the new one has arrived complete.
TEST_F(EngineQueue, AFailedDownloadKeepsTheLocalCopy)
{
    WriteFile(folder / "a.txt", "good copy");
    TTransItem& item = Item(tdDownload, folder.string(), "a.txt", "/dl");
    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    // Half of the file arrives and then the transfer is refused. What was received must not have
    // touched the old copy.
    server.On("RETR /dl/a.txt").Reply("150 Opening").SendData("half").Reply("426 Connection lost");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(item.State, tsFailed);
    EXPECT_EQ(ReadFile(folder / "a.txt"), "good copy");
    // Exactly one entry in the folder means that no partial file is left next to the copy. The
    // same is checked after the successful run.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    host.Clear();
    Download("/dl/a.txt", "new copy");
    // An item that has failed can be processed again as it is; its state goes from failed to done.
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(item.State, tsDone);
    EXPECT_EQ(ReadFile(folder / "a.txt"), "new copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// No download goes through a link that leads nowhere, whatever way it takes: the single download
// with and without overwrite, and a queue item replacing or resuming. Nothing is asked of the
// server for it, and nothing is made where the link points.
TEST_F(EngineQueue, ALinkToNothingIsNoDownloadTarget)
{
    const fs::path local = folder / "a.txt";
    const fs::path pointed = folder / "elsewhere.txt";
    // Only the link is created. Its target never exists, so opening the link for writing would
    // create a file at the other end.
    fs::create_symlink(pointed, local);
    TTransItem& replace = Item(tdDownload, folder.string(), "a.txt", "/dl");
    TTransItem& resume = Item(tdDownload, folder.string(), "a.txt", "/dl");
    resume.Mode = tmResume;
    struct TCase {
        const char* What;
        std::function<void()> Script;
        std::function<void()> Start;
        // Left empty for the direct downloads. An empty std::function tests as false, and the loop
        // uses that to choose between the two kinds of outcome.
        std::function<std::string()> Failure; // the reason, where the engine keeps one
    };
    const std::vector<TCase> cases = {
        {"download", [] {}, [&] { engine->StartDownload(W("/dl/a.txt"), W(local.string()), false); }, {}},
        {"download, overwrite", [] {}, [&] { engine->StartDownload(W("/dl/a.txt"), W(local.string()), true); }, {}},
        {"queue, replace", [&] { server.On("TYPE I").Reply("200 Type set"); },
         [&] { engine->StartProcessQueueItem(0); }, [&] { return Str(replace.ErrorText); }},
        {"queue, resume",
         [&] {
             // The resume item has a position of 0, so it is tried with REST 0 before the general
             // question with 1 and 0. There is no REST after that because the link is refused
             // before PASV.
             server.On("TYPE I").Reply("200 Type set");
             server.On("REST 0").Reply("350 Restarting at 0");
             server.On("REST 1").Reply("350 Restarting at 1");
             server.On("REST 0").Reply("350 Restarting at 0");
         },
         [&] { engine->StartProcessQueueItem(1); }, [&] { return Str(resume.ErrorText); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        host.Clear();
        c.Script();
        Run(c.Start);
        if (c.Failure) {
            EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
            EXPECT_NE(c.Failure().find("symbolic link"), std::string::npos) << c.Failure();
        } else {
            ASSERT_FALSE(host.Events().empty());
            // Only the last event is compared, as a direct download may send others to the host
            // before its report.
            EXPECT_EQ(host.Events().back(), "Failed(118)");
        }
        EXPECT_TRUE(fs::is_symlink(local));
        // exists() follows links, so this shows that nothing was created where the link points.
        // The entry count below it covers the folder, where just the link itself may be.
        EXPECT_FALSE(fs::exists(pointed));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    // The script must also have been used up. A missing command would otherwise go unnoticed,
    // since a mismatch is only seen for commands that were sent.
    EXPECT_TRUE(server.WaitForScriptEnd());
    for (const auto& line : Sent())
        EXPECT_TRUE(line.rfind("PASV", 0) != 0 && line.rfind("RETR", 0) != 0) << line;
}

// A download that made its file and then fails removes that very file, never one that took its
// name meanwhile; and one that finds another file at its name is no success. Here another writer
// puts its own file in place while the server holds back its final reply.
TEST_F(EngineQueue, AFailedDownloadRemovesOnlyTheFileItMade)
{
    const fs::path local = folder / "new.txt";
    TTransItem& resume = Item(tdDownload, folder.string(), "new.txt", "/dl");
    resume.Mode = tmResume;
    struct TCase {
        const char* What;
        std::string Final;
        // Tells the queue item in resume mode from the direct download; the two report failure in
        // different ways.
        bool Queue;
    };
    const TCase cases[] = {
        {"download fails", "426 Connection lost", false},
        {"download ends well", "226 Done", false},
        {"queue resume fails", "426 Connection lost", true},
        {"queue resume ends well", "226 Done", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        host.Clear();
        if (c.Queue) {
            // The loop runs by reference so that the address of the case tells which one it is.
            // Only the first queue case scripts the general REST question, as its answer is kept
            // for the rest of the connection.
            server.On("TYPE I").Reply("200 Type set");
            server.On("REST 0").Reply("350 Restarting at 0");
            // The client asks once whether the server restarts at all.
            if (&c == &cases[2]) {
                server.On("REST 1").Reply("350 Restarting at 1");
                server.On("REST 0").Reply("350 Restarting at 0");
            }
        }
        server.On("PASV").Passive();
        if (c.Queue)
            server.On("REST 0").Reply("350 Restarting at 0");
        // The data is complete before the stall, so the file is already on disk under its final
        // name when the server pauses. The other writer has that pause to replace it.
        server.On("RETR /dl/new.txt").Reply("150 Opening").SendData("mine").Stall(700).Reply(c.Final);
        if (c.Queue)
            engine->StartProcessQueueItem(0);
        else
            engine->StartDownload(W("/dl/new.txt"), W(local.string()), false);
        // Waits until the download has made its file. The number of rounds is limited so that a
        // download that makes none cannot hang the test.
        for (int i = 0; i < 1000 && !fs::exists(local); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The other file is written under its own name and then renamed over the download's. It is
        // thus a different file under the same name, not new content in the file that the engine
        // has open.
        WriteFile(folder / "theirs.tmp", "theirs");
        fs::rename(folder / "theirs.tmp", local);
        ASSERT_TRUE(host.WaitReport());
        if (c.Queue) {
            // Expected for "226 Done" as well: the bytes arrived, but the name no longer leads to
            // them.
            EXPECT_EQ(resume.State, tsFailed);
        } else {
            EXPECT_EQ(host.Events().back(), "Failed(118)");
        }
        EXPECT_EQ(ReadFile(local), "theirs");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        // Each case needs the name to be free, as the test is about files that the download itself
        // creates.
        fs::remove(local);
    }
}

TEST_F(EngineQueue, StopAndCancelMakeAFileFail)
{
    WriteFile(folder / "a.txt", "bytes");
    TTransItem& up = Item(tdUpload, folder.string(), "a.txt", "/home");

    // Stop does not interrupt the transfer; the file counts as failed once it has ended.
    engine->SetStop(true);
    // The whole exchange is scripted, as the upload runs to its end in spite of the stop. The
    // server has the file and the item still reads "User Cancel".
    Upload("STOR /home/a.txt");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(up.State, tsFailed);
    EXPECT_EQ(Str(up.ErrorText), "User Cancel");
    engine->SetStop(false);

    // A cancel cuts the transfer short: never a done file.
    host.Clear();
    const std::string big(256 * 1024, 'd');
    TTransItem& down = Item(tdDownload, folder.string(), "big.bin", "/dl");
    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("RETR /dl/big.bin")
        .Reply("150 Opening")
        .SendData(big, 1024, 5)
        .Reply("426 Connection closed; transfer aborted");
    // The cancel comes out of the progress callback, so the transfer is certain to be under way.
    // It may be called again on later progress, which must do no harm.
    host.Hook = [this](const TRecordedCall& call) {
        if (call.Name == "Work")
            engine->CancelTransfer();
    };
    Run([&] { engine->StartProcessQueueItem(1); });
    host.Hook = nullptr;
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(down.State, tsFailed);
    EXPECT_FALSE(down.InTransfer);
    EXPECT_FALSE(Str(down.ErrorText).empty());
    // Cut short, and nothing of it takes the file's place.
    const auto work = host.CallsNamed("Work");
    // back() on an empty list would be undefined, so the test ends here if no progress was
    // reported. The last count must lie below the 262144 bytes of the file.
    ASSERT_FALSE(work.empty());
    EXPECT_LT(work.back().Number, static_cast<std::int64_t>(big.size()));
    EXPECT_FALSE(fs::exists(folder / "big.bin"));
    // The connection is still in step.
    server.On("PWD").Reply("257 \"/in/step\"");
    // The next command gets its own reply. Had the 426 of the cancelled transfer been left unread,
    // it would be taken for the answer to PWD.
    EXPECT_EQ(Take(engine->ReadCurrentDir()), "/in/step");
}

TEST_F(EngineQueue, RemoteFolderMadePartByPart)
{
    WriteFile(folder / "f.txt", "f");
    TTransItem& item = Item(tdUpload, folder.string(), "f.txt", "/srv/u/a/b");
    // The whole path is tried first. After the refusal the engine goes to the root path in one
    // step and takes the rest part by part: "a" is there, "b" is not, so it is made and then
    // entered. No second CWD with the full path follows.
    server.On("CWD /srv/u/a/b").Reply("550 No such folder");
    server.On("CWD /srv/u").Reply("250 OK");
    server.On("CWD a").Reply("250 OK");
    server.On("CWD b").Reply("550 No such folder");
    server.On("MKD b").Reply("257 \"b\" created");
    server.On("CWD b").Reply("250 OK");
    Upload("STOR /srv/u/a/b/f.txt");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(item.State, tsDone);
    EXPECT_EQ(Sent(), (Lines{"CWD /srv/u/a/b", "CWD /srv/u", "CWD a", "CWD b", "MKD b", "CWD b", "TYPE I", "PASV",
                             "STOR /srv/u/a/b/f.txt"}));
    // The first call names the folder in which "b" was made, by the relative part that was last
    // entered; the second names the finished target.
    EXPECT_EQ(form.CallsStartingWith("NotifyRemoteChange"),
              (Lines{"NotifyRemoteChange(a,)", "NotifyRemoteChange(/srv/u/a/b,)"}));

    // Every part there although the whole path was refused: the target is reached all the same.
    host.Clear();
    // The same item is used again with a new target, so the processing must take RemoteDir afresh
    // on each run.
    item.RemoteDir = u"/srv/u/c";
    server.On("CWD /srv/u/c").Reply("550 Odd");
    server.On("CWD /srv/u").Reply("250 OK");
    server.On("CWD c").Reply("250 OK");
    Upload("STOR /srv/u/c/f.txt");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    // The server keeps the data of all transfers, so the count includes the upload of the first
    // run.
    EXPECT_EQ(server.DataReceived().size(), 2u);

    // A refused MKD fails the operation.
    host.Clear();
    item.RemoteDir = u"/srv/u/d";
    server.On("CWD /srv/u/d").Reply("550 No such folder");
    server.On("CWD /srv/u").Reply("250 OK");
    server.On("CWD d").Reply("550 No such folder");
    // Without the folder there is nowhere to send the file, and the operation ends before TYPE.
    server.On("MKD d").Reply("550 Permission denied");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Failed(132)"});
}

TEST_F(EngineQueue, TargetsThatAreThereAlreadySendNoCommand)
{
    WriteFile(folder / "f.txt", "f");
    // The first two are the current folder, the last two the root path. Each is recognised despite
    // other case or a trailing slash.
    for (const std::string dir : {"/HOME/", "/home", "/srv/u/", "/SRV/U"}) {
        // Emptied in each round so that the new item is again at index 0.
        queue.Clear();
        Item(tdUpload, folder.string(), "f.txt", dir);
        host.Clear();
        // The item's own spelling goes into the command and an existing trailing slash is not
        // doubled: "/HOME/" gives "/HOME/f.txt" and "/home" gives "/home/f.txt".
        const std::string target = (dir.back() == '/' ? dir : dir + "/") + "f.txt";
        Upload("STOR " + target);
        Run([&] { engine->StartProcessQueueItem(0); });
        EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"}) << dir;
    }
    for (const auto& line : Sent())
        EXPECT_EQ(line.rfind("CWD", 0), std::string::npos) << line;
}

TEST_F(EngineQueue, BusyEngineRefusesQueueOperations)
{
    WriteFile(folder / "a.txt", "a");
    Item(tdUpload, folder.string(), "a.txt", "/home");
    // The late reply keeps the first operation running while the two further starts are tried.
    server.On("TYPE I").Stall(300).Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("STOR /home/a.txt").Reply("150 Ready").ReceiveData().Reply("226 Stored");
    engine->StartProcessQueueItem(0);
    EXPECT_THROW(engine->StartCheckQueue(), vekftp::Exception);
    EXPECT_THROW(engine->StartProcessQueueItem(0), vekftp::Exception);
    // The refused starts must leave the running operation alone. It still ends with one report,
    // and no further event appears for the refusals.
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
}

// --- folder walks ---

class EngineQueueWalk : public EngineQueue {
protected:
    // Each file's speed as the host keeps it: set when the transfer starts.
    void SpeedsOfFiles(TTransItem& item, std::vector<double> speeds)
    {
        // The lambda is mutable because it counts the files itself. It keeps its own copy of the
        // speeds but refers to the item, which has to stay in the queue as long as the hook is
        // set. Files beyond the list leave the speed as it is.
        form.Hook = [&item, speeds, n = std::size_t(0)](const std::string& call) mutable {
            if (call == "SetTransferring(1)" && n < speeds.size())
                item.Speed = speeds[n++];
        };
    }

    void TearDown() override
    {
        // The base class waits for the worker to become idle. Only then can the hook be removed,
        // as the worker might still be calling it.
        EngineQueue::TearDown();
        form.Hook = nullptr;
    }

    // A downloaded folder is entered by its full path and then asked for with PWD. The answer
    // tells the walk where it really is, so pwd can be scripted to differ from dir, as for a
    // folder that leads back up.
    void EnterListing(const std::string& dir, const std::string& pwd, const std::string& lines)
    {
        server.On("CWD " + dir).Reply("250 OK");
        server.On("PWD").Reply("257 \"" + pwd + "\" is current");
        server.On("PASV").Passive();
        server.On("LIST").Reply("150 Listing").SendData(lines).Reply("226 Done");
    }
};

TEST_F(EngineQueueWalk, DownloadWalkRunsFromTheLastEntryAndPutsTheNamesBack)
{
    TTransItem& item = Item(tdDownload, folder.string(), "top", "/r", true);
    // For a folder the alternative name replaces the top local folder, so the files land in "mine"
    // while the server paths keep "top".
    item.Mode = tmAltName;
    item.AltName = u"mine";
    SpeedsOfFiles(item, {2.5, 3.0});
    EnterListing("/r/top", "/r/top",
                 ListedDirLine(".") + ListedDirLine("..") + ListedFileLine("x", 3) + ListedFileLine("y", 4));
    // The listing is worked through from its last entry, so "y" comes before "x".
    Download("/r/top/y", "yyyy");
    Download("/r/top/x", "xxx");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /r/top", "PWD", "PASV", "LIST", "TYPE I", "PASV", "RETR /r/top/y", "TYPE I", "PASV",
                             "RETR /r/top/x", "CWD .."}));
    EXPECT_EQ(ReadFile(folder / "mine" / "y"), "yyyy");
    EXPECT_EQ(ReadFile(folder / "mine" / "x"), "xxx");
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile"),
              (Lines{"ShowTransferFile(/r/top/y,y)", "ShowTransferFile(/r/top/x,x)"}));
    EXPECT_EQ(Str(item.Name), "top");
    EXPECT_EQ(Str(item.LocalDir), folder.string());
    EXPECT_EQ(Str(item.RemoteDir), "/r");
    // The mode is not put back: after the walk it reads tmReplace, whichever one the item started
    // with.
    EXPECT_EQ(item.Mode, tmReplace);
    EXPECT_EQ(item.FileCount, 2);
    // 4 + 3 bytes over two files. The top folder is not counted, so there are 0 folders.
    // RemoteSize is still that of "x", the file handled last.
    EXPECT_EQ(item.ByteCount, 7);
    EXPECT_EQ(item.FolderCount, 0);
    EXPECT_EQ(item.RemoteSize, 3);
    EXPECT_EQ(Str(item.RemoteDate), ListedDate());
    EXPECT_EQ(item.State, tsDone);
    // The mean of the two files' speeds: (2.5 + 3.0) / 2.
    EXPECT_DOUBLE_EQ(item.Speed, 2.75);
    EXPECT_GE(item.EndTime, item.StartTime);
}

// Every entry but the dots is walked, wherever they stand; what cannot be walked fails alone with
// its own line (shown first, then failed), and the walk goes on.
TEST_F(EngineQueueWalk, DownloadWalkStaysInsideTheTree)
{
    TempFolder elsewhere;
    fs::create_directories(folder / "top");
    WriteFile(folder / "top" / "have.txt", "local copy");
    // Planted below the target: neither is written through.
    fs::create_directory_symlink(elsewhere.Path(), folder / "top" / "ln");
    fs::create_symlink(elsewhere / "lf", folder / "top" / "lf");
    TTransItem& item = Item(tdDownload, folder.string(), "top", "/r", true);
    item.Mode = tmSkipExisting;
    // "loop" leads back; a name with a slash would leave the folder.
    EnterListing("/r/top", "/r/top",
                 ListedFileLine("a", 1) + ListedDirLine("..") + ListedFileLine("have.txt", 5) + ListedDirLine("loop") +
                     ListedDirLine("sub") + ListedDirLine("ln") + ListedFileLine("lf", 2) +
                     ListedFileLine("x/../../evil", 1) + ListedDirLine("."));
    // The sub-folder has a file of the same name as the one skipped above it. It must still be
    // fetched, since its own local path is free.
    EnterListing("/r/top/sub", "/r/top/sub", ListedFileLine("have.txt", 2));
    Download("/r/top/sub/have.txt", "hv");
    server.On("CWD ..").Reply("250 OK");
    // "loop" can be entered, but PWD gives a folder the walk is already in. It is not listed, and
    // the way back is the full path because CWD .. would lead above the top.
    server.On("CWD /r/top/loop").Reply("250 OK");
    server.On("PWD").Reply("257 \"/r/top\" is current");
    server.On("CWD /r/top").Reply("250 OK");
    Download("/r/top/a", "a");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /r/top", "PWD", "PASV", "LIST", "CWD /r/top/sub", "PWD", "PASV", "LIST", "TYPE I",
                             "PASV", "RETR /r/top/sub/have.txt", "CWD ..", "CWD /r/top/loop", "PWD", "CWD /r/top",
                             "TYPE I", "PASV", "RETR /r/top/a", "CWD .."}));
    // From the last entry to the first. The skipped have.txt of the top folder is not shown at
    // all, and a folder that fails is shown with a trailing slash.
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile"),
              (Lines{"ShowTransferFile(/r/top/x/../../evil,x/../../evil)", "ShowTransferFile(/r/top/lf,lf)",
                     "ShowTransferFile(/r/top/ln/,ln)", "ShowTransferFile(/r/top/sub/have.txt,have.txt)",
                     "ShowTransferFile(/r/top/loop/,loop)", "ShowTransferFile(/r/top/a,a)"}));
    // Skipping works at every depth; the sub-folder's file had no local copy.
    EXPECT_EQ(ReadFile(folder / "top" / "have.txt"), "local copy");
    EXPECT_EQ(ReadFile(folder / "top" / "sub" / "have.txt"), "hv");
    EXPECT_EQ(ReadFile(folder / "top" / "a"), "a");
    EXPECT_FALSE(fs::exists(folder / "evil"));
    // Nothing was written through either link, neither a folder's content through "ln" nor a file
    // through "lf".
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    // The folders are ln, sub and loop. The files are the evil name, lf, sub/have.txt and a;
    // failed ones count, the skipped one does not. The bytes are those that arrived: 2 for "hv"
    // and 1 for "a".
    EXPECT_EQ(item.FolderCount, 3);
    EXPECT_EQ(item.FileCount, 4);
    EXPECT_EQ(item.ByteCount, 3);
    EXPECT_EQ(item.Mode, tmReplace);
    // The files fetched after the failures do not make the item done.
    EXPECT_EQ(item.State, tsFailed);
}

TEST_F(EngineQueueWalk, DownloadWalkEndsBelowTheDepthBound)
{
    // With an empty remote folder the path starts at the root, so the first folder is "/d".
    TTransItem& item = Item(tdDownload, folder.string(), "d", "", true);
    // Every folder holds a deeper one, each with a new name: the one below the bound fails alone.
    std::string remote = "/d";
    for (int depth = 0; depth < 128; ++depth) {
        EnterListing(remote, remote, ListedDirLine("d"));
        remote += "/d";
    }
    // After the loop the path has 129 parts, one more than was entered. Taking off the last "/d"
    // gives the deepest folder entered, to which the walk returns after refusing the one below.
    // From there one CWD .. is sent for each of the 128 levels.
    server.On("CWD " + remote.substr(0, remote.size() - 2)).Reply("250 OK");
    for (int depth = 0; depth < 128; ++depth)
        server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_TRUE(server.WaitForScriptEnd());
    // 127 sub-folders that were entered and the refused one; the top folder itself is not counted.
    EXPECT_EQ(item.FolderCount, 128);
    EXPECT_EQ(item.State, tsFailed);
    EXPECT_EQ(Str(item.ErrorText), "Folder tree too deep: " + remote);
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile"), Lines{"ShowTransferFile(" + remote + "/,d)"});
}

// Listed sizes that add up past the largest count do not overflow the total: it counts what arrived.
TEST_F(EngineQueueWalk, DownloadWalkCountsTheBytesThatArrived)
{
    TTransItem& item = Item(tdDownload, folder.string(), "top", "/r", true);
    // Two sizes of 5 * 10^18 add up to 10^19, above the largest signed 64-bit value of about 9.22
    // * 10^18.
    EnterListing("/r/top", "/r/top",
                 ListedFileLine("x", 5000000000000000000) + ListedFileLine("y", 5000000000000000000) +
                     ListedFileLine("z", 9));
    server.On("TYPE I").Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("RETR /r/top/z").Reply("550 Gone meanwhile");
    Download("/r/top/y", "yy");
    Download("/r/top/x", "xxx");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    // All three files count, also the refused "z", but only 2 + 3 bytes were received.
    EXPECT_EQ(item.FileCount, 3);
    EXPECT_EQ(item.ByteCount, 5);
    EXPECT_EQ(item.State, tsFailed);
}

TEST_F(EngineQueueWalk, EmptyDownloadWalkHasNoSpeed)
{
    TTransItem& item = Item(tdDownload, folder.string(), "empty", "/r", true);
    // A leftover from earlier that has to be overwritten: with no files the mean is 0, not the old
    // value.
    item.Speed = 9;
    EnterListing("/r/empty", "/r/empty", ListedDirLine(".") + ListedDirLine(".."));
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_TRUE(fs::is_directory(folder / "empty"));
    EXPECT_EQ(item.Speed, 0);
}

TEST_F(EngineQueueWalk, StopEndsTheWalkAfterTheRunningFile)
{
    TTransItem& item = Item(tdDownload, folder.string(), "top", "/r", true);
    // The stop is set as soon as the first file starts, so it falls into a running transfer.
    form.Hook = [this](const std::string& call) {
        if (call == "SetTransferring(1)")
            engine->SetStop(true);
    };
    EnterListing("/r/top", "/r/top", ListedFileLine("x", 3) + ListedFileLine("y", 4));
    Download("/r/top/y", "yyyy");
    Run([&] { engine->StartProcessQueueItem(0); });
    engine->SetStop(false);
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    // The file ran to its end, counts as cancelled, and no CWD .. follows.
    EXPECT_EQ(Sent(), (Lines{"CWD /r/top", "PWD", "PASV", "LIST", "TYPE I", "PASV", "RETR /r/top/y"}));
    // The complete file stays on disk although the item counts as failed. "x" is not asked for any
    // more.
    EXPECT_EQ(ReadFile(folder / "top" / "y"), "yyyy");
    EXPECT_EQ(item.State, tsFailed);
    EXPECT_EQ(Str(item.ErrorText), "User Cancel");
    EXPECT_EQ(item.FileCount, 1);
    // The names are put back after a stopped walk as well, so the item can be started again.
    EXPECT_EQ(Str(item.Name), "top");
}

TEST_F(EngineQueueWalk, UploadWalkMakesMissingFoldersAndSendsEachFile)
{
    fs::create_directories(folder / "top" / "sub");
    WriteFile(folder / "top" / "sub" / "b.txt", "bbbbb");
    // A link back to the top is not descended: it fails with its own line.
    fs::create_directory_symlink(folder / "top", folder / "top" / "sub" / "loop");
    TTransItem& item = Item(tdUpload, folder.string(), "top", "/srv/u", true);
    SpeedsOfFiles(item, {4.0});
    const std::string loop = (folder / "top" / "sub" / "loop").string();
    // The target is entered twice: once to make sure that it exists and once by the walk itself.
    // The sub-folder is tried by its bare name, made if it is refused, and then entered by its
    // full path.
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD sub").Reply("550 No such folder");
    server.On("MKD sub").Reply("257 \"sub\" created");
    server.On("CWD /srv/u/top/sub").Reply("250 OK");
    Upload("STOR /srv/u/top/sub/b.txt");
    // One step up out of "sub" and one out of "top". The link inside "sub" was never entered, so
    // it adds none.
    server.On("CWD ..").Reply("250 OK");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /srv/u/top", "CWD /srv/u/top", "CWD sub", "MKD sub", "CWD /srv/u/top/sub", "TYPE I",
                             "PASV", "STOR /srv/u/top/sub/b.txt", "CWD ..", "CWD .."}));
    ASSERT_EQ(server.DataReceived().size(), 1u);
    EXPECT_EQ(server.DataReceived()[0], "bbbbb");
    const std::string local = (folder / "top" / "sub" / "b.txt").string();
    // In a walk an uploaded file is shown twice, while an entry that is refused, such as the link,
    // is shown once.
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile"),
              (Lines{"ShowTransferFile(" + local + ",b.txt)", "ShowTransferFile(" + local + ",b.txt)",
                     "ShowTransferFile(" + loop + "/,loop)"}));
    EXPECT_EQ(
        form.CallsStartingWith("NotifyRemoteChange"),
        (Lines{"NotifyRemoteChange(/srv/u,)", "NotifyRemoteChange(/srv/u/top,)", "NotifyRemoteChange(/srv/u/top,)",
               "NotifyRemoteChange(/srv/u/top/sub,)", "NotifyRemoteChange(/srv/u/top/sub,)"}));
    EXPECT_EQ(Str(item.Name), "top");
    EXPECT_EQ(Str(item.RemoteDir), "/srv/u");
    EXPECT_EQ(item.State, tsFailed);
    EXPECT_EQ(Str(item.ErrorText), "symbolic link to a folder, not followed");
    // The link counts neither as a folder nor as a file, so the totals cover only "sub" and b.txt.
    // The 5 bytes are those of b.txt.
    EXPECT_EQ(item.FolderCount, 1);
    EXPECT_EQ(item.FileCount, 1);
    EXPECT_EQ(item.ByteCount, 5);
    EXPECT_EQ(item.LocalSize, 5);
    EXPECT_DOUBLE_EQ(item.Speed, 4.0);

    // A sub-folder that is there already is entered by its bare name, then by its full path.
    host.Clear();
    // The same failed item is walked again. Without the MKD the rest of the order stays the same.
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD sub").Reply("250 OK");
    server.On("CWD /srv/u/top/sub").Reply("250 OK");
    Upload("STOR /srv/u/top/sub/b.txt");
    server.On("CWD ..").Reply("250 OK");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(server.DataReceived().size(), 2u);
}

// A FIFO, socket, device or unreadable file met by the walk fails as that file, unopened (a FIFO
// would hold the walk for ever); the walk sends the rest and the item ends failed.
TEST_F(EngineQueueWalk, UploadWalkFailsOddEntriesAndGoesOn)
{
    fs::create_directories(folder / "top");
    WriteFile(folder / "top" / "a.txt", "aaa");
    for (const auto& odd : OddLocalFiles())
        if (!odd.IsFolder)
            odd.Make(folder / "top" / odd.What);
    TTransItem& item = Item(tdUpload, folder.string(), "top", "/srv/u", true);
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD /srv/u/top").Reply("250 OK");
    // The only upload in the script. The odd entries may come before or after it in the
    // enumeration, but send nothing either way.
    Upload("STOR /srv/u/top/a.txt");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /srv/u/top", "CWD /srv/u/top", "TYPE I", "PASV", "STOR /srv/u/top/a.txt", "CWD .."}));
    EXPECT_EQ(server.DataReceived(), Lines{"aaa"});
    EXPECT_EQ(item.State, tsFailed);
    // The text belongs to whichever odd file came last, so only the folder they share is looked
    // for.
    EXPECT_NE(Str(item.ErrorText).find((folder / "top").string()), std::string::npos) << Str(item.ErrorText);
    // Each is shown before it fails, so its reason is its own.
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile").size(), 6u);
    // a.txt and four odd files: two lines shown for the uploaded one and one for each refused file
    // make the 6 above.
    EXPECT_EQ(item.FileCount, 5);
}

TEST_F(EngineQueueWalk, UploadWalkSkipsWhatTheTopRemoteFolderHolds)
{
    fs::create_directories(folder / "top" / "sub");
    WriteFile(folder / "top" / "a.txt", "top copy");
    WriteFile(folder / "top" / "sub" / "a.txt", "sub copy");
    TTransItem& item = Item(tdUpload, folder.string(), "top", "/srv/u", true);
    item.Mode = tmSkipExisting;
    // Only the top remote folder is cached: the sub-folder's file is sent.
    EnterAndList("/srv/u/top", ListedFileLine("A.TXT", 8) + ListedDirLine("sub"));
    // The listing above only serves to learn which files are there. The walk then enters the
    // target in its usual two steps.
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD sub").Reply("250 OK");
    server.On("CWD /srv/u/top/sub").Reply("250 OK");
    Upload("STOR /srv/u/top/sub/a.txt");
    server.On("CWD ..").Reply("250 OK");
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    ASSERT_EQ(server.DataReceived().size(), 1u);
    EXPECT_EQ(server.DataReceived()[0], "sub copy");
    // The top copy was matched with "A.TXT" regardless of case and skipped, and a skipped file is
    // not counted.
    EXPECT_EQ(item.FileCount, 1);
    EXPECT_EQ(item.Mode, tmReplace);
}

// A folder that cannot be made, or read, fails alone with its own line; the item fails and the
// operation, which only the connection can fail, goes on.
TEST_F(EngineQueueWalk, UploadWalkFoldersThatCannotBeMadeFailAlone)
{
    fs::create_directories(folder / "top" / "sub");
    WriteFile(folder / "top" / "a.txt", "aaa");
    TTransItem& top = Item(tdUpload, folder.string(), "top", "/srv/u", true);
    TTransItem& gone = Item(tdUpload, folder.string(), "gone", "/srv/u", true);
    server.On("CWD /srv/u/top").Reply("250 OK");
    server.On("CWD /srv/u/top").Reply("250 OK");
    // Enumeration order decides which comes first.
    for (const auto& entry : fs::directory_iterator(folder / "top")) {
        // The script must follow the order in which the engine meets the entries. The engine does
        // not sort them, so the test reads the same unchanged folder and scripts each entry as it
        // comes.
        if (entry.path().filename() == "sub") {
            server.On("CWD sub").Reply("550 No such folder");
            server.On("MKD sub").Reply("550 Permission denied");
        } else {
            Upload("STOR /srv/u/top/a.txt");
        }
    }
    // A single step up, out of "top". The walk never got into "sub", so it must not leave it
    // either.
    server.On("CWD ..").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(0); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    // The file next to the refused folder is sent, whichever of the two came first.
    EXPECT_EQ(server.DataReceived(), Lines{"aaa"});
    EXPECT_EQ(top.State, tsFailed);
    EXPECT_EQ(Str(top.ErrorText), "550:\"Permission denied\"");
    EXPECT_EQ(form.CallsStartingWith("ShowTransferFile(" + (folder / "top" / "sub").string()),
              Lines{"ShowTransferFile(" + (folder / "top" / "sub").string() + "/,sub)"});
    // A local folder that is not there: nothing is sent for it beyond the target folder.
    host.Clear();
    // The target folder is settled before the local one is opened. No second CWD and no CWD ..
    // follow, because the walk does not begin.
    server.On("CWD /srv/u/gone").Reply("250 OK");
    Run([&] { engine->StartProcessQueueItem(1); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(132)"});
    EXPECT_EQ(gone.State, tsFailed);
    EXPECT_NE(Str(gone.ErrorText).find("Cannot open local folder"), std::string::npos) << Str(gone.ErrorText);
}

} // namespace
