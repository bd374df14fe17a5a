// Local file streams as the transfers use them: chunked writes and reads through the buffer,
// positions beyond 4 GiB, the three open kinds, what a read may open, read errors, replacements,
// what a writer may take at its name, and the removal of only the very file a writer made.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/FileStreams.h"
#include "support/OddLocalFiles.h"
#include "support/TestFiles.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

class FileStreams : public ::testing::Test {
protected:
    // Names resolve inside the fixture's own folder, so tests may reuse names and count the
    // entries they leave.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    TempFolder dir_;
};

// Chunk sizes around the internal buffer size, as ReceiveStream/WriteStream move them.
TEST_F(FileStreams, ChunkedWriteAndReadBackAreByteExact)
{
    struct Case {
        std::size_t total;
        std::size_t chunk;
    };
    // Totals and chunks straddle 262144 bytes: 3 * 262144 + 7 leaves 7 bytes over after three full
    // blocks, and 262145 is one byte more than a block. A total of 0 makes no write call and must
    // still leave an empty file.
    const Case cases[] = {{0, 1024},        {1, 1024},        {1025, 1024},     {3 * 262144 + 7, 1024},
                          {600000, 262144}, {600000, 262145}, {1 << 20, 65536}, {300001, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.chunk));
        const std::string data = Pattern(c.total);
        const std::string path = Path("chunks");
        {
            // The same path serves all rows. Creating the stream must empty the file, or the
            // 786439 bytes of one row would show behind the 600000 of the next.
            TFileCreateStream out(path);
            for (std::size_t at = 0; at < data.size(); at += c.chunk)
                out.WriteBuffer(data.data() + at, std::min(c.chunk, data.size() - at));
            // Size is asked before Flush and must already count bytes that still wait in the
            // buffer.
            EXPECT_EQ(out.Size(), static_cast<std::int64_t>(c.total));
            out.Flush();
        }
        EXPECT_EQ(ReadFile(path), data);
        TReadFileNonExclusiveStream in(path);
        std::string back;
        std::vector<char> buf(c.chunk);
        for (;;) {
            // A read may give fewer bytes than asked for, so the loop goes on until it gets 0, the
            // end of the file.
            const auto n = in.Read(buf.data(), static_cast<std::int64_t>(buf.size()));
            if (n <= 0)
                break;
            back.append(buf.data(), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(back, data);
    }
}

TEST_F(FileStreams, SeekBackOverwritesAndReadSeesBufferedWrites)
{
    const std::string path = Path("seek");
    TFileCreateStream s(path);
    s.WriteBuffer("abcdef", 6);
    // Going back to 2 and writing two bytes replaces "cd" without cutting the rest: "abcdef"
    // becomes "abXYef" and the position ends at 4.
    s.SetPosition(2);
    s.WriteBuffer("XY", 2);
    EXPECT_EQ(s.Position(), 4);
    s.SetPosition(0);
    char buf[7] = {};
    s.ReadBuffer(buf, 6);
    EXPECT_STREQ(buf, "abXYef");
    // The read left the position at 6; cutting the file to 3 bytes pulls it back to the new end.
    s.SetSize(3);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Position(), 3);
    s.Flush();
    EXPECT_EQ(ReadFile(path), "abX");
}

TEST_F(FileStreams, PositionsBeyondFourGiB)
{
    const std::string path = Path("big");
    // This is 5368709243. Cut to 32 bits it would be 1073741947, so an offset narrowed anywhere on
    // the way would miss the tail.
    const std::int64_t far = (std::int64_t(5) << 30) + 123;
    {
        TFileCreateStream s(path);
        s.SetSize(far);
        s.Seek(0, soEnd);
        EXPECT_EQ(s.Position(), far);
        s.WriteBuffer("tail", 4);
        EXPECT_EQ(s.Size(), far + 4);
    }
    TAppendFileStream a(path);
    EXPECT_EQ(a.Position(), far + 4);
    // Opening for append sets just the starting position; the stream can still go back and read.
    a.SetPosition(far);
    char buf[5] = {};
    a.ReadBuffer(buf, 4);
    EXPECT_STREQ(buf, "tail");
}

