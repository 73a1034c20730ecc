// Posted messages between programs: the frame, the runtime folder, registration by caption,
// delivery between two real processes, a missing receiver, malformed frames and peers of
// another user.

#include "message_test_helpers.h"
#include "support/test_support.h"

#include "platform/message_ipc.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test gets its own runtime folder (inherited by the peer processes it starts).
class MessageIpc : public ::testing::Test {
protected:
    // Saves XDG_RUNTIME_DIR, and whether it was set at all, before pointing it at the temporary
    // folder. The code under test and the peer processes then find their runtime folder there.
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        m_hadPrevious = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override
    {
        // Keeping the set/unset flag matters because qgetenv gives an empty value both for an
        // unset variable and for an empty one; an unset variable is restored as unset.
        if (m_hadPrevious)
            qputenv("XDG_RUNTIME_DIR", m_previous);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // The folder the code under test is expected to create inside the runtime folder.
    QString Folder() const { return m_runtime.path() + QStringLiteral("/seismora-msg"); }
    static QString PeerProgram() { return testsupport::BinDir() + QStringLiteral("/msg_peer"); }

    // Registers the test's receiver under the caption, counting what its server drops.
    bool Serve(const QString& caption)
    {
        // Returns false whenever Register refuses, for example because the caption is live or the
        // folder is not acceptable. Every drop the server signals raises m_dropped.
        m_server = new TMessageServer(&m_receiver);
        QObject::connect(m_server, &TMessageServer::Dropped, [this] { ++m_dropped; });
        return m_server->Register(caption);
    }

    QTemporaryDir m_runtime; // before the receiver: its server removes its socket from here
    TRecorder m_receiver;
    TMessageServer* m_server = nullptr; // owned by the receiver
    int m_dropped = 0;

private:
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// A raw client connection to a caption's socket, for writing what a real sender never would.
sockaddr_un Address(const QByteArray& path)
{
    // The address is zero-filled, and at most sizeof sun_path - 1 bytes are copied, so sun_path
    // always stays null-terminated; a longer path is cut short.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), std::min(size_t(path.size()), sizeof addr.sun_path - 1));
    return addr;
}

int RawConnect(const QString& path)
{
    // Returns -1 when the connect fails, closing the socket first.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = Address(QFile::encodeName(path));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray Frame(uint32_t msg, int64_t w, int64_t l)
{
    return EncodeMessageFrame({msg, w, l});
}

QByteArray WithMagic(QByteArray frame, uint32_t magic)
{
    // Overwrites the first four bytes, the magic, with the given value in host byte order.
    std::memcpy(frame.data(), &magic, 4); // the machines we run on are little-endian
    return frame;
}

TEST(MessageFrame, LayoutIsLittleEndianAndRoundTrips)
{
    // Traced byte by byte: 0x41E gives 1e 04 00 00. 20240101 is 0x0134D6E5, giving e5 d6 34 01
    // followed by zeros. -123456 in two's complement is 0xFFFFFFFFFFFE1DC0, giving c0 1d fe ff ff
    // ff ff ff. Adding the four-byte magic, the frame is 24 bytes.
    const QByteArray bytes = Frame(0x41E, 20240101, -123456);
    ASSERT_EQ(bytes.size(), kMessageFrameSize);
    EXPECT_EQ(bytes.left(4), QByteArray("SmMs"));
    EXPECT_EQ(bytes.mid(4).toHex(), QByteArray("1e040000" "e5d6340100000000" "c01dfeffffffffff"));

    // Round trips at the edges: the lowest and highest private message numbers, and the extreme
    // int64 values.
    const TMessageFrame frames[] = {{WM_USER, 0, 0}, {AddonMsg::MakeAnimation, INT64_MIN, INT64_MAX}, {WM_USER_LAST, -1, 1}};
    for (const TMessageFrame& f : frames)
        EXPECT_EQ(DecodeMessageFrame(EncodeMessageFrame(f)), f);
}

TEST(MessageFrame, DecodeRefusesWrongSizeMagicOrNumber)
{
    // The refused inputs are: one byte short, one byte long, empty, a zero magic, a reversed
    // magic, and the message numbers 0x3FF and 0xFFFFFFFF written directly into the message field.
    const QByteArray good = Frame(0x405, 1, 2);
    const QByteArray bad[] = {
        good.left(23),
        good + QByteArray(1, '\0'),
        QByteArray(),
        WithMagic(good, 0),
        WithMagic(good, 0x536D4D73), // the magic's bytes reversed
        Frame(0x405, 1, 2).replace(4, 4, QByteArray("\xff\x03\x00\x00", 4)),
        Frame(0x405, 1, 2).replace(4, 4, QByteArray("\xff\xff\xff\xff", 4)),
    };
    for (const QByteArray& b : bad)
        EXPECT_FALSE(DecodeMessageFrame(b)) << b.toHex().constData();
}

TEST_F(MessageIpc, RuntimeFolderIsPrivateAndCaptionsNeverBecomePaths)
{
    ASSERT_EQ(MessageRuntimeFolder(), Folder());
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(Folder()).constData(), &st), 0);
    // The folder is created readable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder we own but left open is closed again.
    ::chmod(QFile::encodeName(Folder()).constData(), 0755);
    ASSERT_EQ(MessageRuntimeFolder(), Folder());
    ::lstat(QFile::encodeName(Folder()).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The captions cover non-ASCII text, a path climbing with "..", an ordinary name and an empty
    // string. Each must become "w-" plus 32 hex digits directly inside the folder.
    const QString captions[] = {QStringLiteral("動画キャプチャ"), QStringLiteral("../../etc/passwd"), QStringLiteral("LoopettaForSeismora"),
                                QString()};
    QStringList paths;
    for (const QString& c : captions) {
        const QString path = MessageSocketPath(c);
        EXPECT_EQ(QFileInfo(path).absolutePath(), Folder()) << c.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^w-[0-9a-f]{32}$"))));
        paths << path;
    }
    // After duplicates are removed, all four paths must remain, so no two of these captions share
    // a socket.
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), qsizetype(std::size(captions)));
}

