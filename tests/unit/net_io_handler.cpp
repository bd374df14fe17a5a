// The socket I/O handler: line reading, stream transfer with its size rules and work events,
// drops from another thread, connect deadlines, pending input, IPv6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/net/IdCancelSource.h"
#include "platform/net/IdException.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdTCPConnection.h"
#include "platform/rtl/FileStreams.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestSockets.h"

namespace vekftp {
namespace {

using test::ScriptedFtpServer;

// A client connected to a server that sends raw, then closes (unless keepOpen).
struct RawPeer {
    // Declared before the client, so it is constructed first and destroyed last: the client never
    // outlives the server it is connected to.
    ScriptedFtpServer server;
    TIdTCPClient client;
    explicit RawPeer(const std::string& raw, bool keepOpen = false, int readTimeout = 2000)
    {
        // The script has to be complete before Connect below, since the server starts on it when
        // the connection arrives. With keepOpen the stall takes the place of the close, so a test
        // can tell a silent peer from a closed one.
        auto& step = server.OnConnect().Raw(raw);
        if (keepOpen)
            step.Stall(5000);
        else
            step.Drop();
        client.SetHost(server.Host());
        client.SetPort(server.Port());
        client.SetReadTimeout(readTimeout);
        client.Connect();
    }
    TIdIOHandler& IO() { return *client.IOHandler(); }
};

// Two ends of one loopback connection, both through the network layer.
struct Pair {
    TIdSimpleServer listener;
    TIdTCPClient client;
    Pair()
    {
        listener.BoundIP = "127.0.0.1";
        listener.AcceptWait = 3000;
        // The port is not chosen here, so the listener must be listening before its binding can
        // tell the client where to connect. Connect then returns before AcceptPeer runs because
        // the kernel finishes the handshake from the listen queue; that is why one thread can
        // build both ends.
        listener.StartListening();
        client.SetHost("127.0.0.1");
        client.SetPort(listener.Binding().Port());
        client.SetReadTimeout(3000);
        client.Connect();
        listener.AcceptPeer();
        listener.IOHandler()->ReadTimeout = 3000;
    }
    TIdIOHandler& Near() { return *client.IOHandler(); }
    TIdIOHandler& Far() { return *listener.IOHandler(); }
};

TEST(LineReader, SplitsAtLineFeedAndDropsTheCarriageReturnBeforeIt)
{
    // A carriage return goes only when it stands directly before the line feed: "a\r\r\n" keeps
    // its first one and "a\rb\n" keeps the one in the middle. Text cut off by the close still
    // comes back as a last line, while an empty input gives no line at all.
    struct Case {
        std::string raw;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"\r\n\n", {"", ""}},
        {"last without end", {"last without end"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        RawPeer peer(c.raw);
        for (const auto& expected : c.lines)
            EXPECT_EQ(peer.IO().ReadLn(), expected) << c.raw;
        // One read beyond the expected lines has to throw, which proves that no extra line was
        // made up. This matters for the unterminated case, where the close first ends a line and
        // is reported as an exception on the next call.
        EXPECT_THROW(peer.IO().ReadLn(), EIdConnClosedGracefully) << c.raw;
        EXPECT_TRUE(peer.IO().PeerClosed());
    }
}

TEST(LineReader, MaxLineLength)
{
    // The limit counts the text without its line end: ten characters pass with a maximum of 10
    // although twelve bytes arrive, and eleven do not. The first two rows put the default between
    // 16384 and 16385.
    struct Case {
        std::size_t length;
        int max;
        bool fits;
    } cases[] = {
        {16384, IdMaxLineLengthDefault, true},
        {16385, IdMaxLineLengthDefault, false},
        {10, 10, true},
        {11, 10, false},
        {100000, IdMaxLineLengthDefault, false},
    };
    for (const auto& c : cases) {
        RawPeer peer(std::string(c.length, 'x') + "\r\n");
        // Set after the connection is made but before the first ReadLn, the call that applies it.
        peer.IO().MaxLineLength = c.max;
        if (c.fits)
            EXPECT_EQ(peer.IO().ReadLn().size(), c.length);
        else
            EXPECT_THROW(peer.IO().ReadLn(), EIdReadLnMaxLineLengthExceeded) << c.length;
    }
    // An endless line is refused without waiting for its end.
    RawPeer endless(std::string(20000, 'y'), true);
    // No line feed and no close ever arrive here, so the 20000 buffered bytes alone must trigger
    // the exception. An expired wait would give an empty line instead, and the expectation would
    // fail.
    EXPECT_THROW(endless.IO().ReadLn(), EIdReadLnMaxLineLengthExceeded);
}

TEST(LineReader, ExpiredWaitGivesAnEmptyLine)
{
    ScriptedFtpServer server;
    // The 400 ms gap is longer than the 100 ms read timeout, so a few reads expire between "par"
    // and "tial". The last stall keeps the connection open, so the line is ended by its line feed
    // and not by a close.
    server.OnConnect().Raw("par").Stall(400).Raw("tial\r\n").Stall(3000);
    TIdTCPClient client;
    client.SetHost(server.Host());
    client.SetPort(server.Port());
    client.SetReadTimeout(100);
    client.Connect();
    auto& io = *client.IOHandler();
    std::string line;
    int empties = 0;
    // An empty result is ambiguous, as a blank line gives one too; ReadLnTimedOut tells the two
    // apart. The cap of 50 ends the loop after about five seconds if the rest never comes.
    while ((line = io.ReadLn()).empty() && io.ReadLnTimedOut() && empties < 50)
        ++empties;
    EXPECT_GT(empties, 0);
    // The three bytes that came before the gap must survive each expired wait: a read that threw
    // them away would return "tial" here.
    EXPECT_EQ(line, "partial");
    EXPECT_FALSE(io.ReadLnTimedOut());
}

// The sources WriteStream meets: bytes in memory, and a local file (sent straight from the file)
// whose stream still holds the bytes written to it in its own buffer.
enum class SourceKind { Memory, File };

// Owns the stream and, for a file, the temporary file under it. The tests reach the stream through
// operator*, so they run the same code for both kinds.
class Source {
public:
    Source(SourceKind kind, const std::string& bytes)
    {
        if (kind == SourceKind::Memory) {
            stream_ = std::make_unique<TMemoryStream>(bytes);
            return;
        }
        // mkstemp replaces the X's in this array, so it must be writable and not a string literal.
        // The descriptor serves just to create a unique file; it is closed at once and the stream
        // opens the same path itself.
        char name[] = "/tmp/vekftp-source-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp");
        close(fd);
        path_ = name;
        auto file = std::make_unique<TFileCreateStream>(path_);
        // Small writes leave a tail in the stream's own buffer. The last piece is whatever
        // remains: 1048593 bytes make 1048 pieces of 1000 and one of 593.
        for (std::size_t at = 0; at < bytes.size(); at += 1000)
            file->WriteBuffer(bytes.data() + at, std::int64_t(std::min<std::size_t>(1000, bytes.size() - at)));
        stream_ = std::move(file);
    }
    ~Source()
    {
        // Members are destroyed after this body, so without the reset the stream would still be
        // open when its path is removed. An empty path_ marks a memory source, which has no file
        // to remove.
        stream_.reset();
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TStream& operator*() { return *stream_; }

private:
    std::unique_ptr<TStream> stream_;
    std::string path_;
};

const char* NameOf(SourceKind kind)
{
    return kind == SourceKind::Memory ? "memory" : "file";
}

TEST(Streams, WriteStreamSizeRules)
{
    struct Case {
        std::int64_t position, size;
        std::string sent;
        std::string readAfter; // what the source reads next: its position moved past what was sent
    } cases[] = {
        {4, 0, "0123456789", ""}, // 0: the whole stream from the start
        {4, -1, "456789", ""}, // -1: from the position to the end
        {4, 3, "456", "789"},
        {10, -1, "", ""},
    };
    for (const SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(NameOf(kind)) + " " + std::to_string(c.position) + " " + std::to_string(c.size));
            Pair pair;
            Source source(kind, "0123456789");
            (*source).SetPosition(c.position);
            pair.Near().WriteStream(*source, c.size);
            // ReceiveStream gets no count below, so it reads until the peer closes, and this close
            // is what ends it. Sending everything before receiving works on one thread because ten
            // bytes fit in the socket buffers.
            pair.client.Disconnect();
            TMemoryStream target;
            pair.Far().ReceiveStream(target);
            EXPECT_EQ(target.DataString(), c.sent);
            // Asks for more than the source can hold and keeps just what was read. For position 4
            // and size 3, "456" was sent and the position is 7, so this yields "789"; the other
            // rows have reached the end and yield nothing.
            std::string rest(16, '\0');
            rest.resize(static_cast<std::size_t>((*source).Read(rest.data(), 16)));
            EXPECT_EQ(rest, c.readAfter);
        }
    }
}

// Larger than the file stream's buffer and the send block, with the tail still unwritten in the
// stream's buffer when the transfer starts.
TEST(Streams, LargeSourcesAreByteExact)
{
    std::string bytes(1024 * 1024 + 17, '\0');
    // The i / 251 term breaks the 256-byte period of i * 7, so a lost or repeated block changes
    // the data even when its size is a multiple of 256: byte 0 is 0, while byte 256 is (1792 + 1)
    // & 0xFF = 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    for (const SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
        SCOPED_TRACE(NameOf(kind));
        Pair pair;
        Source source(kind, bytes);
        // A megabyte may not fit in the socket buffers, so sending needs its own thread: with
        // nobody reading, WriteStream could block and the test would never get to ReceiveStream.
        std::thread writer([&] {
            pair.Near().WriteStream(*source);
            pair.client.Disconnect();
        });
        TMemoryStream target;
        pair.Far().ReceiveStream(target);
        writer.join();
        // Compared inside EXPECT_TRUE so that a failure prints the received size and not two
        // megabyte-long strings.
        EXPECT_TRUE(target.DataString() == bytes) << target.DataString().size();
        EXPECT_EQ((*source).Position(), std::int64_t(bytes.size()));
    }
}

