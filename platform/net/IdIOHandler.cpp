#include "platform/net/IdIOHandler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/net/IdException.h"
#include "platform/net/IdSocks.h"

namespace vekftp {

namespace {
using Clock = std::chrono::steady_clock;

// Bytes asked of the socket per call: large reads keep the per-byte cost low; the work events
// still follow the configured chunk sizes.
constexpr std::size_t SocketBlock = 256 * 1024;
constexpr std::size_t LineBlock = 64 * 1024;

// A handler's read time-out as a socket wait: 0 and -1 mean no limit.
int WaitOf(int readTimeout)
{
    return readTimeout > 0 ? readTimeout : -1;
}

// The largest multiple of chunk not above SocketBlock (at least one chunk).
std::size_t BlockOf(std::size_t chunk)
{
    // A chunk of 32768 gives 262144 (8 chunks), 100000 gives 200000, and 300000 stays as it is.
    // The chunk must not be 0; ChunkOf sees to that.
    return chunk >= SocketBlock ? chunk : (SocketBlock / chunk) * chunk;
}

// A size of 0 or less becomes 1: BlockOf divides by the chunk, and the reporting loops advance by
// it.
std::size_t ChunkOf(int bufferSize)
{
    return bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 1;
}

// Marks a stream transfer as running for as long as it runs, however it ends.
class StreamingMark {
public:
    explicit StreamingMark(std::atomic<bool>& mark) : mark_(mark) { mark_ = true; }
    ~StreamingMark() { mark_ = false; }
    StreamingMark(const StreamingMark&) = delete;
    StreamingMark& operator=(const StreamingMark&) = delete;

private:
    std::atomic<bool>& mark_;
};

// Gives 0 for a time already past, never a negative number, which the source calls would take as
// no limit.
int MsUntil(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// The waits of one transfer step: at most idleMs without progress (<= 0: no limit), in slices
// short enough to notice the watched connection closing; once it has, the step gets a short grace.
class TIdleWait {
public:
    TIdleWait(int idleMs, TIdIOHandler* watched) : idleMs_(idleMs), watched_(watched), last_(Clock::now()) {}

    // The next wait, ms; -1: no limit.
    int Slice() const
    {
        // With 30000 ms left and a watched connection the slice is 100; with 40 ms left it is 40.
        // Without a watched connection the whole 30000 is one wait.
        const auto end = End();
        int wait = end ? MsUntil(*end) : -1;
        if (watched_ && (wait < 0 || wait > IdWatchSliceMs))
            wait = IdWatchSliceMs;
        return wait;
    }
    // Restarts the idle time, so the limit is on silence and not on the length of the whole
    // transfer.
    void Progress() { last_ = Clock::now(); }
    // After a wait that moved nothing: raises timedOut, or EIdConnClosedGracefully when the watched
    // connection has closed, once the step has waited long enough.
    template<class TimedOut> void RaiseIfExpired()
    {
        // The time of the close is recorded once; asking again would keep moving the start of the
        // grace period.
        if (watched_ && !watchedClosedAt_ && watched_->PeerHungUp())
            watchedClosedAt_ = Clock::now();
        // Worked out after the check above, since a close just noticed can bring the end nearer.
        const auto end = End();
        if (!end || Clock::now() < *end)
            return;
        if (watchedClosedAt_)
            throw EIdConnClosedGracefully();
        throw TimedOut();
    }

private:
    std::optional<Clock::time_point> End() const
    {
        std::optional<Clock::time_point> end;
        if (idleMs_ > 0)
            end = last_ + std::chrono::milliseconds(idleMs_);
        if (watchedClosedAt_) {
            // Counted from the later of the close and the last progress, so data still flowing is
            // not cut off. Closed at 1000 ms with progress at 1300 ms, the step ends at 1800 ms
            // unless the idle limit comes sooner.
            const auto grace = std::max(last_, *watchedClosedAt_) + std::chrono::milliseconds(IdWatchedClosedGraceMs);
            if (!end || grace < *end)
                end = grace;
        }
        return end;
    }

    int idleMs_;
    TIdIOHandler* watched_;
    Clock::time_point last_;
    std::optional<Clock::time_point> watchedClosedAt_;
};
} // namespace

void CheckCommandText(std::string_view text)
{
    // The length 3 is given because a view built from the literal alone would stop at the NUL and
    // not search for it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw EIdInvalidCommandText();
}

std::unique_ptr<TIdIOHandler> TIdIOHandler::CreateDefault()
{
    return std::make_unique<TIdIOHandlerStack>();
}

void TIdIOHandler::RaiseIfCancelled() const
{
    if (CancelSource && CancelSource->Cancelled())
        throw EIdCancelled();
}

void TIdIOHandler::ResetInput()
{
    input_.clear();
    inputHead_ = 0;
    readLnTimedOut_ = false;
    peerClosed_ = false;
}

// Keeps the peer-closed mark, so a ReadLn after this on a closed connection raises instead of
// waiting.
void TIdIOHandler::ClearPendingInput()
{
    input_.clear();
    inputHead_ = 0;
}

// A result of 0 marks the peer as closed until ResetInput; a time-out (-1) leaves the mark alone.
std::ptrdiff_t TIdIOHandler::ReadSource(char* buf, std::size_t len, int timeoutMs)
{
    const std::ptrdiff_t n = ReadFromSource(buf, len, timeoutMs);
    if (n > 0 && Intercept)
        Intercept->Receive(std::string(buf, static_cast<std::size_t>(n)));
    if (n == 0)
        peerClosed_ = true;
    return n;
}

// The caller holds writeLock_. The intercept sees the whole block before the first byte goes out,
// so also when the write then fails. The source may take only part: of 1000 bytes it takes 600,
// and the loop offers the other 400 with a fresh idle time.
void TIdIOHandler::WriteSource(const char* buf, std::size_t len)
{
    if (Intercept)
        Intercept->Send(std::string(buf, len));
    TIdleWait wait(ReadTimeout, WatchedConnection);
    while (len > 0) {
        const std::size_t n = WriteToSource(buf, len, wait.Slice());
        if (n == 0) {
            wait.RaiseIfExpired<EIdWriteTimeout>();
            continue;
        }
        wait.Progress();
        buf += n;
        len -= n;
    }
}

std::ptrdiff_t TIdIOHandler::FillInput(int timeoutMs)
{
    // Drops the bytes already read only when they make up at least half of the buffer, which keeps
    // the copying rare: with 60 of 100 read, 40 move to the front; with 40 read, nothing moves.
    if (inputHead_ > 0 && inputHead_ >= input_.size() / 2) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputHead_));
        inputHead_ = 0;
    }
    const std::size_t old = input_.size();
    input_.resize(old + LineBlock);
    std::ptrdiff_t n;
    try {
        n = ReadSource(input_.data() + old, LineBlock, timeoutMs);
    } catch (...) {
        // Without this the unfilled tail would count as received input.
        input_.resize(old);
        throw;
    }
    input_.resize(old + static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
    return n;
}

