/*
 * Swaps $HOME for a freshly created temporary folder and remembers whether a value was set, so the
 * destructor can restore or unset it before deleting the folder.
 */
#include "support/TempHome.h"

#include <cstdlib>

namespace trovik::test
{

TempHome::TempHome()
{
    if (const char* current = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = current;
    }

    home = juce::File::createTempFile ("trovik-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    if (hadHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    home.deleteRecursively();
}

} // namespace trovik::test
