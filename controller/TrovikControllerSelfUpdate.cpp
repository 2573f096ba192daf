/*
 * Keeps the application itself up to date. checkSelfUpdate fetches and verifies its manifest on
 * the worker thread. decideSelfUpdate, on the message thread, reports, installs, notifies or asks,
 * by the settings and by whether an interface is attached. performSelfUpdate downloads the
 * installer on the worker thread with throttled progress, and selfUpdateDownloaded opens the
 * package and asks the application to quit after a short delay. Through the whole chain the flag
 * given to done means a newer version was announced, not that the step succeeded.
 */
#include "controller/TrovikController.h"

#include "controller/InstallerFileName.h"
#include "controller/ProgressThrottle.h"
#include "services/SystemTools.h"
#include "services/Utf8Text.h"

namespace trovik
{
namespace
{
// The version in use; if it or the published version fails to parse, the check reports up to date.
const char* const runningVersion = "1.0.0";
const char* const applicationId = "com.ostrevalda.trovik";
// Milliseconds between opening the installer and asking the application to quit.
constexpr int quitDelayMs = 1500;

juce::String upToDateText()
{
    return utf8 ("O Trovik está atualizado (versão ") + runningVersion + ").";
}

const juce::String updateTitle = utf8 ("Atualização do Trovik");

/** The application's own entry, or the manifest's first product standing in for it; nullptr for an empty list. */
const ManifestProduct* chooseEntry (const Manifest& manifest)
{
    if (const auto* entry = manifest.find (applicationId))
        return entry;

    return manifest.products.empty() ? nullptr : &manifest.products.front();
}

bool isUsable (const InstallerInfo& installer)
{
    // Same rule as a product row's: a non-empty address and a 64-character digest.
    return installer.url.isNotEmpty() && installer.sha256.length() == 64;
}

// The installer needs the application gone to replace it; the quit takes the application's one way out. Without an
// application object (the tests) there is nothing to quit.
void requestQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

void TrovikController::checkSelfUpdate (bool interactive, Completion done)
{
    setStatus (utf8 ("Verificando se há uma versão nova do Trovik…"), 0.0);
    // Read on the message thread; the job receives a copy.
    const auto address = settings.getPortalUrl();

    runInBackground (
        [this, address, interactive, done]
        {
            portal.baseUrl = PortalClient::normalise (address);
            const auto response = portal.fetchText ("/versoes/trovik.json");

            ManifestVerifier::Result result;

            // A 404 means no versions were published yet and gets its own text; any other fetch
            // failure keeps the portal client's error.
            if (response.ok)
                result = verifier.parseAndVerify (response.value);
            else if (response.httpStatus == 404)
                result.error = utf8 ("O portal ainda não publicou versões do Trovik.");
            else
                result.error = response.error;

            onMessageThread ([this, result, interactive, done] { decideSelfUpdate (result, interactive, done); });
        });
}

void TrovikController::decideSelfUpdate (const ManifestVerifier::Result& result, bool interactive,
                                         const Completion& done)
{
    const auto finish = [&done] (bool newer, const juce::String& message)
    {
        if (done)
            done (newer, message);
    };

    if (! result.ok)
    {
        setStatus ("Trovik: " + result.error, -1.0);
        finish (false, result.error);
        return;
    }

    const auto* entry = chooseEntry (result.manifest);
    const auto running = Version::parse (runningVersion);
    const auto latest = entry != nullptr ? Version::parse (entry->version) : Version {};

    // Equal versions, a missing entry or an unparsable version all end here: with 1.0.0 running,
    // only a published 1.0.1 or later goes on.
    if (entry == nullptr || ! running.valid || ! latest.valid || latest.compare (running) <= 0)
    {
        setStatus (upToDateText(), -1.0);
        finish (false, upToDateText());
        return;
    }

    // Copied because entry points into result, which the answer callback below may outlive.
    const auto product = *entry;
    const auto& v = product.version;
    juce::Logger::writeToLog (utf8 ("Trovik: versão ") + v + utf8 (" disponível (instalada ") + runningVersion + ")");

    // A newer version without a usable installer is reported with the flag true but nothing to
    // install.
    if (! isUsable (product.mac))
    {
        finish (true, utf8 ("Versão ") + v + utf8 (" do Trovik anunciada, mas sem instalador para esta plataforma."));
        return;
    }

    // Automatic install passes over both the question and any skipped version.
    if (settings.getAutoInstall())
    {
        performSelfUpdate (product, done);
        return;
    }

    // Only checks the user did not start honour a dismissed version; an interactive check asks
    // again.
    if (! interactive && settings.getSkippedTrovikVersion() == v)
    {
        finish (true, utf8 ("Versão ") + v + utf8 (" disponível (aviso já dispensado)."));
        return;
    }

    // With no interface attached, a system notification stands in for the question.
    if (! askYesNo)
    {
        SystemTools::showNotification ("OSTREVALDA Trovik",
                                       utf8 ("Versão ") + v
                                           + utf8 (" do Trovik disponível. Abra o Trovik para "
                                                   "atualizar."));
        finish (true, utf8 ("Versão ") + v + utf8 (" disponível."));
        return;
    }

    auto message = utf8 ("A versão ") + v + utf8 (" está disponível (você usa a ") + runningVersion + ").";

    if (product.notes.isNotEmpty())
        message << "\n\n" << product.notes;

    message << utf8 ("\n\nBaixar e instalar agora? O Trovik será encerrado para a instalação.");

    askYesNo (utf8 ("Nova versão do OSTREVALDA Trovik"), message,
              [this, product, done, alive = alive] (bool yes)
              {
                  // The question may be answered long after the controller has gone.
                  if (! alive->load())
                      return;

                  if (yes)
                  {
                      performSelfUpdate (product, done);
                      return;
                  }

                  // Declining records this version, so later non-interactive checks stay silent
                  // about it while a newer one is still announced.
                  settings.setSkippedTrovikVersion (product.version);
                  setStatus (utf8 ("Atualização do Trovik adiada (versão ") + product.version + ").", -1.0);

                  if (done)
                      done (true, utf8 ("Atualização adiada."));
              });
}

void TrovikController::performSelfUpdate (const ManifestProduct& product, Completion done)
{
    const auto& installer = product.mac;
    const auto destination = Downloader::temporaryDirectory().getChildFile (
        installerFileName (installer.url, "OSTREVALDA Trovik " + product.version));
    const auto downloadingText = "Baixando o Trovik " + product.version + utf8 ("…");

    setStatus (downloadingText, 0.0);
    cancelDownloads.lower();

    runInBackground (
        [this, installer, destination, downloadingText, done]
        {
            // Shared so that every copy of the progress callback consults one throttle.
            const auto throttle = std::make_shared<ProgressThrottle>();

            const auto progress = [this, downloadingText, throttle] (juce::int64 received, juce::int64 total)
            {
                if (! throttle->admit())
                    return;

                // An unknown total gives 0; 5,000,000 of 20,000,000 bytes gives 0.25.
                const auto fraction = total > 0 ? (double) received / (double) total : 0.0;
                onMessageThread ([this, downloadingText, fraction] { setStatus (downloadingText, fraction); });
            };

            // The published digest and size go to the downloader with the cancel switch; its
            // result, good or failed, is handed to the message thread either way.
            const auto result = Downloader::download (installer.url, destination, installer.sha256, installer.size,
                                                      progress, cancelDownloads, {});

            onMessageThread ([this, result, done] { selfUpdateDownloaded (result, done); });
        });
}

void TrovikController::selfUpdateDownloaded (const Downloader::Result& result, const Completion& done)
{
    const auto fail = [this, &done] (const juce::String& error)
    {
        // The message box appears only when an interface is attached.
        if (showMessage)
            showMessage (updateTitle, error);

        // The flag stays true: a newer version exists even though installing it failed.
        if (done)
            done (true, error);
    };

    if (! result.ok)
    {
        setStatus ("Trovik: " + result.error, -1.0);
        fail (result.error);
        return;
    }

    juce::String error;

    if (! SystemTools::openMacPackage (result.file, error))
    {
        fail (error);
        return;
    }

    // On success done is not called; the application is asked to quit after quitDelayMs instead.
    setStatus (utf8 ("Instalador do Trovik aberto. Encerrando…"), -1.0);
    juce::Logger::writeToLog ("instalador do Trovik aberto: " + result.file.getFullPathName() + "; encerrando");
    juce::Timer::callAfterDelay (quitDelayMs, requestQuit);
}

} // namespace trovik