// A fresh clock has no deadline and never sets one, so each wait gets the full ReadTimeout.
std::string TIdIOHandler::ReadLn()
{
    TIdReadClock perWait;
    return ReadLn(perWait);
}

std::string TIdIOHandler::ReadLn(TIdReadClock& clock)
{
    readLnTimedOut_ = false;
    // One below SIZE_MAX, because maxLength + 1 further down would otherwise wrap to 0 and refuse
    // any input without an LF.
    const std::size_t maxLength = MaxLineLength > 0 ? static_cast<std::size_t>(MaxLineLength) : SIZE_MAX - 1;
    std::size_t scanned = 0; // bytes after inputHead_ known to hold no LF
    for (;;) {
        // Fetched again on each pass, since FillInput can move or reallocate the buffer.
        const char* head = input_.data() + inputHead_;
        const std::size_t pending = PendingInput();
        // The caller owns the clock, so further lines read with it share the deadline set here.
        if (!clock.Deadline && clock.ArmMs > 0 && pending > 0)
            clock.Deadline = Clock::now() + std::chrono::milliseconds(clock.ArmMs);
        if (const void* lf = pending > scanned ? std::memchr(head + scanned, '\n', pending - scanned) : nullptr) {
            // For "abc" CR LF, length is 4 and consumed 5; dropping the CR makes length 3, and the
            // head still moves past all 5 bytes.
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - head);
            const std::size_t consumed = length + 1;
            if (length > 0 && head[length - 1] == '\r')
                --length;
            if (length > maxLength)
                throw EIdReadLnMaxLineLengthExceeded();
            std::string line(head, length);
            inputHead_ += consumed;
            return line;
        }
        // A CR may still be dropped, so one byte over the limit can wait for its LF.
        if (pending > maxLength + 1)
            throw EIdReadLnMaxLineLengthExceeded();
        scanned = pending;
        if (peerClosed_) {
            if (pending == 0)
                throw EIdConnClosedGracefully();
            // The peer closed without a last LF: what is left is returned as a line, and the next
            // call raises.
            std::string rest(head, pending);
            inputHead_ += pending;
            return rest;
        }
        // On a time-out the partial line stays buffered, and a later ReadLn goes on from it. A
        // result of 0 loops once more into the peer-closed branch.
        if (FillInput(clock.Deadline ? MsUntil(*clock.Deadline) : WaitOf(ReadTimeout)) < 0) {
            readLnTimedOut_ = true;
            return std::string();
        }
    }
}

