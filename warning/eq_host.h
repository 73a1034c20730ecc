#pragma once
// What an earthquake event needs from whoever owns it: where its effects go, the settings
// it follows, whether the main display popped up for the episode, and what it asks of the
// world. The controller implements it; the event depends on nothing else of its owner, so
// the event and the controller do not include each other.

#include "warning/eq_outputs.h"
#include "warning/eq_settings.h"

class IEQHost {
public:
    virtual IEqObserver& Out() const = 0;
    virtual const TEqSettings& Settings() const = 0;
    // The main display popped up for this episode (countdown and captures follow it).
    virtual bool Popup() const = 0;
    virtual const IEqEnvironment& Env() const = 0;

protected:
    ~IEQHost() = default; // never deleted through this interface
};
