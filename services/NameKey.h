#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace trovik
{

/** The name key compares names the way people write them: only the ASCII letters and digits count, lower-cased, so
    "My Plug-In 2" and "myplugin2" are the same, and accented letters are dropped, not folded. The plug-in scanner
    matches bundles to products by it and the system tools match running processes to host applications.
*/
inline char nameKeyCharacter (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return (char) c;

    if (c >= 'A' && c <= 'Z')
        return (char) (c - 'A' + 'a');

    return 0;
}

inline std::string nameKey (const juce::String& text)
{
    std::string key;
    key.reserve ((size_t) text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto k = nameKeyCharacter (p.getAndAdvance()))
            key += k;

    return key;
}

/** Whether the text's name key equals the key; an empty key never matches. Walks the text without building its key,
    since the scanner compares every product's names with every bundle it cannot identify otherwise.
*/
inline bool hasNameKey (juce::String::CharPointerType text, const std::string& key)
{
    if (key.empty())
        return false;

    size_t matched = 0;

    while (! text.isEmpty())
    {
        if (const auto k = nameKeyCharacter (text.getAndAdvance()))
        {
            if (matched == key.size() || key[matched] != k)
                return false;

            ++matched;
        }
    }

    return matched == key.size();
}

} // namespace trovik