void TIdIOHandler::WriteLine(const std::string& text)
{
    CheckCommandText(text);
    // Text and line ending go out in one Write, so no other writer's bytes can come between them.
    Write(text + "\r\n");
}

void TIdIOHandler::Write(const std::string& data)
{
    std::lock_guard<std::mutex> lock(writeLock_);
    WriteSource(data.data(), data.size());
}

bool TIdIOHandler::CheckForDataOnSource(int timeoutMs)
{
    if (peerClosed_)
        return false;
    return FillInput(timeoutMs) > 0;
}

bool TIdIOHandler::WaitReadable(int timeoutMs)
{
    return !InputBufferIsEmpty() || SourceReadable(timeoutMs);
}

void TIdIOHandler::WriteStream(TStream& stream, std::int64_t size)
{
    std::int64_t count;
    if (size == 0) {
        stream.SetPosition(0);
        count = stream.Size();
    } else if (size < 0) {
        count = stream.Size() - stream.Position();
    } else {
        count = size;
    }
    count = std::max<std::int64_t>(count, 0);
    const std::size_t chunk = ChunkOf(SendBufferSize);
    const std::size_t block = BlockOf(chunk);
    TIdComponent* target = Target();
    const StreamingMark streaming(streaming_);
    target->BeginWork(wmWrite, count);
    try {
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t(block))));
        std::int64_t remaining = count;
        while (remaining > 0) {
            const std::int64_t want = std::min<std::int64_t>(remaining, std::int64_t(block));
            const std::int64_t got = stream.Read(buffer.data(), want);
            // Fewer bytes than measured is another file than the one whose size went out.
            if (got <= 0)
                throw EIdSourceChanged();
            {
                std::lock_guard<std::mutex> lock(writeLock_);
                WriteSource(buffer.data(), static_cast<std::size_t>(got));
            }
            for (std::int64_t done = 0; done < got; done += std::int64_t(chunk)) {
                target->DoWork(wmWrite, std::min<std::int64_t>(std::int64_t(chunk), got - done));
                if (ClosedByUs())
                    throw EIdClosedSocket();
            }
            remaining -= got;
        }
    } catch (...) {
        target->EndWork(wmWrite);
        throw;
    }
    target->EndWork(wmWrite);
}

