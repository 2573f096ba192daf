/*
 * Lists one folder through opendir and readdir, skipping "." and ".." and any name that fails
 * DocumentGuard's strict UTF-8 check, and joins each remaining name to the folder path with the
 * separator.
 */
#include "services/FolderEntries.h"
#include "services/DocumentGuard.h"

#include <cstring>
#include <dirent.h>

namespace trovik
{

juce::Array<juce::File> listFolderEntries (const juce::File& folder)
{
    juce::Array<juce::File> entries;
    const auto folderPath = folder.getFullPathName();
    auto* const directory = opendir (folderPath.toRawUTF8());

    // A folder that is missing or cannot be opened gives an empty list.
    if (directory == nullptr)
        return entries;

    while (const auto* entry = readdir (directory))
    {
        const auto* name = entry->d_name;
        const auto length = std::strlen (name);

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0
            || ! DocumentGuard::isValidUtf8 (name, length))
            continue;

        // The length from strlen makes the conversion read exactly the bytes that passed the
        // check.
        entries.add (juce::File::createFileWithoutCheckingPath (folderPath + juce::File::getSeparatorString()
                                                                + juce::String::fromUTF8 (name, (int) length)));
    }

    closedir (directory);
    return entries;
}

} // namespace trovik