TEST_F(MessageIpc, RuntimeFolderThatIsNotOursOrNotAFolderIsRefused)
{
    QTemporaryDir elsewhere;
    const QByteArray folder = QFile::encodeName(Folder());
    struct TCase {
        const char* What;
        std::function<void()> Make;
    };
    // Each case leaves the folder's place taken by something other than a private folder of ours.
    // An ASSERT failing inside a lambda returns only from that lambda, so the loop still runs its
    // checks.
    std::vector<TCase> cases = {
        {"symbolic link", [&] { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), folder.constData()), 0); }},
        {"plain file", [&] { QFile f(Folder()); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }},
    };
    // Giving a folder to uid and gid 65534 needs root, so that case exists only when running as
    // root.
    if (::geteuid() == 0)
        cases.push_back({"folder of another user", [&] {
                             ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
                             ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
                         }});
    // Unlink removes the symlink or the plain file. If that fails, the entry is a folder, and
    // rmdir removes it.
    const auto clean = [&] {
        if (::unlink(folder.constData()) != 0)
            ::rmdir(folder.constData());
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        clean();
        c.Make();
        // Every entry point must refuse: no folder, no path, no post and no registration.
        EXPECT_EQ(MessageRuntimeFolder(), QString());
        EXPECT_EQ(MessageSocketPath(QStringLiteral("x")), QString());
        EXPECT_FALSE(PostMessage(QStringLiteral("x"), WM_USER + 1));
        EXPECT_FALSE(Serve(QStringLiteral("x")));
    }
    clean();
}