void TIdIOHandler::ReceiveStream(TStream& stream, std::int64_t size)
{
    const std::size_t chunk = ChunkOf(RecvBufferSize);
    const std::size_t block = BlockOf(chunk);
    TIdComponent* target = Target();
    const StreamingMark streaming(streaming_);
    target->BeginWork(wmRead, size > 0 ? size : 0);
    try {
        std::size_t unreported = 0;
        // Carries the part below one chunk over to the next read: with a chunk of 32768, two reads
        // of 20000 report nothing and then 32768, keeping 7232.
        auto account = [&](std::size_t n) {
            unreported += n;
            while (unreported >= chunk) {
                unreported -= chunk;
                target->DoWork(wmRead, std::int64_t(chunk));
                if (ClosedByUs())
                    throw EIdClosedSocket();
            }
        };
        std::int64_t remaining = size; // < 0: until the peer closes
        // Buffered bytes came first and must be stored first. With size 10 and 25 pending, 10 are
        // taken and 15 stay for the next read.
        const std::size_t buffered =
            size < 0 ? PendingInput() : static_cast<std::size_t>(std::min<std::int64_t>(size, PendingInput()));
        if (buffered > 0) {
            stream.WriteBuffer(input_.data() + inputHead_, std::int64_t(buffered));
            inputHead_ += buffered;
            if (remaining > 0)
                remaining -= std::int64_t(buffered);
            account(buffered);
        }
        std::vector<char> buffer;
        TIdleWait wait(ReadTimeout, WatchedConnection);
        while (remaining != 0) {
            if (buffer.empty())
                buffer.resize(block);
            // Never asks for more than is still due, so bytes following a counted transfer are
            // left in the socket.
            const std::size_t want =
                remaining < 0 ? block
                              : static_cast<std::size_t>(std::min<std::int64_t>(remaining, std::int64_t(block)));
            const std::ptrdiff_t n = ReadSource(buffer.data(), want, wait.Slice());
            if (n < 0) {
                wait.RaiseIfExpired<EIdReadTimeout>();
                continue;
            }
            wait.Progress();
            if (n == 0) {
                // Tested first, so that a drop by our side cannot pass for the normal end of a
                // read until close.
                if (ClosedByUs())
                    throw EIdClosedSocket();
                if (remaining > 0)
                    throw EIdConnClosedGracefully();
                break;
            }
            stream.WriteBuffer(buffer.data(), n);
            if (remaining > 0)
                remaining -= n;
            account(static_cast<std::size_t>(n));
        }
        if (unreported > 0)
            target->DoWork(wmRead, std::int64_t(unreported));
        // Reached only on success: 600 bytes written from position 0 over a 1000-byte stream cut
        // it to 600, while a failed transfer keeps the old tail.
        if (stream.Size() > stream.Position())
            stream.SetSize(stream.Position());
    } catch (...) {
        target->EndWork(wmRead);
        throw;
    }
    target->EndWork(wmRead);
}

// --- the socket handler ---

void TIdIOHandlerSocket::Close()
{
    // Noted before closing, so a repeated Close does not tell the intercept about a second
    // disconnect.
    const bool wasOpen = binding_.HandleAllocated();
    binding_.Close(Streaming());
    if (wasOpen && Intercept)
        Intercept->Disconnect();
}

bool TIdIOHandlerSocket::Connected()
{
    if (binding_.HandleAllocated() && !PeerClosed()) {
        try {
            // A close by the peer also makes the socket readable; the read then returns 0 and sets
            // the mark tested below.
            if (binding_.Readable(0))
                CheckForDataOnSource(0);
        } catch (const EIdSocketError& e) {
            if (e.LastError() != ECONNRESET)
                throw;
            // A reset counts as a close by the peer, so the caller gets an answer instead of an
            // error; other socket errors are passed on.
            MarkPeerClosed();
        } catch (const EIdClosedSocket&) {
        }
    }
    // Input left unread keeps a connection the peer closed readable, but not one we closed.
    return binding_.HandleAllocated() && (!PeerClosed() || !InputBufferIsEmpty());
}

void TIdIOHandlerSocket::AttachSocket(TIdSocketHandle& socket)
{
    ResetInput();
    binding_.CancelSource = CancelSource;
    binding_.TakeOver(socket);
    if (Intercept)
        Intercept->Connect();
}

std::ptrdiff_t TIdIOHandlerSocket::ReadFromSource(char* buf, std::size_t len, int timeoutMs)
{
    return binding_.Receive(buf, len, timeoutMs);
}

std::size_t TIdIOHandlerSocket::WriteToSource(const char* buf, std::size_t len, int timeoutMs)
{
    return binding_.SendSome(buf, len, timeoutMs);
}

bool TIdIOHandlerSocket::SourceReadable(int timeoutMs)
{
    return binding_.Readable(timeoutMs);
}

void TIdIOHandlerStack::Open()
{
    ResetInput();
    binding_.CancelSource = CancelSource;
    if (TransparentProxy && TransparentProxy->Enabled()) {
        binding_.Connect(TransparentProxy->Host, TransparentProxy->Port, IPVersion, ConnectTimeout);
        try {
            TransparentProxy->MakeConnection(binding_, Host, Port, IPVersion,
                                             ConnectTimeout > 0 ? ConnectTimeout : WaitOf(ReadTimeout));
        } catch (...) {
            binding_.Close();
            throw;
        }
    } else {
        binding_.Connect(Host, Port, IPVersion, ConnectTimeout);
    }
    if (Intercept)
        Intercept->Connect();
}

} // namespace vekftp
