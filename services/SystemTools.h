#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace trovik
{

/** What the system asks of macOS: running host applications, the Installer, the Audio Unit registrar,
    notifications, the data folder and the login agent. Each function runs a system tool or touches one file and
    keeps no state; the waits are bounded except for the process list, which is read on a worker thread.
*/
namespace SystemTools
{
/** Audio and video host applications that may have the plug-ins loaded. Entries are compared by their name key
    (letters and digits, lower-cased), so several spellings of one application are listed where they are seen.
*/
// clang-format off
inline constexpr std::array<const char*, 49> dawNames {
    "Logic Pro", "Logic Pro X", "GarageBand", "MainStage", "Ableton Live",
    "Live", "FL Studio", "FL64", "REAPER", "reaper",
    "Pro Tools", "ProTools", "Pro Tools Developer", "Cubase", "Nuendo",
    "Studio One", "Fender Studio", "Fender Studio Pro", "Bitwig Studio", "BitwigStudio",
    "Reason", "LUNA", "Digital Performer", "Audacity", "Adobe Audition",
    "Waveform", "Tracktion", "Mixbus", "Ardour", "Cakewalk",
    "Samplitude", "Sound Forge", "Acid Pro", "Harrison Mixbus", "Dorico",
    "Sibelius", "Finale", "MuseScore", "Final Cut Pro", "DaVinci Resolve",
    "Resolve", "Premiere Pro", "Adobe Premiere Pro", "AudioPluginHost", "Juce Plugin Host",
    "Serato DJ Pro", "Maschine 2", "Maschine 3", "Komplete Kontrol",
};
// clang-format on

/** The names of the running processes that are host applications, in order of first appearance, each once. */
juce::StringArray runningDaws();

/** Hands an installer package to the macOS Installer. True means the Installer was asked to open it, not that
    anything was installed. On failure `error` receives the reason; it is left alone on success.
*/
bool openMacPackage (const juce::File& file, juce::String& error);

/** Makes macOS re-register the Audio Units so that newly installed ones are found. */
void rescanAudioUnits();

/** Posts a notification to the user; failures go unnoticed. */
void showNotification (const juce::String& title, const juce::String& message);

/** The application's data folder, created when missing. */
juce::File appDataDirectory();

/** Names the platform's installers in the version manifests. */
juce::String platformKey();

/** True when the login agent that starts the application in background mode is installed. */
bool isOpenAtLoginEnabled();

/** Installs or removes the login agent; it takes effect at the next login. On failure `error` receives the
    reason; it is left alone on success.
*/
bool setOpenAtLogin (bool enable, juce::String& error);

/** Replaces the file whole through a temporary sibling that is moved over it, so that a reader never sees half a
    file: UTF-8 without byte-order mark, every line end written as CR LF. False, with the file unchanged, when the
    text could not be written in full.
*/
bool replaceFileWithText (const juce::File& file, const juce::String& text);
} // namespace SystemTools

} // namespace trovik
