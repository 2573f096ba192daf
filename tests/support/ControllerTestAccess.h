#pragma once

#include "controller/TrovikController.h"

namespace trovik
{

/** What the controller tests reach behind the public interface. One definition for every test file. */
struct TrovikControllerTestAccess
{
    static void rebuildRows (TrovikController& c, const TrovikController::Gathered& gathered)
    {
        c.rebuildRows (gathered);
    }

    static std::vector<TrovikController::PendingInstall>& pendingInstalls (TrovikController& c)
    {
        return c.pendingInstalls;
    }

    /** Raised by the destructor before it waits for the running job: a job can tell that destruction has begun. */
    static const std::atomic<bool>& cancelDownloads (TrovikController& c) { return c.cancelDownloads; }
};

} // namespace trovik
