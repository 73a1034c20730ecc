/*
 * Tick creates the NTP client on its first call and, while the level is still 0, the site-2 delay
 * measurement on the next call; the destructor releases both.
 */
#include "monitor/km_ctrl.h"

#include "monitor/site_delays.h"

#include <algorithm>

TKMCtrl::TKMCtrl(TKMCtrlOptions options, IKMTimeListener* timeListener, INtpListener* ntpListener)
    : m_options(std::move(options)), m_timeListener(timeListener), m_ntpListener(ntpListener),
      m_level(m_options.StartTimeMonitor ? 0 : -1)
{
    ResetSiteTimeDiffer();
}

TKMCtrl::~TKMCtrl()
{
    m_timeCtrl.reset();
    m_ntp.reset();
}

bool TKMCtrl::Tick()
{
    if (!m_ntp) {
        std::vector<TNtpServer> servers = m_options.Servers;
        // Put at the front so that the user's server is asked first.
        if (!m_options.UserServer.Host.trimmed().isEmpty())
            servers.insert(servers.begin(), m_options.UserServer);
        m_ntp = std::make_unique<TGetNTPTime>(std::move(servers), m_ntpListener);
        m_ntp->Start();
        // Level 0 asks for one more tick; once level becomes 1, every later tick returns false.
        return m_level == 0;
    }
    if (m_level == 0 && !m_timeCtrl) {
        m_level = 1;
        m_timeCtrl = std::make_unique<TKMTimeCtrl>(2, m_options.TimeCtrl, m_timeListener);
        m_timeCtrl->Start();
    }
    return false;
}

void TKMCtrl::ForceMeasure()
{
    if (m_timeCtrl)
        m_timeCtrl->SetForceNow();
}

void TKMCtrl::ForceNtp()
{
    if (m_ntp)
        m_ntp->SetForceNow();
}

void TKMCtrl::ApplyTestTimeLag(int seconds)
{
    // Example: 25 is clamped to 10, giving an offset of 10000 ms.
    SetTestTimeLag(MSecsToDateTime(int64_t(std::clamp(seconds, -10, 10)) * 1000));
}