TEST_F(FileStreams, OpenKinds)
{
    // Append keeps the content and starts at its end, while create empties the file. Both make a
    // missing file, but neither makes a missing folder.
    const std::string path = Path("kinds");
    WriteFile(path, "0123456789");
    {
        TAppendFileStream a(path);
        EXPECT_EQ(a.Position(), 10);
        a.WriteBuffer("ab", 2);
    }
    EXPECT_EQ(ReadFile(path), "0123456789ab");
    {
        TFileCreateStream c(path);
        EXPECT_EQ(c.Size(), 0);
    }
    EXPECT_EQ(ReadFile(path), "");
    {
        TAppendFileStream fresh(Path("new"));
        EXPECT_EQ(fresh.Position(), 0);
    }
    EXPECT_TRUE(FileExists(Path("new")));
    EXPECT_THROW(TReadFileNonExclusiveStream(Path("missing")), EFOpenError);
    EXPECT_THROW(TFileCreateStream(Path("no/such/dir")), EFCreateError);
    EXPECT_THROW(TAppendFileStream(Path("no/such/dir")), EFCreateError);
    TReadFileNonExclusiveStream r(path);
    char c;
    // The file is empty by now. Read reports the end with 0, while ReadBuffer has to deliver the
    // full count and so raises.
    EXPECT_EQ(r.Read(&c, 1), 0);
    EXPECT_THROW(r.ReadBuffer(&c, 1), EStreamError);
}

// What an upload may not take is refused by every open for reading at once (a FIFO's open does
// not wait for a writer), and by the size routine unless it is a regular file.
TEST_F(FileStreams, ReadingOpensOnlyRegularReadableFiles)
{
    for (const auto& odd : OddLocalFiles()) {
        SCOPED_TRACE(odd.What);
        const std::string path = Path(odd.What);
        odd.Make(path);
        // The open runs on a thread of its own, so one that blocks is reported after 5 seconds
        // instead of hanging the test.
        auto opened = std::async(std::launch::async, [&] { TReadFileNonExclusiveStream stream(path); });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits";
            // A writer lets a waiting FIFO open go on.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // The write end stays open until the blocked open has returned. The thread also uses
            // path by reference, so this round must not end before it does.
            opened.wait();
            ::close(fd);
            continue;
        }
        try {
            // get() throws again here what the constructor threw on the other thread; the message
            // has to name the file.
            opened.get();
            ADD_FAILURE() << "opened";
        } catch (const EFileStreamError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // An odd file that is regular is still refused for reading, yet its size can be asked.
        if (odd.IsRegular)
            EXPECT_EQ(RegularFileSize(path), 0);
        else
            EXPECT_THROW(RegularFileSize(path), EFOpenError);
    }
    WriteFile(Path("plain"), "12345");
    EXPECT_EQ(RegularFileSize(Path("plain")), 5);
    EXPECT_THROW(RegularFileSize(Path("missing")), EFOpenError);
}

// A read that fails is an error, never the end of the file.
TEST_F(FileStreams, AFailingReadRaises)
{
    // Opened without the read check, as a stream that writes may be.
    TFileStream memory("/proc/self/mem", fmOpenReadWrite);
    char buffer[16];
    // Offset 0 of this file is address 0 of the process, which is normally not mapped, so the
    // system's read fails.
    EXPECT_THROW(memory.Read(buffer, sizeof buffer), EFReadError);
    std::vector<char> big(1 << 20);
    // A request of 1 MiB, larger than the chunk sizes around the buffer, must fail in the same
    // way.
    EXPECT_THROW(memory.Read(big.data(), static_cast<std::int64_t>(big.size())), EFReadError);
}

TEST_F(FileStreams, AReplacementTakesThePlaceOnlyWhenCommitted)
{
    const std::string target = Path("target");
    WriteFile(target, "good copy");
    // 0640 differs from what a new file usually gets, so the check after the commit shows that the
    // old permissions were carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Counting the folder's entries shows whether a temporary file was left beside the target.
    const auto entries = [this] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            ++n;
        return n;
    };
    {
        TReplacementFile part(target);
        EXPECT_NE(part.FileName(), target);
        part.Stream().WriteBuffer("half", 4);
    }
    // Leaving the scope without Commit drops the half-written file and does not touch the target.
    EXPECT_EQ(ReadFile(target), "good copy");
    EXPECT_EQ(entries(), 1u);
    {
        TReplacementFile part(target);
        part.Stream().WriteBuffer("new copy", 8);
        part.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new copy");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0640));
    EXPECT_EQ(entries(), 1u);
    // A new target gets a new file's permissions.
    {
        TReplacementFile part(Path("fresh"));
        part.Commit();
    }
    // The mask can be read just by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the new file is expected to have 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(Path("fresh")).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0666 & ~mask));
    // A missing folder is reported on construction, before any data is written.
    EXPECT_THROW(TReplacementFile(Path("no/such/dir")), EFCreateError);
}

