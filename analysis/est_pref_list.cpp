/*
 * Builds the estimated-intensity window's prefecture list from the PrefPos table and looks rows up
 * by code. It also holds the flags the window and threads share, as lock-free atomics.
 */
#include "analysis/est_pref_list.h"

#include "monitor/pref_tables.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<bool> g_eewMonitorOn{false};
std::atomic<bool> g_estShindoLive{false};
std::atomic<bool> g_estShindoClearRequest{false};
std::atomic<int> g_estShindoRatio{0};
} // namespace

TPrefList MakeEstPrefList()
{
    TPrefList list;
    for (const TPrefPosRec& p : MakePrefList(PrefPosText(), TPosReal{})) {
        // The Tokyo-islands code never becomes a row, which is why FindPrefRow rejects it up
        // front.
        if (p.Code == ExcludedPrefCode)
            continue;
        TPrefRec r;
        r.Code = p.Code;
        r.Name = p.Name;
        r.LonLat = p.LonLat;
        list.push_back(r);
    }
    // Binary search needs ascending codes whatever order the table is in.
    std::stable_sort(list.begin(), list.end(), [](const TPrefRec& a, const TPrefRec& b) { return a.Code < b.Code; });
    return list;
}

int FindPrefRow(const TPrefList& list, int32_t code)
{
    if (code == ExcludedPrefCode)
        return -1;
    const auto it = std::lower_bound(list.begin(), list.end(), code, [](const TPrefRec& r, int32_t c) { return r.Code < c; });
    // lower_bound finds the first row whose code is not below the one sought, and only an exact
    // match counts; for example, 13 among codes 11, 12 and 14 gives -1.
    return it != list.end() && it->Code == code ? int(it - list.begin()) : -1;
}

bool EEWMonitorOn() { return g_eewMonitorOn.load(); }
void SetEEWMonitorOn(bool on) { g_eewMonitorOn.store(on); }
bool EstShindoLive() { return g_estShindoLive.load(); }
void SetEstShindoLive(bool live) { g_estShindoLive.store(live); }
bool EstShindoClearRequest() { return g_estShindoClearRequest.load(); }
void SetEstShindoClearRequest(bool on) { g_estShindoClearRequest.store(on); }
int EstShindoRatio() { return g_estShindoRatio.load(); }
void SetEstShindoRatio(int percent) { g_estShindoRatio.store(percent); }