// A local file that another writer cuts short or lengthens once the first block has been read:
// a source that ends before its measured size fails the transfer, one that grows is sent at
// the size it had when the transfer began.
TEST(Streams, WriteStreamSendsTheMeasuredSizeOrFails)
{
    class TChangedWhileRead : public TFileStream {
    public:
        TChangedWhileRead(const std::string& path, std::int64_t newSize)
            : TFileStream(path, fmOpenReadWrite), newSize_(newSize)
        {
        }
        std::int64_t Read(void* buffer, std::int64_t count) override
        {
            const std::int64_t n = TFileStream::Read(buffer, count);
            if (!changed_ && ::ftruncate(Handle(), newSize_) != 0)
                ADD_FAILURE() << "ftruncate";
            changed_ = true;
            return n;
        }

    private:
        std::int64_t newSize_;
        bool changed_ = false;
    };
    constexpr std::int64_t measured = 1 << 20;
    struct Case {
        const char* what;
        std::int64_t newSize;
        bool fails;
    } cases[] = {{"cut to nothing", 0, true}, {"cut short", measured / 2, true}, {"grown", 2 * measured, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[] = "/tmp/vekftp-changed-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            TFileCreateStream(name).SetSize(measured);
        }
        Pair pair;
        TChangedWhileRead source(name, c.newSize);
        bool failed = false;
        std::thread writer([&] {
            try {
                pair.Near().WriteStream(source);
            } catch (const EIdSourceChanged& e) {
                failed = true;
                EXPECT_STREQ(e.what(), "File changed while it was sent.");
            }
            pair.client.Disconnect();
        });
        TMemoryStream target;
        pair.Far().ReceiveStream(target);
        writer.join();
        EXPECT_EQ(failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(target.Size(), measured);
        }
        unlink(name);
    }
}

