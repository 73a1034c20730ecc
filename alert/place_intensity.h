#pragma once
// The intensity measured near the user's place, for the speech's reminders after the S wave:
// the real-time intensity of the nearest station with a reading, as the real-time intensity
// fetch thread of the main display read it last (CPKyoshinInfo).

#include "alert/speak_info.h"
#include "monitor/kyoshin_fetch.h"

#include <functional>

class TPlaceIntensity : public IMeasuredIntensity {
public:
    // A reading older than this is not spoken (the thread reads one picture a second; it
    // stops when the strong-motion display stops or the site fails).
    static constexpr int kFreshMs = 3000;

    // source: where the readings come from (the fetch thread's by default).
    explicit TPlaceIntensity(std::function<TCPKyoshinInfo()> source = CPKyoshinInfo) : m_source(std::move(source)) {}

    std::optional<int> NearestScale(TDateTime now) const override;

private:
    const std::function<TCPKyoshinInfo()> m_source;
};
