#pragma once

#include "controller/TrovikController.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** The preferences tab: automatic installation, opening at login (the login agent), the portal address, the
    application's own update check, and which version, system and data folder are in use. Every change is written
    at once; the controls are re-read from their sources whenever the tab is shown.
*/
class PreferencesView : public juce::Component
{
public:
    using MessageFunction = std::function<void (const juce::String& title, const juce::String& message)>;

    PreferencesView (TrovikController& controller, MessageFunction showMessage);
    ~PreferencesView() override;

    /** Loads the switches and the portal field from the settings and the login agent on disk; writes nothing. */
    void refreshFromSettings();

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the tests.
    juce::ToggleButton& getAutoInstallToggle() { return autoInstallToggle; }
    juce::ToggleButton& getOpenAtLoginToggle() { return openAtLoginToggle; }
    juce::TextEditor& getPortalEditor() { return portalEditor; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCheckUpdateButton() { return checkUpdateButton; }
    juce::TextButton& getOpenDataFolderButton() { return openDataFolderButton; }
    juce::Label& getUpdateResult() { return updateResult; }
    juce::Label& getInfoLabel() { return infoLabel; }
    juce::Label& getDataLabel() { return dataLabel; }
    juce::Label& getAutoInstallHelp() { return autoInstallHelp; }
    juce::Label& getOpenAtLoginHelp() { return openAtLoginHelp; }
    juce::Label& getPortalLabel() { return portalLabel; }
    juce::Label& getTitleLabel() { return titleLabel; }

private:
    void openAtLoginClicked();
    void saveClicked();
    void checkUpdateClicked();

    TrovikController& controller;
    MessageFunction showMessage;
    juce::Label titleLabel;
    juce::Label autoInstallHelp;
    juce::Label openAtLoginHelp;
    juce::Label portalLabel;
    juce::Label infoLabel;
    juce::Label dataLabel;
    juce::Label updateResult;
    juce::ToggleButton autoInstallToggle;
    juce::ToggleButton openAtLoginToggle;
    juce::TextEditor portalEditor;
    juce::TextButton saveButton;
    juce::TextButton checkUpdateButton;
    juce::TextButton openDataFolderButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesView)
};

} // namespace trovik
