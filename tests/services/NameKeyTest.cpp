#include <gtest/gtest.h>

#include "services/NameKey.h"

namespace trovik
{
namespace
{
TEST (NameKey, KeepsAsciiLettersAndDigitsLowerCased)
{
    struct Case
    {
        const char* text;
        const char* key;
    };

    const Case cases[] = {
        { "My Plug-In 2", "myplugin2" },
        { "myplugin2", "myplugin2" },
        { "Café Noir", "cafnoir" }, // accented letters are dropped, not folded
        { "ÀÉÎ Öß", "" },
        { "  -- / · … ", "" },
        { "", "" },
        { "Logic Pro X", "logicprox" },
        { "REAPER", "reaper" },
        { "ＡＢＣ１", "" }, // full-width forms are not ASCII
        { "Tab\tand\nline", "tabandline" },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (nameKey (text), c.key) << c.text;

        // The walking comparison agrees with the built key, and an empty key matches nothing.
        EXPECT_EQ (hasNameKey (text.getCharPointer(), c.key), std::string (c.key).size() > 0) << c.text;
    }
}

TEST (NameKey, ComparesWholeKeysOnly)
{
    const juce::String text ("Glow Verb");

    EXPECT_TRUE (hasNameKey (text.getCharPointer(), "glowverb"));
    EXPECT_FALSE (hasNameKey (text.getCharPointer(), "glow"));
    EXPECT_FALSE (hasNameKey (text.getCharPointer(), "glowverb2"));
    EXPECT_FALSE (hasNameKey (text.getCharPointer(), "GLOWVERB"));
}
} // namespace
} // namespace trovik