// An intercept sees every byte sent, a file's too.
TEST(Streams, InterceptSeesWhatAFileSends)
{
    // Declared before the pair, so it outlives the handler that is given its address.
    struct Recorder : TIdConnectionIntercept {
        std::string sent;
        void Send(const std::string& data) override { sent += data; }
    } recorder;
    Pair pair;
    Source source(SourceKind::File, "0123456789");
    pair.Near().Intercept = &recorder;
    pair.Near().WriteStream(*source);
    // Detached before the disconnect, so the recording covers the transfer and nothing else.
    pair.Near().Intercept = nullptr;
    pair.client.Disconnect();
    TMemoryStream target;
    pair.Far().ReceiveStream(target);
    EXPECT_EQ(target.DataString(), "0123456789");
    EXPECT_EQ(recorder.sent, "0123456789");
}

TEST(Streams, ReceiveWritesAtThePositionAndCutsTheRest)
{
    Pair pair;
    pair.Far().Write("abc");
    pair.listener.Disconnect();
    // Sixteen bytes are there beforehand and writing starts at 2, so "abc" fills 2 to 4 and the
    // target must end at length 5. Without the cut, eleven old X's would follow.
    TMemoryStream target("XXXXXXXXXXXXXXXX");
    target.SetPosition(2);
    pair.Near().ReceiveStream(target);
    EXPECT_EQ(target.DataString(), "XXabc");
}

