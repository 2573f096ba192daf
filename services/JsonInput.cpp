#include "services/JsonInput.h"

#include "services/DocumentGuard.h"

#include <cmath>
#include <limits>
#include <memory>

namespace trovik
{
namespace
{
int hexValue (juce::String::CharPointerType text)
{
    int value = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (text.getAndAdvance());

        if (digit < 0)
            return -1;

        value = value * 16 + digit;
    }

    return value;
}

bool isHighSurrogate (int unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}
bool isLowSurrogate (int unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

/** The code unit of the escape "\uXXXX" at the text, or -1. */
int escapedUnit (juce::String::CharPointerType text)
{
    return *text == '\\' && text[1] == 'u' ? hexValue (text + 2) : -1;
}

/** The text with every escaped surrogate pair replaced by its character; the text itself when it holds none. An
    escaped backslash is stepped over as a whole, so "\\ud83c" stays a backslash followed by letters.
*/
juce::String withSurrogatePairsJoined (const juce::String& text)
{
    std::unique_ptr<juce::MemoryOutputStream> joined; // made at the first pair only
    auto copiedFrom = text.getCharPointer();
    auto p = copiedFrom;

    while (! p.isEmpty())
    {
        if (*p != '\\')
        {
            ++p;
            continue;
        }

        const auto high = escapedUnit (p);
        const auto low = isHighSurrogate (high) ? escapedUnit (p + 6) : -1;

        if (! isLowSurrogate (low))
        {
            p += p[1] == 0 ? 1 : 2;
            continue;
        }

        if (joined == nullptr)
            joined = std::make_unique<juce::MemoryOutputStream> ((size_t) text.getNumBytesAsUTF8());

        joined->write (copiedFrom.getAddress(), (size_t) (p.getAddress() - copiedFrom.getAddress()));
        joined->appendUTF8Char ((juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00)));
        p += 12;
        copiedFrom = p;
    }

    if (joined == nullptr)
        return text;

    joined->write (copiedFrom.getAddress(), (size_t) (p.getAddress() - copiedFrom.getAddress()));
    return joined->toUTF8();
}

/** A text's leading integer as juce::String reads it (white space, an optional minus, digits), range-checked. */
template <typename Int>
std::optional<Int> leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    // Accumulated as a negative number, which reaches one further than a positive one.
    Int value = 0;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
    {
        const auto digit = (Int) (c - '0');

        if (value < (std::numeric_limits<Int>::min() + digit) / 10)
            return std::nullopt;

        value = (Int) (value * 10 - digit);
    }

    if (negative)
        return value;

    if (value == std::numeric_limits<Int>::min())
        return std::nullopt;

    return (Int) -value;
}

template <typename Int>
std::optional<Int> toInteger (const juce::var& value)
{
    constexpr auto limit = (double) std::numeric_limits<Int>::max() + 1.0; // a power of two, exact as a double

    if (value.isString())
        return leadingInteger<Int> (value.toString());

    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);

        // The fraction is dropped first, as the conversion drops it. Also false for NaN.
        if (! (std::trunc (d) >= -limit && d < limit))
            return std::nullopt;

        return (Int) d;
    }

    if (value.isInt64())
    {
        const auto wide = static_cast<juce::int64> (value);

        if (wide < (juce::int64) std::numeric_limits<Int>::min()
            || wide > (juce::int64) std::numeric_limits<Int>::max())
            return std::nullopt;

        return (Int) wide;
    }

    // int, bool, void and everything else convert without any risk.
    return (Int) static_cast<int> (value);
}
} // namespace

bool JsonInput::parse (const juce::String& text, juce::var& result)
{
    result = juce::var();

    if (! DocumentGuard::jsonPasses (text))
        return false;

    if (juce::JSON::parse (withSurrogatePairsJoined (text), result).failed())
    {
        result = juce::var();
        return false;
    }

    return true;
}

std::optional<int> JsonInput::toInt (const juce::var& value)
{
    return toInteger<int> (value);
}

std::optional<juce::int64> JsonInput::toInt64 (const juce::var& value)
{
    return toInteger<juce::int64> (value);
}

} // namespace trovik
