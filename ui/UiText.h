#pragma once

#include "services/Utf8Text.h"

#include <juce_core/juce_core.h>

namespace trovik::ui
{

using trovik::utf8;

/** The version the window and the preferences show. */
inline constexpr const char* applicationVersion = "1.0.0";

/** Colours the views share beside the look and feel's table. */
namespace colours
{
inline constexpr juce::uint32 background = 0xff0c0c0d;
inline constexpr juce::uint32 card = 0xff17171a;
inline constexpr juce::uint32 primaryText = 0xfff3f3f1;
inline constexpr juce::uint32 secondaryText = 0xffb9b9b3;
} // namespace colours

} // namespace trovik::ui