TEST(Streams, ReceiveExactCountLeavesTheRestBuffered)
{
    Pair pair;
    // The reply line and the data travel in one write, so ReadLn may pull the data into the
    // handler's input buffer. ReceiveStream must take those bytes first, or "HELLO" would be lost.
    pair.Far().Write("200 ok\r\nHELLOworld");
    EXPECT_EQ(pair.Near().ReadLn(), "200 ok");
    TMemoryStream first;
    pair.Near().ReceiveStream(first, 5);
    EXPECT_EQ(first.DataString(), "HELLO");
    pair.listener.Disconnect();
    TMemoryStream tooShort;
    // Five bytes are left when the peer closes, half of the ten asked for. The short transfer is
    // an error, yet what did arrive stays in the target.
    EXPECT_THROW(pair.Near().ReceiveStream(tooShort, 10), EIdConnClosedGracefully);
    EXPECT_EQ(tooShort.DataString(), "world");
}

// Turns the work callbacks of one component into a list of strings, so that order and values are
// checked with one comparison. The callbacks capture this, so the log must stay at its address
// while events can fire.
struct WorkLog {
    std::vector<std::string> events;
    void Attach(TIdComponent& c)
    {
        c.OnWorkBegin = [this](TIdComponent*, TWorkMode m, std::int64_t max) {
            events.push_back(std::string(m == wmRead ? "R" : "W") + "begin " + std::to_string(max));
        };
        c.OnWork = [this](TIdComponent*, TWorkMode, std::int64_t n) { events.push_back(std::to_string(n)); };
        c.OnWorkEnd = [this](TIdComponent*, TWorkMode m) { events.push_back(m == wmRead ? "Rend" : "Wend"); };
    }
};

TEST(Streams, OneWorkEventPerChunk)
{
    for (const SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
        SCOPED_TRACE(NameOf(kind));
        Pair pair;
        WorkLog sent, received;
        sent.Attach(pair.client);
        received.Attach(pair.listener);
        // With chunks of four bytes, ten bytes travel as 4, 4 and 2. OnWork reports running
        // totals, which makes 4, 8, 10 and not the chunk sizes.
        pair.Near().SendBufferSize = 4;
        pair.Far().RecvBufferSize = 4;
        Source source(kind, "0123456789");
        pair.Near().WriteStream(*source);
        // The sender is done and closed before the receiver starts, so all the bytes are on their
        // way by then and the receiver is not paced by separate sends.
        pair.client.Disconnect();
        TMemoryStream target;
        pair.Far().ReceiveStream(target);
        EXPECT_EQ(sent.events, (std::vector<std::string>{"Wbegin 10", "4", "8", "10", "Wend"}));
        // The receiver begins with 0 because it was given no count and learns the size when the
        // peer closes; the sender knows its 10 from the source.
        EXPECT_EQ(received.events, (std::vector<std::string>{"Rbegin 0", "4", "8", "10", "Rend"}));
        EXPECT_EQ(target.DataString(), "0123456789");
    }
}

