#include "services/TextCase.h"

namespace trovik
{
namespace
{
using juce::juce_wchar;

/** A run of letters whose capitals and small letters lie a fixed distance apart: from `firstCapital` to
    `lastCapital` every `stride`-th character is a capital, and its small letter is `distance` further on.
*/
struct CaseRun
{
    juce_wchar firstCapital;
    juce_wchar lastCapital;
    juce_wchar distance;
    juce_wchar stride;

    bool holdsCapital (juce_wchar c) const
    {
        return c >= firstCapital && c <= lastCapital && (c - firstCapital) % stride == 0;
    }
};

constexpr CaseRun runs[] = {
    { 'A', 'Z', 0x20, 1 }, // A…Z, a…z
    { 0x00C0, 0x00D6, 0x20, 1 }, // À…Ö, à…ö
    { 0x00D8, 0x00DE, 0x20, 1 }, // Ø…Þ, ø…þ; the × and ÷ between the runs are signs
    { 0x0100, 0x012E, 1, 2 }, // Ā ā … Į į
    { 0x0132, 0x0136, 1, 2 }, // Ĳ ĳ … Ķ ķ
    { 0x0139, 0x0147, 1, 2 }, // Ĺ ĺ … Ň ň
    { 0x014A, 0x0176, 1, 2 }, // Ŋ ŋ … Ŷ ŷ
    { 0x0179, 0x017D, 1, 2 }, // Ź ź … Ž ž
};

/** The letters of the covered blocks that belong to no run: their other case lies far away, is more than one
    letter, or does not exist.
*/
struct Irregular
{
    juce_wchar character;
    juce_wchar upper;
    juce_wchar lower;
    juce_wchar folded;
};

constexpr Irregular irregulars[] = {
    { 0x00B5, 0x039C, 0x00B5, 0x03BC }, // µ: its capital is the Greek capital mu, and it folds to the small mu
    { 0x00DF, 0x00DF, 0x00DF, 0x00DF }, // ß: its capital is two letters, "SS"
    { 0x00FF, 0x0178, 0x00FF, 0x00FF }, // ÿ and its capital Ÿ, which sits in the next block
    { 0x0178, 0x0178, 0x00FF, 0x00FF }, // Ÿ
    { 0x0130, 0x0130, 'i', 0x0130 }, // İ lower-cases to i, but only Turkish rules fold it
    { 0x0131, 'I', 0x0131, 0x0131 }, // ı upper-cases to I, and is folded by Turkish rules only
    { 0x0138, 0x0138, 0x0138, 0x0138 }, // ĸ has no capital
    { 0x0149, 0x0149, 0x0149, 0x0149 }, // ŉ: its capital is two letters, "ʼN"
    { 0x017F, 'S', 0x017F, 's' }, // ſ, the long s
};

/** The tables cover every character up to here; past it only JUCE's mapping, which depends on the locale, is left. */
constexpr juce_wchar lastCovered = 0x017F;

const Irregular* irregularFor (juce_wchar c)
{
    for (const auto& e : irregulars)
        if (e.character == c)
            return &e;

    return nullptr;
}

const CaseRun* runWithCapital (juce_wchar c)
{
    for (const auto& run : runs)
        if (run.holdsCapital (c))
            return &run;

    return nullptr;
}

const CaseRun* runWithSmall (juce_wchar c)
{
    for (const auto& run : runs)
        if (c >= run.distance && run.holdsCapital (c - run.distance))
            return &run;

    return nullptr;
}

template <typename Mapping>
juce::String mapEach (const juce::String& text, Mapping mapping)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += mapping (p.getAndAdvance());

    return result;
}
} // namespace

juce::juce_wchar TextCase::toLower (juce_wchar c)
{
    if (c > lastCovered)
        return juce::CharacterFunctions::toLowerCase (c);

    if (const auto* e = irregularFor (c))
        return e->lower;

    if (const auto* run = runWithCapital (c))
        return c + run->distance;

    return c;
}

juce::juce_wchar TextCase::toUpper (juce_wchar c)
{
    if (c > lastCovered)
        return juce::CharacterFunctions::toUpperCase (c);

    if (const auto* e = irregularFor (c))
        return e->upper;

    if (const auto* run = runWithSmall (c))
        return c - run->distance;

    return c;
}

juce::juce_wchar TextCase::fold (juce_wchar c)
{
    if (const auto* e = c <= lastCovered ? irregularFor (c) : nullptr)
        return e->folded;

    return toLower (c);
}

juce::String TextCase::toLower (const juce::String& text)
{
    return mapEach (text, [] (juce_wchar c) { return toLower (c); });
}

juce::String TextCase::toUpper (const juce::String& text)
{
    return mapEach (text, [] (juce_wchar c) { return toUpper (c); });
}

bool TextCase::equalIgnoringCase (const juce::String& a, const juce::String& b)
{
    for (auto pa = a.getCharPointer(), pb = b.getCharPointer();;)
    {
        const auto ca = pa.getAndAdvance();
        const auto cb = pb.getAndAdvance();

        if (fold (ca) != fold (cb))
            return false;

        if (ca == 0)
            return true;
    }
}

} // namespace trovik
