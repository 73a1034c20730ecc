#include "warning/eq.h"

#include "warning/eq_ctrl.h"

QString CloseModeLabel(TEqCloseMode mode)
{
    switch (mode) {
    case TEqCloseMode::AfterKMonitor: return QStringLiteral("Monitor: ");
    case TEqCloseMode::AfterSWave: return QStringLiteral("S-Wave: ");
    case TEqCloseMode::AfterSokuho: return QStringLiteral("Sokuho: ");
    }
    return {};
}
int SokuhoImageIndex(const TSokuhoRec&) { return -1; }
QString SafeEventFileStem(const QString& id) { return id; }
QString CleanHistoryField(const QString& text, int) { return text; }
TEQ::TEQ(TEQCtrl& ctrl, const QString& id, int eqIndex, TDateTime now)
    : m_ctrl(ctrl), FCreatedTime(now), FEQIndex(eqIndex), FID(id), m_emptyRec(std::make_unique<TSokuhoRec>())
{
    m_emptyRec->AppType = apNone;
    FLastRec = m_emptyRec.get();
}
TEQ::~TEQ() = default;
void TEQ::Push(const TSokuhoRec&) {}
void TEQ::Tick(TDateTime) {}
TDateTime TEQ::NextDue() const { return 0; }
void TEQ::SetPlacePx(TPos, const TEqMapGeometry&) {}
void TEQ::SetEpiCenter(const TEpiCenterRec&, TDateTime) {}
void TEQ::NowAlarmed(TDateTime) {}
void TEQ::CountDownStop(TDateTime) {}
void TEQ::FreeIn10Sec() {}
void TEQ::Finish(TDateTime) {}
const TSokuhoRec* TEQ::Row(int) const { return nullptr; }
int TEQ::RowImageIndex(int) const { return -1; }
int TEQ::PWaveRadius(TDateTime) const { return 0; }
int TEQ::SWaveRadius(TDateTime) const { return 0; }
bool TEQ::DrawCircles(TDateTime) const { return false; }
TEqCloseMode TEQ::CloseMode() const { return TEqCloseMode::AfterSokuho; }
QString TEQ::CloseCountText() const { return {}; }
QString TEQ::AccuracyText() const { return {}; }