// Each writer against each thing that may stand at its name. The name a user gives may be a link
// (FollowLink); a name a walk made may not (RefuseLink); no writer ever goes through a link that
// leads nowhere, nor into what is no regular file.
TEST_F(FileStreams, WritersTakeOnlyWhatTheirLinkRuleAllows)
{
    namespace fs = std::filesystem;
    struct TWriter {
        const char* What;
        std::function<void(const std::string&)> Write; // writes "new" and finishes
    };
    const std::vector<TWriter> writers = {
        {"create new", [](const std::string& p) { TFileCreateNewStream(p).WriteBuffer("new", 3); }},
        {"append", [](const std::string& p) { TAppendFileStream(p).WriteBuffer("new", 3); }},
        {"append, no link",
         [](const std::string& p) { TAppendFileStream(p, TLinkRule::RefuseLink).WriteBuffer("new", 3); }},
        {"replace",
         [](const std::string& p) {
             TReplacementFile part(p);
             part.Stream().WriteBuffer("new", 3);
             part.Commit();
         }},
        {"replace, no link",
         [](const std::string& p) {
             TReplacementFile part(p, TLinkRule::RefuseLink);
             part.Stream().WriteBuffer("new", 3);
             part.Commit();
         }},
    };
    struct TCase {
        const char* What;
        std::function<void(const fs::path& name, const fs::path& outside)> Make;
        // Per writer: "" when it writes, else the end of its error.
        std::vector<std::string> Outcome;
        // Per writer that wrote: the name's bytes afterwards (through a link, the outside file's).
        std::vector<std::string> After;
    };
    const std::string link = "Is a symbolic link";
    const std::vector<TCase> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}, {"", "", "", "", ""}, {"new", "new", "new", "new", "new"}},
        {"regular file",
         [](const fs::path& name, const fs::path&) { WriteFile(name, "old"); },
         {"File exists", "", "", "", ""},
         {"", "oldnew", "oldnew", "new", "new"}},
        {"link to nothing",
         [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside.string() + ".none", name); },
         {link, link, link, "Is a dangling symbolic link", link},
         {}},
        {"link to a file",
         [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside, name); },
         {link, "", link, "", link},
         {"", "outsidenew", "", "new", ""}},
        {"folder",
         [](const fs::path& name, const fs::path&) { fs::create_directory(name); },
         {"Is a directory", "Is a directory", "Is a directory", "Is a directory", "Is a directory"},
         {}},
        {"link to a folder",
         [](const fs::path& name, const fs::path& outside) {
             fs::create_directory_symlink(outside.parent_path(), name);
         },
         {link, "Is a directory", link, "Is a directory", link},
         {}},
    };
    for (const TCase& c : cases) {
        for (std::size_t w = 0; w < writers.size(); ++w) {
            SCOPED_TRACE(std::string(c.What) + " / " + writers[w].What);
            TempFolder top;
            const fs::path inside = top / "inside";
            const fs::path outside = top / "outside" / "file";
            fs::create_directory(inside);
            WriteFile(outside, "outside");
            const fs::path name = inside / "name";
            c.Make(name, outside);
            const auto type = fs::symlink_status(name).type();
            try {
                writers[w].Write(name.string());
                EXPECT_EQ(c.Outcome[w], "") << "wrote";
                EXPECT_EQ(ReadFile(name), c.After[w]);
            } catch (const EFileStreamError& e) {
                EXPECT_NE(c.Outcome[w], "") << e.what();
                EXPECT_TRUE(std::string_view(e.what()).ends_with(c.Outcome[w])) << e.what();
                if (type != fs::file_type::not_found) {
                    EXPECT_EQ(fs::symlink_status(name).type(), type);
                }
            }
            // A writer through a link changes the file the link leads to and keeps the link.
            if (type == fs::file_type::symlink) {
                EXPECT_TRUE(fs::is_symlink(name));
            }
            if (c.After.empty() || c.Outcome[w] != "" || !fs::is_symlink(name)) {
                EXPECT_EQ(ReadFile(outside), "outside");
            }
            EXPECT_FALSE(fs::exists(outside.string() + ".none"));
            EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()),
                      type == fs::file_type::not_found && c.Outcome[w] != "" ? 0 : 1);
            EXPECT_EQ(std::distance(fs::directory_iterator(outside.parent_path()), fs::directory_iterator()), 1);
        }
    }
}