TEST_F(MessageIpc, RegisteredWindowIsFoundAndGetsFramesInOrder)
{
    const QString caption = QStringLiteral("LoopettaForSeismora");
    EXPECT_FALSE(FindWindow(caption));
    ASSERT_TRUE(Serve(caption));
    EXPECT_TRUE(m_server->IsRegistered());
    EXPECT_EQ(m_server->Caption(), caption);
    EXPECT_TRUE(FindWindow(caption));
    EXPECT_FALSE(FindWindow(QStringLiteral("CourivoForSeismora")));

    std::vector<TReceived> sent;
    // Each of the 50 frames carries distinct parameters, so comparing whole vectors also checks
    // the order.
    for (int i = 0; i < 50; ++i)
        sent.push_back({AddonMsg::MakeAnimation, 1700000000 + i, 1700000060 + i});
    for (const TReceived& s : sent)
        ASSERT_TRUE(PostMessage(caption, s.Msg, s.WParam, s.LParam));
    // Refused before anything is sent, so it never shows up among the received frames.
    EXPECT_FALSE(PostMessage(caption, WM_USER - 1)) << "not a private message";
    ASSERT_TRUE(RunUntil([&] { return m_receiver.Received.size() == sent.size(); }));
    EXPECT_EQ(m_receiver.Received, sent);

    const QString path = MessageSocketPath(caption);
    // Unregistering removes the socket file, and the caption is no longer found.
    m_server->Unregister();
    EXPECT_FALSE(FindWindow(caption));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(MessageIpc, MissingReceiverIsNotAnError)
{
    const QString caption = QStringLiteral("ServantoForSeismora");
    EXPECT_FALSE(FindWindow(caption));
    // Posting to an absent caption just returns false. The test requires nothing else of it.
    EXPECT_FALSE(PostMessage(caption, AddonMsg::Close));
}

TEST_F(MessageIpc, OneLiveReceiverPerCaptionAndStaleSocketsAreReplaced)
{
    const QString caption = QStringLiteral("動画キャプチャ");
    TRecorder second;
    // b is owned by its receiver, second.
    auto* b = new TMessageServer(&second);
    ASSERT_TRUE(Serve(caption));
    // While the first server is live, the second registration fails, and a posted message reaches
    // only the first receiver.
    EXPECT_FALSE(b->Register(caption)) << "the caption is live";
    ASSERT_TRUE(PostMessage(caption, CaptureMsg::StopRecording));
    ASSERT_TRUE(RunUntil([&] { return m_receiver.Received.size() == 1; }));
    EXPECT_TRUE(second.Received.empty());

    // A socket file whose program is gone: bound, never listened to.
    m_server->Unregister();
    const QString path = MessageSocketPath(caption);
    // A socket bound without listen leaves a socket file that refuses connections, as one left by
    // an exited program would. FindWindow therefore treats the caption as free, and Register is
    // allowed to replace the file.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = Address(QFile::encodeName(path));
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(FindWindow(caption));
    ASSERT_TRUE(b->Register(caption));
    ASSERT_TRUE(PostMessage(caption, CaptureMsg::CloseTool));
    ASSERT_TRUE(RunUntil([&] { return second.Received.size() == 1; }));
    EXPECT_EQ(second.Received[0].Msg, CaptureMsg::CloseTool);
}

struct TBadCase {
    const char* What;
    QByteArray Bytes;
    // Messages from the bad bytes that must still arrive, in order, before the good ListCleared
    // marker.
    std::vector<uint32_t> Delivered; // before the marker
};

// Garbage on one connection reaches nobody, closes only that connection and leaves later
// good frames alone.
TEST_F(MessageIpc, MalformedFramesAreDroppedAndLaterFramesStillArrive)
{
    // Cases with a good frame first show that frames before the fault are delivered and the rest
    // of the connection is discarded, including the good 0x441 after the bad magic. The
    // out-of-range case writes the message number 0x100.
    const TBadCase cases[] = {
        {"wrong magic", WithMagic(Frame(0x43F, 0, 0), 0x12345678), {}},
        {"garbage", QByteArray(24, '\xff'), {}},
        {"short frame", Frame(0x43F, 0, 0).left(10), {}},
        {"message out of range", Frame(0x43F, 0, 0).replace(4, 4, QByteArray("\x00\x01\x00\x00", 4)), {}},
        {"good then wrong magic", Frame(0x43F, 0, 0) + WithMagic(Frame(0x440, 0, 0), 0) + Frame(0x441, 0, 0), {0x43F}},
        {"good then a partial frame", Frame(0x43F, 0, 0) + Frame(0x440, 0, 0).left(6), {0x43F}},
        {"long garbage", QByteArray(4096, 'A'), {}},
    };
    const QString caption = QStringLiteral("LoopettaForSeismora");
    ASSERT_TRUE(Serve(caption));
    std::vector<TReceived>& received = m_receiver.Received;
    for (const TBadCase& c : cases) {
        SCOPED_TRACE(c.What);
        received.clear();
        m_dropped = 0;
        const int fd = RawConnect(MessageSocketPath(caption));
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE and turns that into an error
        // return instead.
        ASSERT_EQ(::send(fd, c.Bytes.constData(), size_t(c.Bytes.size()), MSG_NOSIGNAL), ssize_t(c.Bytes.size()));
        ::close(fd);
        // The marker travels on a separate connection. The wait ends only once exactly one drop is
        // counted and the marker has arrived, so both the drop and the delivery are observed.
        ASSERT_TRUE(PostMessage(caption, AddonMsg::ListCleared, 7, 8));
        ASSERT_TRUE(RunUntil([&] { return m_dropped == 1 && !received.empty() && received.back().Msg == AddonMsg::ListCleared; }));
        std::vector<uint32_t> got;
        for (const TReceived& m : received)
            got.push_back(m.Msg);
        std::vector<uint32_t> expected = c.Delivered;
        expected.push_back(AddonMsg::ListCleared);
        EXPECT_EQ(got, expected);
    }
    // After seven bad connections, the caption is still served.
    EXPECT_TRUE(FindWindow(caption));
}

// A window may give up its caption when it is told about a bad peer.
TEST_F(MessageIpc, ServerMayBeDeletedFromItsDroppedSignal)
{
    const QString caption = QStringLiteral("LoopettaForSeismora");
    ASSERT_TRUE(Serve(caption));
    bool told = false;
    // The slot deletes the server while it is emitting Dropped, so the server must cope with its
    // own deletion in the middle of the signal.
    QObject::connect(m_server, &TMessageServer::Dropped, [&] {
        told = true;
        delete m_server;
    });
    // 48 bytes of 0x01 make two frame-sized chunks, neither with the right magic.
    const QByteArray garbage = QByteArray(48, '\x01');
    for (int i = 0; i < 2; ++i) {
        const int fd = RawConnect(MessageSocketPath(caption));
        ASSERT_GE(fd, 0);
        ::send(fd, garbage.constData(), size_t(garbage.size()), MSG_NOSIGNAL);
        ::close(fd);
    }
    ASSERT_TRUE(RunUntil([&] { return told; }));
    // Deleting the server gave up the caption, and none of the garbage was delivered.
    EXPECT_FALSE(FindWindow(caption));
    EXPECT_TRUE(m_receiver.Received.empty());
}

TEST_F(MessageIpc, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const QString caption = QStringLiteral("LoopettaForSeismora");
    ASSERT_TRUE(Serve(caption));
    const QByteArray path = QFile::encodeName(MessageSocketPath(caption));
    // Open the way to the socket so that only the peer check stands in between.
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0711);
    ::chmod(QFile::encodeName(Folder()).constData(), 0711);
    ::chmod(path.constData(), 0777);
    const QByteArray frame = Frame(AddonMsg::Close, 0, 0);

    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because after giving up root the user could no longer change
        // it. Exit codes 10 and 11 mark a failed switch or connect, and 0 means the frame was
        // sent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = Address(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(11);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not reach the socket";
    ASSERT_TRUE(PostMessage(caption, AddonMsg::ListCleared));
    // The other user's connection counts as one drop, and only the marker is delivered.
    ASSERT_TRUE(RunUntil([&] { return m_dropped == 1 && m_receiver.Received.size() == 1; }));
    EXPECT_EQ(m_receiver.Received[0].Msg, AddonMsg::ListCleared);
}

