#include "services/SystemTools.h"

#include "platform/PlatformTools.h"
#include "platform/ToolProcess.h"
#include "services/NameKey.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace trovik::SystemTools
{
namespace
{
constexpr int openPackageTimeoutMs = 10000;
constexpr int toolTimeoutMs = 5000;
constexpr const char* agentLabel = "com.ostrevalda.trovik";

const std::vector<std::string>& dawNameKeys()
{
    static const auto keys = []
    {
        std::vector<std::string> result;

        for (const auto* name : dawNames)
            result.push_back (nameKey (name));

        return result;
    }();

    return keys;
}

// The tools that are only asked to do something: how they ended is of no interest, but they are never left running.
void runIgnoringOutcome (const juce::StringArray& arguments)
{
    ToolProcess::run (arguments, toolTimeoutMs);
}

juce::String escapeForScript (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
}

juce::String escapeForXml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
}

juce::File loginAgentFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Library/LaunchAgents")
        .getChildFile (juce::String (agentLabel) + ".plist");
}

// launchd runs the program in background mode at every login; the file is only read at the next login.
juce::String loginAgentText (const juce::File& executable)
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\"><dict>\n"
                         "  <key>Label</key><string>")
        + agentLabel
        + "</string>\n"
          "  <key>ProgramArguments</key><array><string>"
        + escapeForXml (executable.getFullPathName())
        + "</string><string>--background</string></array>\n"
          "  <key>RunAtLoad</key><true/>\n"
          "  <key>ProcessType</key><string>Background</string>\n"
          "</dict></plist>\n";
}
} // namespace

juce::StringArray runningDaws()
{
    const auto ps = ToolProcess::run ({ PlatformTools::ps(), "-axo", "comm=" }, ToolProcess::noTimeLimit);

    // A list cut short by a signal could miss the very host that is running.
    if (ps.ending != ToolProcess::Result::Ending::exited)
        return {};

    const auto lines = juce::StringArray::fromLines (ps.output);
    juce::StringArray daws;

    for (const auto& line : lines)
    {
        auto name = line.trim();

        if (name.containsChar ('/'))
            name = name.fromLastOccurrenceOf ("/", false, false);

        const auto key = nameKey (name);
        const auto& known = dawNameKeys();

        if (! key.empty() && std::find (known.begin(), known.end(), key) != known.end())
            daws.addIfNotAlreadyThere (name);
    }

    return daws;
}

bool openMacPackage (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = juce::String::fromUTF8 ("Instalador não encontrado: ") + file.getFullPathName();
        return false;
    }

    const auto open = ToolProcess::run ({ PlatformTools::open(), file.getFullPathName() }, openPackageTimeoutMs);

    // A tool killed by a signal, or still running after the wait, has not handed the package over as far as anyone
    // can tell.
    if (open.ending != ToolProcess::Result::Ending::exited)
    {
        error = juce::String::fromUTF8 ("Não foi possível abrir o Instalador do macOS.");
        return false;
    }

    if (open.exitCode == 0)
        return true;

    error = juce::String::fromUTF8 ("O macOS recusou abrir o pacote (código ") + juce::String (open.exitCode) + ").";
    return false;
}

void rescanAudioUnits()
{
    runIgnoringOutcome ({ PlatformTools::killall(), "-9", "AudioComponentRegistrar" });
}

void showNotification (const juce::String& title, const juce::String& message)
{
    const auto script =
        "display notification \"" + escapeForScript (message) + "\" with title \"" + escapeForScript (title) + "\"";
    runIgnoringOutcome ({ PlatformTools::osascript(), "-e", script });
}

juce::File appDataDirectory()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Application Support")
                            .getChildFile ("OSTREVALDA")
                            .getChildFile ("Trovik");
    folder.createDirectory();
    return folder;
}

// Unlike juce::File::replaceWithText, a text that could not be written in full (a full disk) never replaces the file.
// JUCE's stream does not notice a write that stores only part of its buffer, so the size on disk is what decides.
bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String platformKey()
{
    return "mac";
}

bool isOpenAtLoginEnabled()
{
    return loginAgentFile().existsAsFile();
}

bool setOpenAtLogin (bool enable, juce::String& error)
{
    const auto agent = loginAgentFile();

    if (enable)
    {
        agent.getParentDirectory().createDirectory();
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

        if (! replaceFileWithText (agent, loginAgentText (executable)))
        {
            error = juce::String::fromUTF8 ("Não foi possível gravar ") + agent.getFullPathName();
            return false;
        }

        return true;
    }

    // Stops an agent that launchd loaded at login; one that was never loaded makes launchctl fail, which is fine.
    runIgnoringOutcome (
        { PlatformTools::launchctl(), "bootout", "gui/" + juce::String ((juce::uint64)::getuid()) + "/" + agentLabel });

    if (agent.exists() && ! agent.deleteFile())
    {
        error = juce::String::fromUTF8 ("Não foi possível remover ") + agent.getFullPathName();
        return false;
    }

    return true;
}

} // namespace trovik::SystemTools