TEST(Streams, DropFromAnotherThreadFailsTheTransfer)
{
    { // a read waiting for data
        Pair pair;
        // The delay lets ReceiveStream enter its wait first. The far end sends nothing, so the
        // transfer can end by this drop or by the 3000 ms read timeout, and the expected exception
        // type tells which it was.
        std::thread dropper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pair.client.Disconnect();
        });
        TMemoryStream target;
        EXPECT_THROW(pair.Near().ReceiveStream(target), EIdClosedSocket);
        dropper.join();
        EXPECT_TRUE(pair.Near().ClosedByUs());
    }
    { // a write blocked by a peer that does not read
        Pair pair;
        std::thread dropper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pair.client.Disconnect();
        });
        // 64 MiB is far more than the socket buffers hold and the far end never reads, so the
        // write is still blocked when the drop comes after 200 ms.
        TMemoryStream source(std::string(64 << 20, 'z'));
        EXPECT_THROW(pair.Near().WriteStream(source), EIdClosedSocket);
        dropper.join();
    }
    { // a drop from the progress handler on the transfer's own thread
        Pair pair;
        pair.Far().Write(std::string(100000, 'q'));
        pair.Near().RecvBufferSize = 1024;
        // This runs inside ReceiveStream, so the connection is closed beneath a transfer that is
        // still on the stack. With 1024-byte reads of 100000 bytes, most of the data is
        // outstanding at the first event, and the transfer must notice the close and not carry on.
        pair.client.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t) { pair.client.Disconnect(); };
        TMemoryStream target;
        EXPECT_THROW(pair.Near().ReceiveStream(target), EIdClosedSocket);
    }
}

// A peer of plain sockets that reads nothing until asked, so that what reached it can be counted.
struct CountingPeer {
    int listener = -1, fd = -1;
    TIdTCPClient client;
    CountingPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address was zeroed, so port 0 lets the kernel choose one, and getsockname writes the
        // chosen port back into the structure for the client to use.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listener");
        client.SetHost("127.0.0.1");
        client.SetPort(ntohs(a.sin_port));
        client.SetReadTimeout(3000);
        client.Connect();
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~CountingPeer()
    {
        close(fd);
        close(listener);
    }
    // FIONREAD gives the bytes that have arrived and not been read, without consuming them. A
    // failed call leaves the count at 0.
    std::int64_t Queued() const
    {
        int n = 0;
        ioctl(fd, FIONREAD, &n);
        return n;
    }
    // What is queued once nothing more arrives: the sender is held up by the full window.
    std::int64_t WaitUntilFull() const
    {
        // Full means the same nonzero count in two samples 50 ms apart. Zero does not qualify,
        // since the sender may not have started yet. After 100 samples, about five seconds, the
        // last count is returned as it is.
        std::int64_t last = -1;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::int64_t now = Queued();
            if (now > 0 && now == last)
                return now;
            last = now;
        }
        return last;
    }
    struct End {
        std::int64_t bytes = 0;
        int error = 0; // 0: the sender's normal end
    };
    // Reads until the close, an error or five seconds of silence. The byte count is kept in each
    // case, so a caller can see how much came before a reset. A failing poll is reported as a
    // timeout too.
    End ReadToTheEnd() const
    {
        End end;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                end.error = ETIMEDOUT;
                return end;
            }
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n == 0)
                return end;
            if (n < 0) {
                end.error = errno;
                return end;
            }
            end.bytes += n;
        }
    }
};

