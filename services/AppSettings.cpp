#include "services/AppSettings.h"

#include "services/DocumentGuard.h"
#include "services/JsonInput.h"
#include "services/JsonObject.h"
#include "services/SystemTools.h"
#include "services/TextCase.h"
#include "services/Utf8Text.h"

#include <algorithm>

namespace trovik
{
const char* const AppSettings::defaultPortalUrl = TROVIK_DEFAULT_PORTAL_URL;

namespace
{
constexpr const char* portalUrlKey = "portalUrl";
constexpr const char* autoInstallKey = "autoInstall";
constexpr const char* backgroundCheckKey = "backgroundCheck";
constexpr const char* lastCheckKey = "lastCheck";
constexpr const char* skippedVersionKey = "skippedTrovikVersion";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "trovik";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

/** JUCE's properties file reads its file as soon as it is made, with no way to check the text first, and its XML
    reader can be made to overflow the stack or to loop for ever. A settings file that the guard refuses was never
    written by JUCE and cannot be read safely: the settings start from their defaults.
*/
bool isSafeToRead (const juce::MemoryBlock& data)
{
    // The reader takes the file's bytes as they are (after a UTF-8 byte-order mark) unless a UTF-16 one leads them, so
    // the check must see those bytes, not the text that juce::String would make of bytes that are not UTF-8.
    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();

    if (size >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return DocumentGuard::xmlPasses (data.toString());

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return DocumentGuard::isValidUtf8 (bytes, size)
        && DocumentGuard::xmlPasses (juce::String::fromUTF8 (bytes, (int) size));
}

/** Moves a file that could not be used out of the way, to a sibling named after it and the day, which nothing reads
    and nothing replaces: "orders-ilegivel-2026-12-13.json", then "orders-ilegivel-2026-12-13-2.json". A rename needs
    no permission to read the file, and keeps it exactly as it was. False, with the file left where it is, when the
    move failed.
*/
bool keepAside (const juce::File& unusable)
{
    const auto stem =
        unusable.getFileNameWithoutExtension() + "-ilegivel-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const auto extension = unusable.getFileExtension();
    auto kept = unusable.getSiblingFile (stem + extension);

    for (int n = 2; kept.exists(); ++n)
        kept = unusable.getSiblingFile (stem + "-" + juce::String (n) + extension);

    if (! unusable.moveFileTo (kept))
    {
        juce::Logger::writeToLog (unusable.getFileName() + utf8 (" não pôde ser lido nem guardado como ")
                                  + kept.getFullPathName() + utf8 ("; ele continua onde está e não foi substituído"));
        return false;
    }

    juce::Logger::writeToLog (unusable.getFileName() + utf8 (" não pôde ser lido; o arquivo foi guardado como ")
                              + kept.getFullPathName());
    return true;
}

/** True when nothing stands in the way of replacing the file: it was usable, or is gone, or is now kept aside. */
bool keepAsideIfUnusable (const juce::File& file, bool& unusable)
{
    if (unusable && file.exists() && ! keepAside (file))
        return false;

    unusable = false;
    return true;
}

/** A settings file that the guard refuses must never reach JUCE's reader, so it is moved aside at start rather than
    at the first save.
*/
void keepAsideIfRefused (const juce::File& settingsFile)
{
    juce::MemoryBlock data;

    if (settingsFile.existsAsFile() && settingsFile.loadFileAsData (data) && ! isSafeToRead (data))
        keepAside (settingsFile);
}

/** A file with nothing in it holds nothing to keep. */
bool holdsSomething (const juce::File& file)
{
    return file.getSize() > 0;
}

bool matches (const SavedOrder& order, const juce::String& number, const juce::String& email)
{
    return order.number == number && TextCase::equalIgnoringCase (order.email, email);
}
} // namespace

AppSettings::AppSettings (const juce::File& dataFolder)
    : directory (dataFolder)
{
    directory.createDirectory();
    const auto settingsFile = directory.getChildFile ("trovik.settings");
    keepAsideIfRefused (settingsFile);
    props = std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions());
    settingsFileUnusable = ! props->isValidFile() && holdsSomething (settingsFile);

