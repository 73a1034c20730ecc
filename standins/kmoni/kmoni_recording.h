#pragma once
// A recorded monitor folder (written by the program's monitor recorder) as the stand-in's
// source: every time-stamped answer is the recorded file of its path, with the path's time
// stamp moved back by the replay's shift. Pictures asked in the other URL layout
// ("v2/RealTimeImg/..." against "data/map_img/RealTimeImg/...") are served from whichever
// layout was recorded.

#include "core/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class TKmoniRecording {
public:
    explicit TKmoniRecording(QString folder) : m_folder(std::move(folder)) {}

    const QString& Folder() const { return m_folder; }
    // The earliest and latest recorded seconds (a walk over the folder); none when it holds
    // no recorded answer.
    struct TSpan {
        TDateTime First = 0;
        TDateTime Last = 0;
        int Files = 0;
    };
    std::optional<TSpan> Span() const;

    // The request path's second ("/.../<yyyymmddhhnnss>.<kind>.gif"); none when it has none.
    static std::optional<TDateTime> SecondOf(const QString& path);
    // The recorded answer to a request path, its time stamp moved back by shiftSeconds;
    // none when nothing was recorded for it or the path is not one the recorder writes.
    std::optional<QByteArray> Answer(const QString& path, int64_t shiftSeconds) const;

private:
    QString m_folder;
};