TEST_F(MessageIpc, AnotherProcessPostsToUs)
{
    const QString caption = QStringLiteral("動画キャプチャ");
    ASSERT_TRUE(Serve(caption));
    QProcess peer;
    // The peer posts two triples of message, wparam and lparam. Going by the expected vector,
    // 0x422 arrives as RestartTool and 0x41E as StartRecording.
    peer.start(PeerProgram(), {QStringLiteral("post"), caption, QStringLiteral("0x422"), QStringLiteral("0"), QStringLiteral("0"),
                               QStringLiteral("0x41E"), QStringLiteral("20240101"), QStringLiteral("162530")});
    ASSERT_TRUE(peer.waitForStarted()) << PeerProgram().toStdString();
    ASSERT_TRUE(RunUntil([&] { return m_receiver.Received.size() == 2; }));
    peer.waitForFinished(); // it may have ended while our event loop ran
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0);
    const std::vector<TReceived> expected = {{CaptureMsg::RestartTool, 0, 0}, {CaptureMsg::StartRecording, 20240101, 162530}};
    EXPECT_EQ(m_receiver.Received, expected);
}

TEST_F(MessageIpc, WePostToAnotherProcess)
{
    const QString caption = QStringLiteral("LoopettaForSeismora");
    QProcess peer;
    // The peer prints "ready" once registered, and the test posts only after reading that line.
    // The argument 2 matches the two messages posted before the peer finishes.
    peer.start(PeerProgram(), {QStringLiteral("listen"), caption, QStringLiteral("2")});
    ASSERT_TRUE(peer.waitForStarted()) << PeerProgram().toStdString();
    ASSERT_TRUE(peer.waitForReadyRead());
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready"));
    EXPECT_TRUE(FindWindow(caption));
    ASSERT_TRUE(PostMessage(caption, AddonMsg::AreaCode, 350, 0));
    ASSERT_TRUE(PostMessage(caption, AddonMsg::MakeAnimation, 1700000000, 1700000180));
    ASSERT_TRUE(peer.waitForFinished());
    EXPECT_EQ(peer.exitCode(), 0);
    // The peer prints each message in hex followed by its two parameters; here AreaCode appears as
    // 0x441 and MakeAnimation as 0x500.
    EXPECT_EQ(peer.readAllStandardOutput(), QByteArray("0x441 350 0\n0x500 1700000000 1700000180\n"));
    EXPECT_FALSE(FindWindow(caption)) << "the peer unregisters when it ends";
}

