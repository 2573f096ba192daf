#pragma once

#include <juce_core/juce_core.h>

namespace trovik::test
{

/** Points $HOME at a fresh temporary folder for the lifetime of the object, so that everything the system keeps
    under the user's home (plug-in folders, data folder, login agent) lands in a sandbox. Restores $HOME and deletes
    the folder on destruction.
*/
class TempHome
{
public:
    TempHome();
    ~TempHome();

    const juce::File& folder() const { return home; }

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};

} // namespace trovik::test
