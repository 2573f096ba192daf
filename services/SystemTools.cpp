#include "services/SystemTools.h"

#include "platform/PlatformTools.h"

#include <unistd.h>

namespace trovik::SystemTools
{
namespace
{
constexpr int openPackageTimeoutMs = 10000;
constexpr int toolTimeoutMs = 5000;
constexpr const char* agentLabel = "com.ostrevalda.trovik";

juce::String nameKey (const juce::String& name)
{
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toLowerCase();
}

const juce::StringArray& dawNameKeys()
{
    static const juce::StringArray keys = []
    {
        juce::StringArray result;

        for (const auto* name : dawNames)
            result.add (nameKey (name));

        return result;
    }();

    return keys;
}

// A missing executable would otherwise "start" and only fail inside the forked child, looking like a tool that ran
// and refused.
bool startTool (juce::ChildProcess& process, const juce::StringArray& arguments)
{
    return juce::File (arguments[0]).existsAsFile()
        && process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}

void runIgnoringOutcome (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (startTool (process, arguments))
        process.waitForProcessToFinish (toolTimeoutMs);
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
    juce::ChildProcess ps;

    if (! startTool (ps, { PlatformTools::ps(), "-axo", "comm=" }))
        return {};

    const auto lines = juce::StringArray::fromLines (ps.readAllProcessOutput());
    ps.waitForProcessToFinish (-1);

    juce::StringArray daws;

    for (const auto& line : lines)
    {
        auto name = line.trim();

        if (name.containsChar ('/'))
            name = name.fromLastOccurrenceOf ("/", false, false);

        const auto key = nameKey (name);

        if (key.isNotEmpty() && dawNameKeys().contains (key))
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

    juce::ChildProcess open;

    // A tool still running after the wait has no exit code yet (JUCE would report 0): the package was not handed
    // over as far as anyone can tell.
    if (! startTool (open, { PlatformTools::open(), file.getFullPathName() })
        || ! open.waitForProcessToFinish (openPackageTimeoutMs))
    {
        error = juce::String::fromUTF8 ("Não foi possível abrir o Instalador do macOS.");
        return false;
    }

    const auto exitCode = open.getExitCode();

    if (exitCode == 0)
        return true;

    error = juce::String::fromUTF8 ("O macOS recusou abrir o pacote (código ") + juce::String (exitCode) + ").";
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
bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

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
