#include "support/ChildProcesses.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace trovik::test
{
namespace
{
/** The parent's process id from /proc/<pid>/stat, or 0. The files in /proc report a size of 0, so JUCE's file streams
    read nothing from them; a plain stream reads them.
*/
int parentOf (const std::string& pid)
{
    std::ifstream in ("/proc/" + pid + "/stat");
    std::string status;

    if (! std::getline (in, status))
        return 0;

    // "pid (command) state ppid ...": the command may hold spaces and parentheses, so read after the last ")".
    const auto end = status.rfind (')');

    if (end == std::string::npos || end + 4 >= status.size())
        return 0;

    return std::atoi (status.c_str() + end + 4);
}
} // namespace

std::vector<int> childProcesses()
{
    std::vector<int> children;
    const auto self = (int) ::getpid();

    if (auto* proc = ::opendir ("/proc"))
    {
        while (const auto* entry = ::readdir (proc))
        {
            const std::string name (entry->d_name);

            if (! name.empty()
                && std::all_of (name.begin(), name.end(), [] (char c) { return std::isdigit ((unsigned char) c); })
                && parentOf (name) == self)
                children.push_back (std::stoi (name));
        }

        ::closedir (proc);
    }

    std::sort (children.begin(), children.end());
    return children;
}

} // namespace trovik::test
