#pragma once

#include "controller/TrovikController.h"
#include "services/AppSettings.h"
#include "services/CatalogRegistry.h"
#include "ui/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trovik
{

class SingleInstance;

/** The process's application object: starts in window mode, or in background mode for the login agent's
    "--background" launch, keeps the process to one instance, and owns every long-lived object of the process.
*/
class TrovikApplication : public juce::JUCEApplication
{
public:
    TrovikApplication();
    ~TrovikApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** True when one of the arguments after the program path is exactly "--background". */
    static bool isBackgroundLaunch (const juce::StringArray& arguments);

    /** The log file "trovik.log" in "OSTREVALDA/Trovik" of the user's log folder, cut to its last 128 KiB, with the
        welcome block appended.
    */
    static std::unique_ptr<juce::FileLogger> openLogFile();

    /** How long the background run stays after its sequence has ended. */
    static constexpr int backgroundQuitDelayMs = 8000;

private:
    bool backgroundMode = false;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<AppSettings> settings;
    CatalogRegistry catalog;
    std::unique_ptr<TrovikController> controller;
    std::unique_ptr<MainWindow> mainWindow;

    // Where the framework keeps no single instance of its own (everywhere but macOS), this layer does; it is
    // released last, when nothing is left to hand a launch to.
    std::unique_ptr<SingleInstance> instance;
    juce::String instanceProblem;

    bool becomeTheOnlyInstance (const juce::String& commandLine);
    void backgroundRunEnded();

    JUCE_DECLARE_NON_COPYABLE (TrovikApplication)
};

} // namespace trovik
