#include "support/InChild.h"

#include <sys/wait.h>
#include <unistd.h>

namespace trovik::test
{

std::string outcomeInChild (const std::function<bool()>& check, unsigned seconds)
{
    const auto child = ::fork();

    if (child < 0)
        return "fork failed";

    if (child == 0)
    {
        ::alarm (seconds);
        // _exit: the child must not run the parent's exit handlers or flush its buffers a second time.
        ::_exit (check() ? 0 : 1);
    }

    int status = 0;

    if (::waitpid (child, &status, 0) != child)
        return "wait failed";

    if (WIFSIGNALED (status))
        return "signal " + std::to_string (WTERMSIG (status));

    if (WEXITSTATUS (status) == 0)
        return "ok";

    return WEXITSTATUS (status) == 1 ? "false" : "exit " + std::to_string (WEXITSTATUS (status));
}

} // namespace trovik::test
