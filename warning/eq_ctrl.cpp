#include "warning/eq_ctrl.h"

TEQCtrl::TEQCtrl(IEqObserver& out, const IEqEnvironment* env) : m_out(out), m_env(env ? env : &m_defaultEnv) {}
TEQCtrl::~TEQCtrl() = default;
void TEQCtrl::SetCurrentPlace(TPosReal place) { m_place = place; }
void TEQCtrl::SetMapGeometry(const TEqMapGeometry& g) { m_geometry = g; }
void TEQCtrl::OnReport(const TSokuhoRec&, TDateTime) {}
void TEQCtrl::OnWarningLine(TDateTime) {}
void TEQCtrl::Tick(TDateTime) {}
TDateTime TEQCtrl::NextDue() const { return 0; }
void TEQCtrl::SoundStop(TDateTime) {}
void TEQCtrl::EpiCenterReceived(const TEpiCenterRec&, TDateTime) {}
void TEQCtrl::FreeKunrenIn10Sec() {}
void TEQCtrl::FreeKunren(TDateTime) {}
void TEQCtrl::FreeAll(TDateTime) {}
const TEQView* TEQCtrl::FindEQ(const QString&) const { return nullptr; }
bool TEQCtrl::CheckLast() const { return true; }
bool TEQCtrl::HasKunren() const { return false; }
TSoundLevel TEQCtrl::GetSoundLevel(const TSokuhoRec&) const { return slNone; }
