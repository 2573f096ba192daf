#pragma once

#include "services/AppSettings.h"
#include "services/CancelSwitch.h"
#include "services/CatalogRegistry.h"
#include "services/Downloader.h"
#include "services/PluginScanner.h"
#include "services/PortalClient.h"
#include "services/SignedManifest.h"
#include "services/Version.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace trovik
{

/** The application's central object: it owns the services and the single worker thread, gathers the state of the
    machine and the portal, and runs every long operation. Every public operation is called on the message thread
    and returns at once; jobs run on the worker thread, one at a time, and only their continuations, back on the
    message thread, change the rows, the order states, the summary, the settings and the status.
*/
class TrovikController : private juce::Timer
{
public:
    /** The state of a product row. */
    struct UpdateState
    {
        static constexpr int notInstalled = 1;
        static constexpr int upToDate = 2;
        static constexpr int updateAvailable = 3;
        static constexpr int noVersionInfo = 4;
        static constexpr int installing = 5;
    };

    /** One row of the products list. */
    struct ProductRow
    {
        juce::String id;
        juce::String name;
        juce::String lineName;
        juce::String lineId;
        juce::String lineKey;
        juce::String shortName;
        bool installed = false;
        Version installedVersion;
        juce::String installedVersionText;
        juce::StringArray formats;
        Version latestVersion;
        juce::String latestVersionText;
        juce::String notes;
        juce::String installerUrl;
        juce::String installerSha256;
        juce::String installerSilentArgs;
        juce::String installerMinOS;
        juce::int64 installerSize = 0;
        int updateState = 0;
        juce::String updateText;
        bool busy = false;

        /** An address to fetch and a digest to prove it by: what an update needs. */
        bool hasUsableInstaller() const;
    };

    /** A saved order with the portal's answer to its look-up. */
    struct OrderState
    {
        SavedOrder order;
        bool ok = false;
        juce::String error;
        OrderInfo info;
    };

    /** What one refresh's job gathered, handed to the message thread in one shared block. */
    struct Gathered
    {
        std::vector<PluginScanner::ProductInstall> installs;
        std::map<juce::String, ManifestVerifier::Result> manifests; // by line key, in ascending key order
        std::vector<OrderState> orders;
    };

    /** An installer handed to the system installer whose result is not yet seen in the plug-in folders. */
    struct PendingInstall
    {
        juce::String productId;
        Version target;
        juce::int64 startedAtMs = 0;
        std::function<void (bool, juce::String)> onDone;
        bool ok = false;
        juce::String message;
    };

    /** How the interface hears of changes and status. Called on the message thread only. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The rows, order states or summary changed. */
        virtual void trovikStateChanged() = 0;

        /** A new status text: progress 0 when an operation starts, a fraction during a download, -1 for a final
            text that shows no progress bar.
        */
        virtual void trovikStatus (const juce::String& message, double progress) = 0;
    };

    using Completion = std::function<void (bool ok, juce::String message)>;

    TrovikController (AppSettings& settings, const CatalogRegistry& catalog,
                      std::vector<EmbeddedPublicKeys::TrustedKey> trustedKeys);
    ~TrovikController() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Queues one job on the worker thread; jobs run one at a time, first in, first out. */
    void runInBackground (std::function<void()> work);

    /** Runs `fn` later on the message thread, unless the controller is gone by then or the loop has stopped. */
    void onMessageThread (std::function<void()> fn);

    void notifyChanged();
    void setStatus (const juce::String& message, double progress);

    /** Scans, fetches every line's manifest and looks up every saved order, then rebuilds the rows. */
    void refreshAll (std::function<void()> done);

    /** Checks the typed order number and e-mail, looks the order up and, when found, saves it and refreshes. */
    void addOrder (const juce::String& number, const juce::String& email, Completion done);

    /** Downloads, installs and watches the given products one after the other, then refreshes. */
    void doUpdate (std::vector<juce::String> ids, bool automatic, Completion done);

    /** doUpdate for every row with an available update and a usable installer, in row order. */
    void updateAll (bool automatic, Completion done);

    /** Fetches the application's own manifest and installs, asks, notifies or reports by the settings. The flag of
        `done` tells whether a newer version was announced.
    */
    void checkSelfUpdate (bool interactive, Completion done);

    /** Downloads and verifies the application's installer, opens it and asks the application to quit. */
    void performSelfUpdate (const ManifestProduct& product, Completion done);

    /** Refresh, then the application's own update check, then the plug-in updates. */
    void startupSequence (bool background, std::function<void()> done);

    // Filled by the main component while it exists; empty in background mode.
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)>
        askYesNo;
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;

    AppSettings& settings;

private:
    friend struct TrovikControllerTestAccess;

    const CatalogRegistry& catalog;
    PortalClient portal;
    PluginScanner scanner;
    ManifestVerifier verifier;

public:
    // What the interface shows; replaced as a whole by each completed refresh.
    std::vector<ProductRow> rows;
    std::vector<OrderState> orders;
    juce::String summary;

private:
    std::vector<PendingInstall> pendingInstalls;

    /** When an installer opened and how long it has been awaited are read here, so that a test can set the time. */
    std::function<juce::int64()> installClock { &juce::Time::currentTimeMillis };

    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;
    juce::ThreadPool pool;
    std::shared_ptr<std::atomic<bool>> alive;

public:
    /** Jobs queued or running; above zero the interface shows work under way. */
    std::atomic<int> activeJobs { 0 };

private:
    /** Lowered before each download, raised by the destructor: ends the download in flight at once. */
    CancelSwitch cancelDownloads;

    void rebuildRows (const Gathered& gathered);
    void timerCallback() override;

    // The steps of a product update run; its shared state is defined beside them.
    struct UpdateRun;
    using RunStep = std::shared_ptr<std::function<void()>>;

    /** How a run ends, with the products it left to another run that was already installing them. */
    using RunCompletion = std::function<void (bool ok, juce::String message, std::vector<juce::String> leftToOthers)>;

    /** The run that has a product in hand, so that no other run fetches and opens the same package meanwhile. */
    struct ProductHold
    {
        std::weak_ptr<UpdateRun> run;
        bool untilRowsRebuilt = false; // its outcome is in, but its rows still show it installing
    };
    std::map<juce::String, ProductHold> productHolds;

    void startUpdateRun (std::vector<juce::String> ids, bool automatic, RunCompletion done);
    bool heldByAnotherRun (const juce::String& id, const std::shared_ptr<UpdateRun>& run) const;
    void releaseHold (const juce::String& id);
    void continueAfterDawCheck (const juce::StringArray& daws, bool automatic, const RunStep& step,
                                const RunCompletion& done);
    void startNextProduct (const std::shared_ptr<UpdateRun>& run, const RunStep& step);
    void productDownloaded (const ProductRow& row, const Downloader::Result& result,
                            const std::shared_ptr<UpdateRun>& run, const RunStep& step);

    // The start-up sequence's last step: install or announce the plug-in updates.
    void startupPluginStep (bool background, std::function<void()> done);

    // The steps of the application's own update after its jobs.
    void decideSelfUpdate (const ManifestVerifier::Result& result, bool interactive, const Completion& done);
    void selfUpdateDownloaded (const Downloader::Result& result, const Completion& done);

    JUCE_DECLARE_NON_COPYABLE (TrovikController)
};

} // namespace trovik
