#include "app/TrovikApplication.h"

#include "platform/SingleInstance.h"
#include "services/SignedManifest.h"
#include "services/SystemTools.h"

#if JUCE_MAC
#include "app/ActivationPolicy.h"
#endif

#include <iostream>

namespace trovik
{
namespace
{
constexpr const char* applicationName = "OSTREVALDA Trovik";
constexpr const char* applicationVersion = "1.0.0";
constexpr juce::int64 logSizeLimit = 128 * 1024;
} // namespace

TrovikApplication::TrovikApplication() = default;
TrovikApplication::~TrovikApplication() = default;

const juce::String TrovikApplication::getApplicationName()
{
    return applicationName;
}

const juce::String TrovikApplication::getApplicationVersion()
{
    return applicationVersion;
}

// On macOS the framework keeps the single instance and hands later launches over. Elsewhere its lock is one file
// for every user and its hand-over is empty (JUCE 7 never calls anotherInstanceStarted on Linux), so it stays off
// and SingleInstance does the work in initialise.
bool TrovikApplication::moreThanOneInstanceAllowed()
{
#if JUCE_MAC
    return false;
#else
    return true;
#endif
}

bool TrovikApplication::isBackgroundLaunch (const juce::StringArray& arguments)
{
    return arguments.contains ("--background");
}

std::unique_ptr<juce::FileLogger> TrovikApplication::openLogFile()
{
    // The framework places it under ~/Library/Logs on macOS and under ~/.config elsewhere.
    return std::unique_ptr<juce::FileLogger> (juce::FileLogger::createDefaultAppLogger (
        "OSTREVALDA/Trovik", "trovik.log", juce::String (applicationName) + " " + applicationVersion, logSizeLimit));
}

void TrovikApplication::initialise (const juce::String& commandLine)
{
    if (! becomeTheOnlyInstance (commandLine))
        return;

    backgroundMode = isBackgroundLaunch (getCommandLineParameterArray());

    logger = openLogFile();
    juce::Logger::setCurrentLogger (logger.get());

    if (instanceProblem.isNotEmpty())
        juce::Logger::writeToLog (instanceProblem);

    settings = std::make_unique<AppSettings> (SystemTools::appDataDirectory());

    catalog.loadEmbedded();
    catalog.loadFromDirectory (settings->directory.getChildFile ("catalog"));

    controller = std::make_unique<TrovikController> (*settings, catalog, EmbeddedPublicKeys::defaultTrustedKeys());

    if (! backgroundMode)
    {
        // The window, with the controller's listener and dialog slots, exists before the sequence's first status.
        mainWindow = std::make_unique<MainWindow> (*controller, catalog);
        controller->startupSequence (false, {});
        return;
    }

#if JUCE_MAC
    ActivationPolicy::becomeAccessory();
#endif
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Verificação em segundo plano iniciada"));
    controller->startupSequence (true, [this] { backgroundRunEnded(); });
}

// False when this launch has handed over to the instance already running, or could not: it then ends at once,
// before anything of its own exists.
bool TrovikApplication::becomeTheOnlyInstance ([[maybe_unused]] const juce::String& commandLine)
{
#if JUCE_MAC
    return true;
#else
    instance = std::make_unique<SingleInstance> (SingleInstance::defaultFolder());
    const auto result = instance->start (
        commandLine, [this] (const juce::String& laterCommandLine) { anotherInstanceStarted (laterCommandLine); });

    switch (result)
    {
        case SingleInstance::Result::running:
        case SingleInstance::Result::unavailable:
            instanceProblem = instance->getError();
            return true;

        case SingleInstance::Result::noAnswer:
            std::cerr << instance->getError() << std::endl;
            break;

        case SingleInstance::Result::handedOver:
            break;
    }

    instance.reset();
    setApplicationReturnValue (result == SingleInstance::Result::handedOver ? 0 : 1);
    quit();
    return false;
#endif
}

void TrovikApplication::backgroundRunEnded()
{
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Verificação em segundo plano concluída: ")
                              + controller->summary);

    // Scheduled whatever happened meanwhile: a window opened by a later launch closes with it.
    juce::Timer::callAfterDelay (backgroundQuitDelayMs,
                                 []
                                 {
                                     if (auto* application = juce::JUCEApplicationBase::getInstance())
                                         application->systemRequestedQuit();
                                 });
}

void TrovikApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
    {
        mainWindow->toFront (true);
        return;
    }

    if (backgroundMode && controller != nullptr)
    {
#if JUCE_MAC
        ActivationPolicy::becomeRegularAndActivate();
#endif
        backgroundMode = false;
        // The running start-up sequence goes on; the window shows the controller's state as it is now.
        mainWindow = std::make_unique<MainWindow> (*controller, catalog);
    }
}

void TrovikApplication::systemRequestedQuit()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

// Each step tolerates a member that was never made: a launch that handed over reaches here with none.
void TrovikApplication::shutdown()
{
    // The main component empties the controller's dialog slots and leaves its listeners.
    mainWindow.reset();
    // Stops the worker thread, so no job touches the settings after this.
    controller.reset();

    if (settings != nullptr)
    {
        settings->flush();
        settings.reset();
    }

    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();

    instance.reset();
}

} // namespace trovik
