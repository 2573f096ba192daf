#include "controller/TrovikController.h"

namespace trovik
{

// Placeholder until the install watcher takes over this callback: the timer is never started before it exists.
void TrovikController::timerCallback()
{
    stopTimer();
}

} // namespace trovik
