#pragma once
// The seismora program as a process on temporary folders (data folder, the client's
// application-data root, configuration and runtime folders), on the Xvfb display that
// scripts/with-services starts, sound on its PulseAudio null sink.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

class TBenchProgram {
public:
    using Clock = std::chrono::steady_clock;

    TBenchProgram();
    ~TBenchProgram();

    static QString XvfbDisplay() { return qEnvironmentVariable("SEISMORA_XVFB_DISPLAY"); }
    static QString BinDir();

    QString Home(const QString& name = {}) const;
    QString ClientRoot() const;
    void WriteSettings(const QByteArray& text) const;

    // Starts seismora and returns the moment just before; false when it did not start.
    bool Start(Clock::time_point* startedAt);
    qint64 Pid() const { return m_process ? m_process->processId() : 0; }
    // Ends it as on SIGTERM and waits for the end.
    void Stop();

    // Whether the info log holds a line ending with text, waiting up to timeoutMs for it.
    bool WaitForInfo(const QString& text, int timeoutMs) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
};