TEST(Streams, DropResetsAndDiscardsWhatOurSideHolds)
{
    CountingPeer peer;
    TMemoryStream source(std::string(64 << 20, 'z'));
    // The exception has to be caught on this thread: one that escaped a std::thread would
    // terminate the whole test program.
    std::thread writer([&] { EXPECT_THROW(peer.client.IOHandler()->WriteStream(source), EIdClosedSocket); });
    const std::int64_t queued = peer.WaitUntilFull();
    peer.client.Disconnect();
    // Joined before anything is read, so it must be the drop that frees the blocked write, not
    // room made by the reader.
    writer.join();
    const auto end = peer.ReadToTheEnd();
    // The peer learns the upload was cut, not that it ended; and what was still queued on our side
    // (megabytes on loopback) never follows: at most a segment was under way.
    EXPECT_EQ(end.error, ECONNRESET);
    EXPECT_LE(end.bytes, queued + 64 * 1024) << "queued at the drop: " << queued;
}

TEST(Streams, CloseAfterTheStreamDeliversEverything)
{
    CountingPeer peer;
    const std::int64_t size = 16 << 20; // more than the socket buffers take, so some is queued at the close
    TMemoryStream source(std::string(static_cast<std::size_t>(size), 'z'));
    // Here Disconnect follows a WriteStream that has returned, so no transfer is being cut: the
    // queued rest must arrive and the peer must see a normal end. In the test above the same call,
    // made during the transfer, causes a reset.
    std::thread writer([&] {
        peer.client.IOHandler()->WriteStream(source);
        peer.client.Disconnect();
    });
    // Has to run while the writer is still going, because WriteStream cannot finish until the
    // reader makes room.
    const auto end = peer.ReadToTheEnd();
    writer.join();
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(end.bytes, size);
}

TEST(Streams, ReadTimeoutRaises)
{
    Pair pair;
    // Replaces the 3000 ms set by Pair. Unlike ReadLn, which answers an expired wait with an empty
    // line, ReceiveStream must raise, as a partial stream could pass for a complete one.
    pair.Near().ReadTimeout = 150;
    TMemoryStream target;
    EXPECT_THROW(pair.Near().ReceiveStream(target), EIdReadTimeout);
}

TEST(Connect, DeadlineAndDrop)
{
    const test::TUnansweringListener unanswering;
    TIdTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(unanswering.Port());
    client.SetConnectTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Connect();
        ADD_FAILURE() << "connected to a full queue";
    } catch (const EIdConnectTimeout& e) {
        EXPECT_STREQ(e.what(), "Connect timed out.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // No deadline of ours: a drop from another thread still ends the wait.
    client.SetConnectTimeout(0);
    std::thread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.IOHandler()->Close();
    });
    EXPECT_THROW(client.Connect(), EIdClosedSocket);
    dropper.join();
}

