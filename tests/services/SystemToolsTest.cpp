/*
 * Tests SystemTools, which calls outside tools (ps, open, killall, osascript, notify-send,
 * launchctl) and writes into the user's home folder. Most tests create a TempHome and a
 * ToolCallRecord, run one SystemTools call, then compare record.calls() with the exact argument
 * lists expected, along with the error texts and what ended up on disk. Where a test needs the
 * tools to be missing or to misbehave, it copies this test program into a folder with its own
 * tools and runs a disabled child test there through test::runOneTest; the child must pass without
 * skipping. Some tests change environment variables or this process's file-size limit and restore
 * them before they end.
 */
#include <gtest/gtest.h>

#include "platform/PlatformTools.h"
#include "services/SystemTools.h"
#include "support/ChildProcesses.h"
#include "support/TempHome.h"
#include "support/TestProgram.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trovik
{
namespace
{
using test::TempHome;
using test::ToolCallRecord;
using test::utf8;

// Builds the argument list of one call, tool first, in the form record.calls() holds.
juce::StringArray call (std::initializer_list<juce::String> toolAndArguments)
{
    return juce::StringArray (toolAndArguments.begin(), (int) toolAndArguments.size());
}

// The current user's numeric id as text, as used in the launchctl domain gui/<uid>.
juce::String uidText()
{
    return juce::String ((juce::uint64)::getuid());
}

// Runs a tool of this machine (tar, cp) that a test needs to build its fixture.
void run (const juce::StringArray& arguments)
{
    // Fails the calling test, showing the command and its output, if the tool cannot start, runs
    // past 30 seconds or exits nonzero. An ASSERT here returns only from this helper, so the
    // caller keeps going after a failure.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (arguments));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    ASSERT_EQ (process.getExitCode(), 0u) << arguments.joinIntoString (" ") << "\n" << output;
}

// Written with "\n" line ends, since a "\r" after the #! line would break the interpreter path;
// then marked executable.
void writeExecutable (const juce::File& file, const juce::String& script)
{
    ASSERT_TRUE (file.replaceWithText (script, false, false, "\n"));
    ASSERT_TRUE (file.setExecutePermission (true));
}

// Runs one disabled test of a copy of this program, which must run it to the end and pass.
void expectPassesIn (const juce::File& copy, const char* testName)
{
    // A skipped test also exits 0, so the output must show one passed test and no SKIPPED line.
    const auto child = test::runOneTest (copy, testName, {}, 60000);

    EXPECT_TRUE (child.exitedWith (0)) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.") && ! child.output.contains ("[  SKIPPED ]"))
        << child.output;
}

// Runs one disabled test of this program from a copy of it in the folder, where the copy looks for its tools.
void runFromACopy (const juce::File& folder, const char* testName)
{
    // cp gives the copy the execute permission of this program.
    const auto copy = folder.getChildFile ("trovik_tests");
    run ({ "cp", test::thisTestProgram().getFullPathName(), copy.getFullPathName() });
    expectPassesIn (copy, testName);
}

// The package only has to exist, since these children test how the Installer is started, not what
// the package holds.
juce::File packageToOpen (const TempHome& home)
{
    const auto package = home.folder().getChildFile ("Some Product 1.0.0.pkg");
    EXPECT_TRUE (package.replaceWithText ("package"));
    return package;
}

// The exact bytes of the login agent plist, CRLF line ends included. The caller passes the
// executable path already escaped for XML.
juce::String agentFileText (const juce::String& escapedExecutable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
           "<plist version=\"1.0\"><dict>\r\n"
           "  <key>Label</key><string>com.ostrevalda.trovik</string>\r\n"
           "  <key>ProgramArguments</key><array><string>"
        + escapedExecutable
        + "</string><string>--background</string></array>\r\n"
          "  <key>RunAtLoad</key><true/>\r\n"
          "  <key>ProcessType</key><string>Background</string>\r\n"
          "</dict></plist>\r\n";
}

juce::File agentFile (const TempHome& home)
{
    return home.folder().getChildFile ("Library/LaunchAgents/com.ostrevalda.trovik.plist");
}

// Raw bytes, so CRLF and zero bytes compare exactly; a missing file gives an empty string.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

//==============================================================================
TEST (RunningDaws, ReportsHostApplicationsByNameKeyOncePerExactName)
{
    // Only processes known as hosts are reported, as the last path component with spaces trimmed,
    // in first-seen order. A repeated full path counts once, while names differing only in case
    // both stay. Lines such as "---", "/bin/", "/usr/libexec/.." and blank ones are left out.
    TempHome home;
    ToolCallRecord record;
    const auto processes = home.folder().getChildFile ("processes");
    processes.replaceWithText ("/sbin/launchd\n"
                               "/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n"
                               "  /Applications/REAPER.app/Contents/MacOS/REAPER  \n"
                               "/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n"
                               "reaper\n"
                               "---\n"
                               "/usr/libexec/..\n"
                               "/Applications/Ableton Live 12 Suite.app/Contents/MacOS/Live\n"
                               "/Applications/Music.app/Contents/MacOS/Music\n"
                               "/bin/\n"
                               "\n"
                               "pro-tools\n"
                               "Logic Pro\n"
                               "FL64\n",
                               false, false, "\n");
    ::setenv ("TROVIK_TOOLS_PROCESSES", processes.getFullPathName().toRawUTF8(), 1);
    // Taken before the call, so a ps left unreaped would show up as an extra child afterwards.
    const auto childrenBefore = test::childProcesses();

    EXPECT_EQ (SystemTools::runningDaws(),
               call ({ "Logic Pro X", "REAPER", "reaper", "Live", "pro-tools", "Logic Pro", "FL64" }));
    EXPECT_EQ (test::childProcesses(), childrenBefore) << "ps was left unreaped";
    ASSERT_EQ (record.calls().size(), 1u);
    // One ps call lists command names only; "comm=" leaves out the header line.
    EXPECT_EQ (record.calls()[0], call ({ "ps", "-axo", "comm=" }));

    ::unsetenv ("TROVIK_TOOLS_PROCESSES");
}

TEST (RunningDaws, FindsARunningProcessByItsFullExecutableName)
{
    // Longer than the 15 characters Linux keeps of a process name, and two of them.
    TempHome home;
    const auto host =
        home.folder().getChildFile ("Applications/Pro Tools Developer.app/Contents/MacOS/Pro Tools Developer");
    ASSERT_TRUE (host.getParentDirectory().createDirectory());
    // A copy of sleep under the host's long name, so the running processes carry that full name.
    run ({ "cp", "/bin/sleep", host.getFullPathName() });

    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (call ({ host.getFullPathName(), "30" })));
    ASSERT_TRUE (second.start (call ({ host.getFullPathName(), "30" })));

    // Two instances run, yet the name must appear once, and in full rather than cut short.
    const auto daws = SystemTools::runningDaws();

    // Killed and reaped: a zombie left here would be a child that later tests find unexpectedly.
    for (auto* host : { &first, &second })
    {
        host->kill();
        EXPECT_TRUE (host->waitForProcessToFinish (5000));
    }

    EXPECT_EQ (std::count (daws.begin(), daws.end(), "Pro Tools Developer"), 1) << daws.joinIntoString (", ");
}

//==============================================================================
class OpenMacPackage : public ::testing::Test
{
protected:
    // Each test gets a temporary home, a call record and a scratch path. The TemporaryFile only
    // supplies a unique path: SetUp makes it a folder by creating source beneath it, and TearDown
    // deletes that folder.
    TempHome home;
    ToolCallRecord record;
    juce::TemporaryFile scratchFile;
    juce::File scratch = scratchFile.getFile();
    juce::File source = scratch.getChildFile ("source");
    juce::String error;

    void SetUp() override
    {
        // The source tree mirrors a home folder's Library with one VST3 bundle, so an install can
        // be checked by the content of one file.
        ASSERT_TRUE (source.getChildFile ("Library/Audio/Plug-Ins/VST3/Some Product.vst3/Contents").createDirectory());
        ASSERT_TRUE (source.getChildFile ("Library/Audio/Plug-Ins/VST3/Some Product.vst3/Contents/Info.plist")
                         .replaceWithText ("<plist/>"));
    }

    void TearDown() override { scratch.deleteRecursively(); }

    juce::File package (const juce::String& name) const { return scratch.getChildFile (name); }

    // Every file and folder under the home, recursively, as relative paths; comparing these lists
    // before and after shows a refused package wrote nothing.
    juce::StringArray homeEntries() const
    {
        juce::StringArray names;

        for (const auto& entry : home.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (entry.getRelativePathFrom (home.folder()));

        return names;
    }
};

TEST_F (OpenMacPackage, InstallsAPackageIntoTheHomeFolder)
{
    const auto pkg = package ("Some Product 1.2.0.pkg");
    // A gzipped tar of Library. After opening it, the bundle's plist must be in the home folder,
    // and the record must hold a single open call with the package path.
    run ({ "tar", "-czf", pkg.getFullPathName(), "-C", source.getFullPathName(), "Library" });

    ASSERT_TRUE (SystemTools::openMacPackage (pkg, error)) << error;

    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (home.folder()
                   .getChildFile ("Library/Audio/Plug-Ins/VST3/Some Product.vst3/Contents/Info.plist")
                   .loadFileAsString(),
               "<plist/>");
    ASSERT_EQ (record.calls().size(), 1u);
    EXPECT_EQ (record.calls()[0], call ({ "open", pkg.getFullPathName() }));
}

TEST_F (OpenMacPackage, FailsOnAMissingFileWithoutRunningAnyTool)
{
    // The file's existence is checked before any tool runs, so nothing is recorded.
    const auto missing = package ("Nothing Here 1.0.0.pkg");

    EXPECT_FALSE (SystemTools::openMacPackage (missing, error));

    EXPECT_EQ (error, utf8 ("Instalador não encontrado: ") + missing.getFullPathName());
    EXPECT_TRUE (record.calls().empty());
}

// One way to build a package that must be refused. build gets the package path, the source tree
// and an outside folder that must stay empty.
struct RefusedPackage
{
    const char* what;
    std::function<void (const juce::File& package, const juce::File& source, const juce::File& outside)> build;
};

// Makes gtest name each parameter by its description.
void PrintTo (const RefusedPackage& c, std::ostream* os)
{
    *os << c.what;
}

class RefusedPackages : public OpenMacPackage, public ::testing::WithParamInterface<RefusedPackage>
{
};

TEST_P (RefusedPackages, AreRefusedWithTheInstallersCodeAndInstallNothing)
{
    const auto outside = scratch.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto pkg = package ("Bad Product 1.0.0.pkg");
    GetParam().build (pkg, source, outside);
    const auto before = homeEntries();

    EXPECT_FALSE (SystemTools::openMacPackage (pkg, error));

    // Every refusal, whatever its cause, reports code 1.
    EXPECT_EQ (error, utf8 ("O macOS recusou abrir o pacote (código 1)."));
    EXPECT_EQ (homeEntries(), before);
    // outside is the target of the dot-dot and symbolic-link cases, so finding anything there
    // would mean an entry escaped.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RefusedPackages,
    ::testing::Values (
        RefusedPackage { "not an archive",
                         [] (const juce::File& pkg, const juce::File&, const juce::File&)
                         { pkg.replaceWithText ("not a tar archive\n"); } },
        RefusedPackage { "empty file",
                         [] (const juce::File& pkg, const juce::File&, const juce::File&) { pkg.create(); } },
        RefusedPackage {
            "absolute path",
            [] (const juce::File& pkg, const juce::File& source, const juce::File&) {
                // -P keeps the leading "/", so the entries name absolute paths.
                run ({ "tar", "-cPf", pkg.getFullPathName(), source.getChildFile ("Library").getFullPathName() });
            } },
        RefusedPackage { "dot-dot component",
                         [] (const juce::File& pkg, const juce::File& source, const juce::File&)
                         {
                             // GNU tar's --transform renames every entry so that its path climbs
                             // through ".." into outside.
                             run ({ "tar", "-cf", pkg.getFullPathName(), "-C", source.getFullPathName(), "--transform",
                                    "s,^Library,Library/../../outside,", "Library" });
                         } },
        RefusedPackage { "symbolic link out of the home folder, then a file through it",
                         [] (const juce::File& pkg, const juce::File& source, const juce::File& outside)
                         {
                             // Archives a symbolic link pointing to outside, then appends a file
                             // whose path goes through that link; extracting in order would write
                             // into outside.
                             const auto link = source.getChildFile ("Library/Audio/escape");
                             ASSERT_TRUE (outside.createSymbolicLink (link, true));
                             run ({ "tar", "-cf", pkg.getFullPathName(), "-C", source.getFullPathName(), "Library" });
                             link.deleteFile();
                             ASSERT_TRUE (link.getChildFile ("payload").create());
                             run ({ "tar", "-rf", pkg.getFullPathName(), "-C", source.getFullPathName(),
                                    "Library/Audio/escape/payload" });
                         } },
        RefusedPackage {
            "hard link",
            [] (const juce::File& pkg, const juce::File& source, const juce::File&)
            {
                // A second name for the plist inside the tree, stored in the archive as a
                // hard-link entry.
                const auto plist =
                    source.getChildFile ("Library/Audio/Plug-Ins/VST3/Some Product.vst3/Contents/Info.plist");
                run ({ "ln", plist.getFullPathName(), source.getChildFile ("Library/copy").getFullPathName() });
                run ({ "tar", "-cf", pkg.getFullPathName(), "-C", source.getFullPathName(), "Library" });
            } }));

// Run by the test below from a copy of this program with no tools beside it.
TEST (SystemToolsChild, DISABLED_WorksWithoutTheTools)
{
    // Runs only when both tools are absent. A skip would fail the parent test, so it shows the
    // copy really ran without them.
    if (juce::File (PlatformTools::open()).exists() || juce::File (PlatformTools::ps()).exists())
        GTEST_SKIP() << "only where the tools are missing";

    TempHome home;
    juce::String error;

    // A tool that cannot start means failure for open, an empty list for ps, and success for
    // disabling the login agent.
    EXPECT_FALSE (SystemTools::openMacPackage (packageToOpen (home), error));
    EXPECT_EQ (error, utf8 ("Não foi possível abrir o Instalador do macOS."));
    EXPECT_TRUE (SystemTools::runningDaws().isEmpty());
    EXPECT_TRUE (SystemTools::setOpenAtLogin (false, error));
}

TEST (SystemTools, ToolsThatCannotStartAreNotTakenForToolsThatRan)
{
    TempHome home;
    // The home folder holds no tools, so the copy runs without any.
    runFromACopy (home.folder(), "SystemToolsChild.DISABLED_WorksWithoutTheTools");
}

// Run by the tests below from a copy of this program whose Installer does not end on its own: it writes its process id
// beside the copy, then is killed by a signal or runs on.
TEST (SystemToolsChild, DISABLED_AnInstallerThatDoesNotEndWellIsAFailure)
{
    // This is the script the parent test wrote. It mentions open.pid only when BadInstallers wrote
    // it, and sleep only in the case that keeps running.
    const auto opener = juce::File (PlatformTools::open()).loadFileAsString();
    const auto pidFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("open.pid");

    if (! opener.contains ("open.pid"))
        GTEST_SKIP() << "only with an Installer that does not end well";

    TempHome home;
    juce::String error;
    const auto started = juce::Time::getMillisecondCounter();

    EXPECT_FALSE (SystemTools::openMacPackage (packageToOpen (home), error));

    const auto waited = juce::Time::getMillisecondCounter() - started;
    EXPECT_EQ (error, utf8 ("Não foi possível abrir o Instalador do macOS."));
    // The wait must end before the script's 13-second sleep does, and in the sleeping case not
    // before 10 seconds.
    EXPECT_LT (waited, 12000u);

    if (opener.contains ("sleep"))
    {
        EXPECT_GE (waited, 10000u);
    }

    // The Installer was reaped: it is no child of this process any more, not even an ended one.
    const auto pid = pidFile.loadFileAsString().getIntValue();
    ASSERT_GT (pid, 0);
    int status = 0;
    // waitpid fails with ECHILD only when the pid is no child of this process at all, so an
    // Installer left as a zombie would fail here.
    EXPECT_EQ (::waitpid (pid, &status, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
}

struct BadInstaller
{
    const char* what;
    const char* ending;
};

void PrintTo (const BadInstaller& c, std::ostream* os)
{
    *os << c.what;
}

class BadInstallers : public ::testing::TestWithParam<BadInstaller>
{
};

TEST_P (BadInstallers, AreFailuresAndLeaveNoProcessBehind)
{
    TempHome home;
    // The copy runs from the home folder with this macos-tools folder beside it. The script
    // records its pid, then runs the case's ending: "kill -KILL $$" kills the shell itself, while
    // "exec sleep 13" replaces it with a process that outlasts the wait.
    const auto tools = home.folder().getChildFile ("macos-tools");
    ASSERT_TRUE (tools.createDirectory());
    const auto pidFile = home.folder().getChildFile ("open.pid");
    writeExecutable (tools.getChildFile ("open"),
                     "#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\n" + GetParam().ending + "\n");

    runFromACopy (home.folder(), "SystemToolsChild.DISABLED_AnInstallerThatDoesNotEndWellIsAFailure");
}

INSTANTIATE_TEST_SUITE_P (Cases, BadInstallers,
                          ::testing::Values (BadInstaller { "killed by a signal", "kill -KILL $$" },
                                             BadInstaller { "still running after ten seconds", "exec sleep 13" }));

//==============================================================================
TEST (RescanAudioUnits, RestartsTheRegistrar)
{
    ToolCallRecord record;

    SystemTools::rescanAudioUnits();

    ASSERT_EQ (record.calls().size(), 1u);
    // Restarting means sending SIGKILL to the registrar by name; no other tool runs.
    EXPECT_EQ (record.calls()[0], call ({ "killall", "-9", "AudioComponentRegistrar" }));
}

struct NotificationCase
{
    const char* what;
    const char* title;
    const char* message;
    const char* script;
};

void PrintTo (const NotificationCase& c, std::ostream* os)
{
    *os << c.script;
}

class Notifications : public ::testing::TestWithParam<NotificationCase>
{
};

TEST_P (Notifications, ReachTheScriptEscapedAndShowTheTextsUnchanged)
{
    // A desktop session whose notify-send keeps what it would show.
    TempHome home;
    ToolCallRecord record;
    const auto shown = home.folder().getChildFile ("shown");
    const auto bin = home.folder().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    // The script writes each argument followed by a zero byte, so the file keeps the arguments
    // exactly, line breaks included.
    writeExecutable (bin.getChildFile ("notify-send"),
                     "#!/bin/sh\nprintf '%s\\000' \"$@\" > '" + shown.getFullPathName() + "'\n");
    ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH"))).toRawUTF8(), 1);
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // Also sets a session bus address, so the process has one in its environment; the socket path
    // does not exist.
    const auto& c = GetParam();

    SystemTools::showNotification (utf8 (c.title), utf8 (c.message));

    ASSERT_EQ (record.calls().size(), 1u);
    // Both routes run: the recorded osascript call gets the escaped script, and notify-send gets
    // "--" before the title and message, so a text starting with "-" is not read as an option.
    EXPECT_EQ (record.calls()[0], call ({ "osascript", "-e", utf8 (c.script) }));
    using namespace std::string_literals;
    EXPECT_EQ (fileBytes (shown), "--\0"s + c.title + "\0"s + c.message + "\0"s);
}

// In the script, each backslash is doubled and each quote gets a backslash before it, while line
// breaks and non-ASCII letters pass through unchanged.
INSTANTIATE_TEST_SUITE_P (
    Cases, Notifications,
    ::testing::Values (
        NotificationCase { "plain", "OSTREVALDA Trovik", "Plugins atualizados: Aurora, Brisa",
                           "display notification \"Plugins atualizados: Aurora, Brisa\" with title \"OSTREVALDA "
                           "Trovik\"" },
        NotificationCase { "quotes and backslashes", "Diz \"oi\"", "C:\\pasta\\ e \"aspas\" \\\"",
                           "display notification \"C:\\\\pasta\\\\ e \\\"aspas\\\" \\\\\\\"\" with title \"Diz "
                           "\\\"oi\\\"\"" },
        NotificationCase { "accents and a line break", "Atualização", "linha 1\nlinha 2 · fim…",
                           "display notification \"linha 1\nlinha 2 · fim…\" with title \"Atualização\"" }));

TEST (AppDataDirectory, IsCreatedInTheUsersApplicationSupportFolder)
{
    TempHome home;

    // Asking for the folder creates it under the temporary home.
    const auto folder = SystemTools::appDataDirectory();

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.isAChildOf (home.folder()));
    EXPECT_TRUE (folder.getFullPathName().endsWith ("/Application Support/OSTREVALDA/Trovik"));
}

//==============================================================================
TEST (LoginAgent, IsWrittenAsTheTemplateAndRemovedThroughLaunchctl)
{
    TempHome home;
    ToolCallRecord record;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto expected = agentFileText (executable);
    juce::String error = "untouched";

    // With no agent file yet, it reads as disabled.
    EXPECT_FALSE (SystemTools::isOpenAtLoginEnabled());

    // Enabling twice must write the same bytes and leave exactly one file in LaunchAgents, so
    // nothing else is left behind there.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE (SystemTools::setOpenAtLogin (true, error));
        EXPECT_EQ (fileBytes (agentFile (home)), expected.toStdString());
        EXPECT_TRUE (SystemTools::isOpenAtLoginEnabled());
        EXPECT_EQ (agentFile (home).getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }

    ASSERT_TRUE (SystemTools::setOpenAtLogin (false, error));
    EXPECT_FALSE (agentFile (home).exists());
    EXPECT_FALSE (SystemTools::isOpenAtLoginEnabled());

    // Success leaves error as it was. Only disabling calls launchctl, once, to boot the agent out
    // of the user's gui domain.
    EXPECT_EQ (error, "untouched");
    ASSERT_EQ (record.calls().size(), 1u);
    EXPECT_EQ (record.calls()[0], call ({ "launchctl", "bootout", "gui/" + uidText() + "/com.ostrevalda.trovik" }));
}

TEST (LoginAgent, DisablingWhenNeverEnabledSucceeds)
{
    TempHome home;
    ToolCallRecord record;
    juce::String error = "untouched";

    // Disabling with no agent file succeeds, creates no Library folder, and still runs launchctl
    // once.
    EXPECT_TRUE (SystemTools::setOpenAtLogin (false, error));

    EXPECT_EQ (error, "untouched");
    EXPECT_FALSE (home.folder().getChildFile ("Library").exists());
    ASSERT_EQ (record.calls().size(), 1u);
    EXPECT_EQ (record.calls()[0][0], "launchctl");
}

TEST (LoginAgent, ReportsAFileItCannotWriteOrRemove)
{
    TempHome home;
    juce::String error;

    // A file where the agents' folder belongs.
    ASSERT_TRUE (home.folder().getChildFile ("Library").createDirectory());
    // A plain file named LaunchAgents stops the agent file from being written.
    ASSERT_TRUE (home.folder().getChildFile ("Library/LaunchAgents").replaceWithText ("in the way"));
    EXPECT_FALSE (SystemTools::setOpenAtLogin (true, error));
    EXPECT_EQ (error, utf8 ("Não foi possível gravar ") + agentFile (home).getFullPathName());

    // A folder, not empty, in place of the agent file.
    ASSERT_TRUE (home.folder().getChildFile ("Library/LaunchAgents").deleteFile());
    ASSERT_TRUE (agentFile (home).getChildFile ("inside").create());
    // The agent path is now a folder that is not empty, so removing it fails and the error names
    // that path.
    EXPECT_FALSE (SystemTools::setOpenAtLogin (false, error));
    EXPECT_EQ (error, utf8 ("Não foi possível remover ") + agentFile (home).getFullPathName());
}

/** Limits the size of the files this process writes, as a full disk would: a write past the limit stores only what
    fits, or fails. Restores the limit, and the signal that the system would otherwise send, on destruction.
*/
class FileSizeLimit
{
public:
    // Ignores SIGXFSZ before lowering the soft limit, because by default that signal ends the
    // process when a write goes past the limit. The hard limit is kept as it was, so the old soft
    // limit can be restored.
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limit = previousLimit;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    // Puts the old limit back first and the old handler second.
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previousLimit {};
    void (*previousHandler) (int) = nullptr;
};

// The old text must survive a write that cannot finish, and no second file may be left beside the
// target.
TEST (ReplaceFileWithText, ATextNotWrittenInFullLeavesTheFileAsItWas)
{
    TempHome home;
    const auto target = home.folder().getChildFile ("orders.json");
    ASSERT_TRUE (target.replaceWithText ("as it was"));

    // Short enough to sit in the stream's buffer until the last write, and long enough to fill it several times.
    for (const int lines : { 2000, 20000 })
    {
        SCOPED_TRACE (lines);
        const auto text = juce::String::repeatedString ("linha\n", lines);

        {
            // Every "linha\n" is written as 7 bytes once "\n" becomes "\r\n", so 2000 lines take
            // 14000 bytes and 20000 take 140000, both past the 4096-byte limit.
            const FileSizeLimit fullDisk (4096);
            EXPECT_FALSE (SystemTools::replaceFileWithText (target, text));
        }

        EXPECT_TRUE (fileBytes (target) == "as it was") << fileBytes (target).size() << " bytes";
        // Only the target remains in the home folder.
        EXPECT_EQ (home.folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }

    ASSERT_TRUE (SystemTools::replaceFileWithText (target, "linha\nfim"));
    // Line breaks are written as CRLF.
    EXPECT_EQ (fileBytes (target), "linha\r\nfim");
}

// Run by the test below from a copy of this program in a folder whose name needs escaping in XML.
TEST (LoginAgentChild, DISABLED_EnablesTheLoginAgent)
{
    // Skips outside a temporary home, so this child never writes a login agent into a real user's
    // folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (! home.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "only inside a temporary home folder";

    juce::String error;
    EXPECT_TRUE (SystemTools::setOpenAtLogin (true, error)) << error;
}

TEST (LoginAgent, EscapesTheExecutablePathForXml)
{
    TempHome home;
    // The folder name holds "&", "<" and ">", which must appear in the plist as "&amp;", "&lt;"
    // and "&gt;".
    const auto copy = home.folder().getChildFile ("Tom & Jerry <Apps>/Trovik.app/Contents/MacOS/Trovik");
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    run ({ "cp", test::thisTestProgram().getFullPathName(), copy.getFullPathName() });

    // The child enables the agent from the copy, so the plist names the copy's path.
    expectPassesIn (copy, "LoginAgentChild.DISABLED_EnablesTheLoginAgent");

    EXPECT_EQ (fileBytes (agentFile (home)),
               agentFileText (home.folder().getFullPathName()
                              + "/Tom &amp; Jerry &lt;Apps&gt;/Trovik.app/Contents/MacOS/Trovik")
                   .toStdString());
}
} // namespace
} // namespace trovik
