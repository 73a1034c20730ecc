#pragma once
// Sound output on Qt Multimedia: every QMediaPlayer lives on one audio thread with its own
// event loop (so worker threads that own an output need none), owned by TAudioSystem. The
// outputs it makes are thin handles: each call is queued to the audio thread in order and
// never waits for it. Create one TAudioSystem per program and destroy every output before it.

#include "platform/audio/audio_output.h"

#include <QThread>
#include <memory>

class TAudioDeviceList;

// How short clips played once are played: decoded ahead and written to a sound stream kept
// open on the device (starts within a few milliseconds), or streamed from their file by
// the media player like every other sound (builds a pipeline per clip).
enum class TClipPlayback { Decoded, Streamed };

class TAudioSystem {
public:
    explicit TAudioSystem(TClipPlayback clips = TClipPlayback::Decoded);
    // Ends the audio thread, waiting 2 s at most; a thread still running then is logged and
    // left to end by itself (destroying a running thread would abort the program).
    ~TAudioSystem();
    TAudioSystem(const TAudioSystem&) = delete;
    TAudioSystem& operator=(const TAudioSystem&) = delete;

    std::unique_ptr<IAudioOutput> CreateOutput();
    // The output device names (device 0 is the default device).
    QStringList Devices() const;

private:
    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<TAudioDeviceList> m_devices;
    TClipPlayback m_clips;
};
