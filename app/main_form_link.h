#pragma once
// What the windows of the window table ask of the program's main window when they are
// created: the main window implements it, so the table does not include the main window.

#include <QString>

class TSimulationForm;

class IMainFormLink {
public:
    virtual bool EnabledSNExpress() const = 0;
    virtual bool EnabledSNProfessional() const = 0;
    // No settings file was found at start (the first start of this user).
    virtual bool FirstStart() const = 0;
    virtual void ChangeHint(const QString& s) = 0;
    virtual void ShowSettingsWindow() = 0;
    virtual void AppendPowerLog(const QString& line) = 0;
    // Links the main display to the program (its outputs, countdown and speech, power).
    virtual void ConnectDisplay(TSimulationForm* display) = 0;

protected:
    ~IMainFormLink() = default; // never deleted through this interface
};