// From its creation on, a replacement holds the target's permission bits without the set-id
// bits, and its group: the bytes it is given are never more open than those it replaces.
TEST_F(FileStreams, AReplacementIsNeverMoreOpenThanItsTarget)
{
    namespace fs = std::filesystem;
    struct TCase {
        mode_t Target;
        mode_t Replacement;
    };
    const TCase cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {04755, 0755}, {02750, 0750}, {0400, 0400}};
    const std::string target = Path("target");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Target));
        WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.Target), 0);
        TReplacementFile part(target);
        struct stat st {};
        ASSERT_EQ(::stat(part.FileName().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Replacement);
        part.Stream().WriteBuffer("new", 3);
        part.Commit();
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Replacement);
        EXPECT_EQ(ReadFile(target), "new");
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "the group of another file needs root";
    constexpr gid_t other = 4321;
    ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    TReplacementFile part(target);
    struct stat st {};
    ASSERT_EQ(::stat(part.FileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The replacement's name fits the folder's limit however long the target's name is, and is cut
// only between whole UTF-8 characters.
TEST_F(FileStreams, AReplacementNameFitsTheNameLimit)
{
    std::string accents;
    for (int i = 0; i < 120; ++i)
        accents += "\xC3\xA9";
    for (const std::string& name : {std::string(240, 'n'), std::string(NAME_MAX, 'm'), accents, "x" + accents}) {
        SCOPED_TRACE(name.size());
        const std::string target = Path(name);
        WriteFile(target, "old");
        TReplacementFile part(target);
        const std::string partName = std::filesystem::path(part.FileName()).filename().string();
        EXPECT_LE(partName.size(), std::size_t(NAME_MAX));
        const std::string kept = partName.substr(0, partName.rfind(".part-"));
        EXPECT_TRUE(name.starts_with(kept)) << partName;
        EXPECT_TRUE(kept.empty() || (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80) << partName;
        part.Stream().WriteBuffer("new", 3);
        part.Commit();
        EXPECT_EQ(ReadFile(target), "new");
        std::filesystem::remove(target);
    }
}

// A writer removes only the file it made, and only while its name still holds that file; one that
// finds its name holding another file is no success.
TEST_F(FileStreams, OnlyTheVeryFileMadeIsRemoved)
{
    namespace fs = std::filesystem;
    const std::string path = Path("made");
    struct TCase {
        const char* What;
        std::function<void()> Meanwhile;
        bool StillNamed;
        std::string Left; // the name's bytes after DeleteCreated; "-" for nothing there
    };
    const std::vector<TCase> cases = {
        {"untouched", [] {}, true, "-"},
        {"replaced", [&] { WriteFile(Path("other"), "other"), fs::rename(Path("other"), path); }, false, "other"},
        {"removed", [&] { fs::remove(path); }, false, "-"},
        {"removed and made again", [&] { fs::remove(path), WriteFile(path, "again"); }, false, "again"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            TFileCreateNewStream made(path);
            EXPECT_TRUE(made.Created());
            made.WriteBuffer("mine", 4);
            made.Flush();
            c.Meanwhile();
            if (c.StillNamed) {
                EXPECT_NO_THROW(made.CheckStillNamed());
            } else {
                EXPECT_THROW(made.CheckStillNamed(), EFCreateError);
            }
            made.DeleteCreated();
        }
        EXPECT_EQ(fs::exists(path) ? ReadFile(path) : "-", c.Left);
        fs::remove(path);
    }
    // A file that was there before is never the writer's to remove.
    WriteFile(path, "kept");
    {
        TAppendFileStream appended(path);
        EXPECT_FALSE(appended.Created());
        appended.DeleteCreated();
    }
    EXPECT_EQ(ReadFile(path), "kept");
}

} // namespace
