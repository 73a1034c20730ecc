#pragma once
// Posted messages between programs. A program's main window that takes messages from other
// programs registers under its exact caption (a TMessageServer); another program asks
// whether that window is there (FindWindow) and posts a message to it (PostMessage with the
// caption). Posting is fire-and-forget: no answer is awaited and a missing window is not an
// error. A frame that arrives is posted to the receiving object like any in-process message
// (platform/message.h), so the receiver handles it in event() on its own thread.
//
// Transport: a Unix-domain stream socket per registered caption, in the per-user runtime
// folder "$XDG_RUNTIME_DIR/seismora-msg" (or "/tmp/seismora-msg-<uid>" without one). The
// folder is created with mode 0700 and used only when it is a real folder (not a symbolic
// link) owned by this user. The socket's file name is "w-" and the first 32 hexadecimal
// digits of the SHA-256 of the caption's UTF-8 text: captions are free text (Japanese,
// slashes), never a path. The receiver refuses a peer that runs as another user.
//
// Frame: 24 bytes, little-endian, no padding:
//   offset  0  u32  magic   kMessageFrameMagic (the bytes "SmMs")
//   offset  4  u32  msg     WM_USER .. WM_USER_LAST
//   offset  8  i64  wParam
//   offset 16  i64  lParam
// A sender connects, writes one frame and closes. The receiver reads frames back to back;
// a frame with another magic or a message out of range ends its connection (frames already
// read stay delivered, the rest is dropped), and bytes short of a whole frame at the end of
// a connection are dropped. An empty connection (FindWindow's probe) is not an error.
// Frames posted one after another by one thread reach the receiver in that order.

#include "platform/message.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

inline constexpr uint32_t kMessageFrameMagic = 0x734D6D53; // "SmMs" as little-endian bytes
inline constexpr int kMessageFrameSize = 24;

struct TMessageFrame {
    uint32_t Msg = 0;
    int64_t WParam = 0;
    int64_t LParam = 0;
    bool operator==(const TMessageFrame&) const = default;
};

QByteArray EncodeMessageFrame(const TMessageFrame& frame);
// The frame in exactly kMessageFrameSize bytes; none for another size, another magic or a
// message out of range.
std::optional<TMessageFrame> DecodeMessageFrame(QByteArrayView bytes);

// The per-user runtime folder (created and checked on every call); empty when it cannot be
// made safe, which is logged once.
QString MessageRuntimeFolder();
// The socket of a caption in the runtime folder; empty when the folder is unusable.
QString MessageSocketPath(QStringView caption);

// True when a window is registered under the caption and takes connections.
bool FindWindow(QStringView caption);
// Posts one frame to the window registered under the caption. True when it was handed to the
// receiver's socket; false (without logging) when there is no such window. Safe from any
// thread; waits at most a short time-out when the receiver is swamped.
bool PostMessage(QStringView caption, uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);

// The receiving end of a main window. Owned by (a child of) its receiver, which must not be
// null; it runs on the receiver's thread, which needs an event loop. Frames are posted to
// the receiver as TMessageEvents.
class TMessageServer : public QObject {
    Q_OBJECT
public:
    explicit TMessageServer(QObject* receiver);
    ~TMessageServer() override; // unregisters
    TMessageServer(const TMessageServer&) = delete;
    TMessageServer& operator=(const TMessageServer&) = delete;

    // Registers under the caption, replacing a stale socket left by a program that ended
    // without unregistering. False when a live window already has the caption or the
    // runtime folder is unusable.
    bool Register(QStringView caption);
    void Unregister();
    bool IsRegistered() const { return m_listenFd >= 0; }
    QString Caption() const { return m_caption; }

    static constexpr int kConnectTimeoutMs = 500;

signals:
    // A peer or frame was refused (another user, wrong magic, short frame...); emitted after
    // the server has finished with its connections, so a slot may unregister it.
    void Dropped(const QString& reason);

private:
    struct TConnection;
    void Pump();
    void AcceptAll();
    // False when the connection is finished (closed by the peer or refused).
    bool ReadFrames(TConnection& c);
    void Drop(const QString& reason);

    QPointer<QObject> m_receiver;
    QString m_caption;
    QString m_path;
    int m_listenFd = -1;
    uint64_t m_dev = 0;
    uint64_t m_ino = 0;
    QSocketNotifier* m_listenNotifier = nullptr;
    std::vector<std::unique_ptr<TConnection>> m_connections; // in accept order
    QStringList m_dropped; // reasons of one pass, told at its end
};