TEST_F(MessageIpc, CaptionTakenInAnotherProcessAndFreedWhenItIsKilled)
{
    const QString caption = QStringLiteral("CourivoForSeismora");
    ASSERT_TRUE(Serve(caption));
    QProcess second;
    second.start(PeerProgram(), {QStringLiteral("listen"), caption, QStringLiteral("1")});
    ASSERT_TRUE(second.waitForFinished());
    // Exit code 3 is the peer's answer to a caption that is already live.
    EXPECT_EQ(second.exitCode(), 3) << "a live caption cannot be taken";
    // In find mode the peer exits 0 when the caption answers and 1 when it does not.
    EXPECT_EQ(QProcess::execute(PeerProgram(), {QStringLiteral("find"), caption}), 0);
    m_server->Unregister();
    EXPECT_EQ(QProcess::execute(PeerProgram(), {QStringLiteral("find"), caption}), 1);

    // A peer killed outright leaves its socket behind: it is stale, and ours to take.
    QProcess killed;
    killed.start(PeerProgram(), {QStringLiteral("listen"), caption, QStringLiteral("1")});
    ASSERT_TRUE(killed.waitForReadyRead());
    // A killed peer has no chance to unregister, so its socket file remains. Nothing listens on
    // it, so the caption counts as free, and our server may replace the file.
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished());
    EXPECT_TRUE(QFileInfo::exists(MessageSocketPath(caption)));
    EXPECT_FALSE(FindWindow(caption));
    ASSERT_TRUE(m_server->Register(caption));
    ASSERT_TRUE(PostMessage(caption, AddonMsg::ShowSettings));
    ASSERT_TRUE(RunUntil([&] { return m_receiver.Received.size() == 1; }));
}

} // namespace
