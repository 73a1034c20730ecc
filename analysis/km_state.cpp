/*
 * Holds the shared detection state. The result list sits behind a shared pointer that is swapped
 * atomically, so each reader gets a whole, unchanging list. A function-local static holds the
 * single state, and another holds the add-on job queue.
 */
#include "analysis/km_state.h"

#include "analysis/detect_hooks.h"

void TKMState::SetResultList(TKMPrefList list)
{
    std::atomic_store(&m_results, std::shared_ptr<const TKMPrefList>(std::make_shared<TKMPrefList>(std::move(list))));
}

void TKMState::ClearResultList()
{
    // After clearing, ResultList returns a null pointer, and readers must check for it.
    std::atomic_store(&m_results, std::shared_ptr<const TKMPrefList>());
}

std::shared_ptr<const TKMPrefList> TKMState::ResultList() const
{
    return std::atomic_load(&m_results);
}

TKMState& KMState()
{
    static TKMState state;
    return state;
}

TKMAddonJobQueue& KMAddonJobs()
{
    static TKMAddonJobQueue queue;
    return queue;
}
