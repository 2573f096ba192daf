#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace trovik
{

/** An order the user entered, as kept in the data folder. */
struct SavedOrder
{
    juce::String number;
    juce::String email;
    juce::String customerName; ///< from the portal's answer; may be empty
};

/** The user's settings ("trovik.settings") and saved orders ("orders.json") in the data folder. Every change is
    written to disk at once; failures to read or write are silent and leave the values in memory as set.

    A file found at start that could not be used as a whole (unreadable, damaged, refused) yields the defaults, or no
    orders, and is moved aside, as "orders-ilegivel-<date>.json" or "trovik-ilegivel-<date>.settings", before the
    first write would replace it: what the user saved is never lost to a file the application could not read.
*/
class AppSettings
{
public:
    /** Where the maker's portal is reached until the user sets another address: a build setting
        (TROVIK_DEFAULT_PORTAL_URL), which a release build sets.
    */
    static const char* const defaultPortalUrl;

    /** Creates the folder when missing and reads the settings and the saved orders found in it. */
    explicit AppSettings (const juce::File& dataFolder);

    /** The stored portal address, trimmed; the built-in default when none is stored. */
    juce::String getPortalUrl() const;
    /** Stores the address trimmed; an empty one reads back as the default. */
    void setPortalUrl (const juce::String& url);

    bool getAutoInstall() const;
    void setAutoInstall (bool autoInstall);

    /** Remembers the user's choice for the login check; the login agent itself is what takes effect. */
    void setBackgroundCheck (bool backgroundCheck);

    /** The local date and time of the last finished refresh, as ISO-8601 text. */
    void setLastCheck (const juce::String& isoTime);

    /** The application version whose update the user declined, or empty. */
    juce::String getSkippedTrovikVersion() const;
    void setSkippedTrovikVersion (const juce::String& version);

    /** A copy of the saved orders, in the order they were added. */
    std::vector<SavedOrder> getOrders() const;

    /** Replaces the saved order with the same number and e-mail (e-mail compared ignoring case) in its place, or
        appends it; then writes orders.json.
    */
    void addOrUpdateOrder (const SavedOrder& order);

    /** Removes every saved order with this number and e-mail (e-mail compared ignoring case); then writes
        orders.json, also when nothing matched.
    */
    void removeOrder (const juce::String& number, const juce::String& email);

    /** Saves the settings file, then writes orders.json. Only for shutdown: it does not take the lock. */
    void flush();

    const juce::File directory;
    std::unique_ptr<juce::PropertiesFile> props;
    std::vector<SavedOrder> orders;
    /** Guards `orders` and the writing of orders.json. */
    mutable juce::CriticalSection lock;

private:
    void loadOrders();
    void saveOrders();
    void saveSettings();

    /** Set at start for a file that could not be used, until it is kept aside before the first write replaces it. */
    bool settingsFileUnusable = false, ordersFileUnusable = false;

    JUCE_DECLARE_NON_COPYABLE (AppSettings)
};

} // namespace trovik
