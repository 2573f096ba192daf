#pragma once

#include <vector>

namespace trovik::test
{

/** The process ids of this process's children, in increasing order: those still running and those that have ended
    but were never reaped (zombies). A call that waited for its children to end leaves the list as it found it;
    compare before and after, since other tests' children are none of its business. Reads /proc.
*/
std::vector<int> childProcesses();

} // namespace trovik::test