// A cancel request from another thread ends waits that have no limit of its own by the end of its
// grace (a connect, a reply not sent), closing the connection; a reply that comes within the grace
// is read, and no command goes out while the request stands.
TEST(Cancel, ARequestEndsEveryWaitByItsGrace)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedFtpServer&)> script; // null: connect to a listener that never accepts
        int replyCode; // the reply read after the cancel; 0: the wait is cut
    };
    const Case cases[] = {
        {"a connect that never completes", nullptr, 0},
        {"a greeting never sent", [](ScriptedFtpServer& s) { s.OnConnect().Stall(20000); }, 0},
        {"a greeting sent within the grace", [](ScriptedFtpServer& s) { s.OnConnect().Stall(500).Reply("220 hi"); },
         220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server;
        std::unique_ptr<test::TUnansweringListener> unanswering;
        if (c.script)
            c.script(server);
        else
            unanswering = std::make_unique<test::TUnansweringListener>();
        TIdCancelSource cancel;
        TIdIOHandlerStack handler;
        handler.CancelSource = &cancel;
        TIdTCPClient client;
        client.SetIOHandler(&handler);
        client.SetHost("127.0.0.1");
        client.SetPort(unanswering ? unanswering->Port() : server.Port());
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel.Cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            client.Connect();
            EXPECT_EQ(client.ReadReply(), c.replyCode);
            EXPECT_THROW(client.SendCommand("NOOP", {200}), EIdCancelled);
            EXPECT_TRUE(client.Connected());
        } catch (const EIdCancelled& e) {
            EXPECT_EQ(c.replyCode, 0);
            EXPECT_STREQ(e.what(), "Operation cancelled.");
            EXPECT_FALSE(client.Connected());
            EXPECT_TRUE(handler.ClosedByUs());
        }
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200 + IdCancelGraceMs + 800));
        if (c.script) {
            EXPECT_TRUE(server.ReceivedBeforeQuit().empty());
        }
        // Once the request is taken back, the connection serves as before.
        cancel.Reset();
        if (c.replyCode != 0) {
            server.On("NOOP").Reply("200 OK");
            EXPECT_EQ(client.SendCommand("NOOP", {200}), 200);
        }
        client.SetIOHandler(nullptr);
    }
}

TEST(Connect, Refusals)
{
    TIdTCPClient client;
    // Neither host nor port is set yet, and the host is the one reported; with the host given, the
    // next call complains about the port.
    EXPECT_THROW(client.Connect(), EIdHostRequired);
    client.SetHost("127.0.0.1");
    EXPECT_THROW(client.Connect(), EIdPortRequired);
    ScriptedFtpServer server;
    server.OnConnect().Reply("220 hi");
    client.SetPort(server.Port());
    client.Connect();
    // A second Connect on an open client has to be refused, not silently replace the connection.
    EXPECT_THROW(client.Connect(), EIdAlreadyConnected);
}

TEST(Connect, IPv6Loopback)
{
    ScriptedFtpServer server(true);
    server.OnConnect().Reply("220 six");
    TIdTCPClient client;
    client.SetHost("::1");
    client.SetPort(server.Port());
    client.SetIPVersion(Id_IPv6);
    client.SetReadTimeout(2000);
    client.Connect();
    EXPECT_EQ(client.AwaitReply({220}), 220);
    auto* socket = client.Socket();
    // An assertion that stops the test, since the pointer is dereferenced right after it.
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Binding().PeerIP(), "::1");
    EXPECT_EQ(socket->Binding().IPVersion(), Id_IPv6);
}

TEST(PendingInput, CheckClearAndConnected)
{
    RawPeer peer("200 a\r\n200 b\r\n");
    auto& io = peer.IO();
    EXPECT_EQ(io.ReadLn(), "200 a");
    // Waiting for the server to finish makes sure that the second reply was sent before the checks
    // below look for unread input.
    EXPECT_TRUE(peer.server.WaitForScriptEnd());
    EXPECT_TRUE(io.WaitReadable(10));
    // Closed by the server, but unread input keeps the connection counted as open.
    EXPECT_TRUE(peer.client.Connected());
    EXPECT_FALSE(io.InputBufferIsEmpty());
    io.ClearPendingInput();
    EXPECT_TRUE(io.InputBufferIsEmpty());
    // The script's end may come before its close reaches us.
    EXPECT_TRUE(io.WaitReadable(2000));
    EXPECT_FALSE(peer.client.Connected());
    EXPECT_TRUE(io.PeerClosed());
}

TEST(PendingInput, CheckForDataOnSourceWaitsBounded)
{
    // The peer is silent but open, so both waits must run out and return false, and an expired
    // wait must not count as a lost connection.
    RawPeer peer("", true);
    auto& io = peer.IO();
    EXPECT_FALSE(io.CheckForDataOnSource(50));
    EXPECT_FALSE(io.WaitReadable(10));
    EXPECT_TRUE(peer.client.Connected());
}

} // namespace
} // namespace vekftp
