#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** The entries of one folder (not recursive, without "." and ".."), in the order the system lists them. A name that
    is not valid UTF-8 is skipped: JUCE's own listing turns every name into a juce::String, and its UTF-8 copy writes
    past its buffer on an overlong sequence (C0 80 and the like), which Linux file systems allow in a name.
*/
juce::Array<juce::File> listFolderEntries (const juce::File& folder);

} // namespace trovik
