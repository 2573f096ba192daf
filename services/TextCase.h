#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** Upper- and lower-casing of text that people write (names, e-mail addresses), the same whatever the process locale.
    JUCE's own casing goes through towupper/towlower, which in the C locale that the application runs in leave every
    letter outside ASCII as it is, so "JOÃO" would lower-case to "joÃo". Here ASCII, Latin-1 and Latin Extended-A
    follow Unicode's simple one-to-one mappings from a table of our own; other characters are left to JUCE.
*/
namespace TextCase
{
juce::juce_wchar toLower (juce::juce_wchar character);
juce::juce_wchar toUpper (juce::juce_wchar character);

/** The character that caseless comparisons use (Unicode's simple case folding): mostly the lower case, but the
    long s folds to s, the micro sign to the Greek mu, and the Turkish dotted capital I folds to nothing else.
*/
juce::juce_wchar fold (juce::juce_wchar character);

juce::String toLower (const juce::String& text);
juce::String toUpper (const juce::String& text);

/** Whether the texts hold the same characters once folded, so "JOÃO@X" equals "joão@x". */
bool equalIgnoringCase (const juce::String& a, const juce::String& b);
} // namespace TextCase

} // namespace trovik