    loadOrders();
}

juce::String AppSettings::getPortalUrl() const
{
    const auto stored = props->getValue (portalUrlKey).trim();
    return stored.isNotEmpty() ? stored : juce::String (defaultPortalUrl);
}

void AppSettings::setPortalUrl (const juce::String& url)
{
    props->setValue (portalUrlKey, url.trim());
    saveSettings();
}

bool AppSettings::getAutoInstall() const
{
    return props->getBoolValue (autoInstallKey, false);
}

void AppSettings::setAutoInstall (bool autoInstall)
{
    props->setValue (autoInstallKey, autoInstall);
    saveSettings();
}

void AppSettings::setBackgroundCheck (bool backgroundCheck)
{
    props->setValue (backgroundCheckKey, backgroundCheck);
    saveSettings();
}

void AppSettings::setLastCheck (const juce::String& isoTime)
{
    props->setValue (lastCheckKey, isoTime);
    saveSettings();
}

juce::String AppSettings::getSkippedTrovikVersion() const
{
    return props->getValue (skippedVersionKey);
}

void AppSettings::setSkippedTrovikVersion (const juce::String& version)
{
    props->setValue (skippedVersionKey, version);
    saveSettings();
}

std::vector<SavedOrder> AppSettings::getOrders() const
{
    const juce::ScopedLock scope (lock);
    return orders;
}

void AppSettings::addOrUpdateOrder (const SavedOrder& order)
{
    const juce::ScopedLock scope (lock);
    const auto existing = std::find_if (orders.begin(), orders.end(),
                                        [&] (const SavedOrder& o) { return matches (o, order.number, order.email); });

    if (existing != orders.end())
        *existing = order;
    else
        orders.push_back (order);

    saveOrders();
}

void AppSettings::removeOrder (const juce::String& number, const juce::String& email)
{
    const juce::ScopedLock scope (lock);
    orders.erase (
        std::remove_if (orders.begin(), orders.end(), [&] (const SavedOrder& o) { return matches (o, number, email); }),
        orders.end());
    saveOrders();
}

void AppSettings::flush()
{
    saveSettings();
    saveOrders();
}

void AppSettings::saveSettings()
{
    if (props->needsToBeSaved() && keepAsideIfUnusable (props->getFile(), settingsFileUnusable))
        props->saveIfNeeded();
}

void AppSettings::loadOrders()
{
    const juce::ScopedLock scope (lock);
    orders.clear();

    const auto file = directory.getChildFile ("orders.json");

    if (! file.existsAsFile())
        return;

    // Decoded as juce::File::loadFileAsString decodes, but a file that cannot be read is told from an empty one.
    juce::MemoryBlock data;
    juce::var parsed;

    if (! file.loadFileAsData (data)
        || ! JsonInput::parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()), parsed)
        || ! parsed.isArray())
    {
        ordersFileUnusable = holdsSomething (file);
        return;
    }

    for (const auto& element : *parsed.getArray())
    {
        if (! isJsonObject (element))
            continue;

        SavedOrder order { element.getProperty ("order", {}).toString(), element.getProperty ("email", {}).toString(),
                           element.getProperty ("customerName", {}).toString() };

        if (order.number.isNotEmpty() && order.email.isNotEmpty())
            orders.push_back (std::move (order));
    }
}

void AppSettings::saveOrders()
{
    const auto file = directory.getChildFile ("orders.json");

    if (! keepAsideIfUnusable (file, ordersFileUnusable))
        return;

    juce::Array<juce::var> list;

    for (const auto& order : orders)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("order", order.number);
        object->setProperty ("email", order.email);
        object->setProperty ("customerName", order.customerName);
        list.add (juce::var (object.release()));
    }

    SystemTools::replaceFileWithText (file, juce::JSON::toString (juce::var (list), false, 15));
}

} // namespace trovik
