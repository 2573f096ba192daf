/*
 * Builds the preferences panel: the constructor creates and styles every label, switch, field and
 * button, wires each button to a handler, then calls refreshFromSettings so the controls start
 * from the stored values. The automatic-install switch writes its setting on each click. The login
 * switch goes through SystemTools first and then records the background check from whatever state
 * survives. The portal address is written only when saved, and the update check reports back into
 * a label through a SafePointer. resized stacks the controls top to bottom by slicing one
 * shrinking rectangle.
 */
#include "ui/PreferencesView.h"

#include "services/SystemTools.h"
#include "ui/TrovikLookAndFeel.h"
#include "ui/UiText.h"

namespace trovik
{
using ui::utf8;

namespace
{
// Sets font size, colour and text in one call; dontSendNotification keeps label listeners from
// firing while the view is being built.
void styleLabel (juce::Label& label, float height, juce::uint32 colour, const juce::String& text)
{
    label.setFont (juce::Font (height));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setText (text, juce::dontSendNotification);
}

// Top-left justification makes wrapped help lines start at the top of their box, and a minimum
// horizontal scale of 1.0 keeps the text at full width instead of squeezing it to fit.
void styleHelp (juce::Label& label, const juce::String& text)
{
    styleLabel (label, 12.0f, TrovikLookAndFeel::textMuted.getARGB(), text);
    label.setJustificationType (juce::Justification::topLeft);
    label.setMinimumHorizontalScale (1.0f);
}

// Clamps the slice to what is left, so on a short view later rows get zero height instead of a
// negative one; e.g. with 12 px left, a request for 30 returns 12 px and leaves an empty area.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

PreferencesView::PreferencesView (TrovikController& c, MessageFunction message)
    : controller (c)
    , showMessage (std::move (message))
    , autoInstallToggle (utf8 ("Instalar atualizações automaticamente ao abrir o Trovik"))
    , openAtLoginToggle (utf8 ("Abrir ao iniciar o sistema e verificar em segundo plano"))
    , saveButton ("Salvar")
    , checkUpdateButton (utf8 ("Verificar atualização do Trovik"))
    , openDataFolderButton ("Abrir pasta de dados")
{
    // Only these components are children of the view; they are added in this order.
    for (auto* child : std::initializer_list<juce::Component*> {
             &titleLabel, &autoInstallHelp, &openAtLoginHelp, &portalLabel, &infoLabel, &dataLabel, &updateResult,
             &autoInstallToggle, &openAtLoginToggle, &portalEditor, &saveButton, &checkUpdateButton,
             &openDataFolderButton })
        addAndMakeVisible (child);

    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setText (utf8 ("Preferências"), juce::dontSendNotification);

    styleHelp (autoInstallHelp,
               utf8 ("Ao abrir o Trovik sem nenhuma DAW em execução, as atualizações dos plugins (e do próprio Trovik) "
                     "são baixadas, conferidas e instaladas sem perguntar. Com uma DAW aberta, o Trovik só avisa."));
    styleHelp (openAtLoginHelp,
               utf8 ("O Trovik abre escondido junto com o sistema, verifica as versões e mostra uma notificação quando "
                     "houver atualização. Com a opção acima ligada, instala sozinho se não houver DAW aberta."));
    styleLabel (portalLabel, 12.0f, TrovikLookAndFeel::textMuted.getARGB(), utf8 ("ENDEREÇO DO PORTAL"));

    portalEditor.setFont (juce::Font (14.0f));
    portalEditor.setIndents (10, 0);
    portalEditor.setJustification (juce::Justification::centredLeft);

    ButtonStyle::normal (saveButton);
    ButtonStyle::primary (checkUpdateButton);
    ButtonStyle::ghost (openDataFolderButton);

    styleLabel (updateResult, 13.0f, ui::colours::secondaryText, {});
    styleLabel (infoLabel, 13.0f, ui::colours::secondaryText,
                "OSTREVALDA Trovik " + juce::String (ui::applicationVersion) + utf8 (" · ")
                    + juce::SystemStats::getOperatingSystemName() + utf8 (" · ")
                    + juce::String (juce::SystemStats::getNumCpus()) + " CPUs");
    styleLabel (dataLabel, 12.0f, TrovikLookAndFeel::textMuted.getARGB(),
                "Dados: " + controller.settings.directory.getFullPathName());
    dataLabel.setJustificationType (juce::Justification::topLeft);

    // The automatic-install switch is written straight to the settings on every click, with no
    // save step.
    autoInstallToggle.onClick = [this] { controller.settings.setAutoInstall (autoInstallToggle.getToggleState()); };
    openAtLoginToggle.onClick = [this] { openAtLoginClicked(); };
    saveButton.onClick = [this] { saveClicked(); };
    checkUpdateButton.onClick = [this] { checkUpdateClicked(); };
    // Reveals the parent of the settings directory, not the directory itself.
    openDataFolderButton.onClick = [this] { controller.settings.directory.getParentDirectory().revealToUser(); };

    // Runs last because it fills controls that must already exist.
    refreshFromSettings();
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::refreshFromSettings()
{
    autoInstallToggle.setToggleState (controller.settings.getAutoInstall(), juce::dontSendNotification);
    // The login switch is read from SystemTools rather than from the settings, so it shows the
    // state on disk.
    openAtLoginToggle.setToggleState (SystemTools::isOpenAtLoginEnabled(), juce::dontSendNotification);
    portalEditor.setText (controller.settings.getPortalUrl(), juce::dontSendNotification);
}

void PreferencesView::openAtLoginClicked()
{
    juce::String error;

    // The switch already holds its new state when onClick runs. On failure SystemTools fills
    // error, which is shown under the fixed title.
    if (! SystemTools::setOpenAtLogin (openAtLoginToggle.getToggleState(), error))
    {
        showMessage ("Abrir ao iniciar", error);
        // What is on disk counts, not what was asked for.
        openAtLoginToggle.setToggleState (SystemTools::isOpenAtLoginEnabled(), juce::dontSendNotification);
    }

    // Runs on success and failure alike, after any rollback, so the background-check setting
    // always matches the switch as finally shown.
    controller.settings.setBackgroundCheck (openAtLoginToggle.getToggleState());
}

void PreferencesView::saveClicked()
{
    // Surrounding spaces are dropped, and a blank field falls back to the default address.
    auto address = portalEditor.getText().trim();
    if (address.isEmpty())
        address = AppSettings::defaultPortalUrl;

    controller.settings.setPortalUrl (address);
    // Shows the value read back from the settings rather than the typed text, so the field
    // displays what was stored.
    portalEditor.setText (controller.settings.getPortalUrl(), juce::dontSendNotification);
    controller.refreshAll ({});
}

void PreferencesView::checkUpdateClicked()
{
    updateResult.setText (utf8 ("Consultando…"), juce::dontSendNotification);

    // If the view is deleted before the check answers, the SafePointer becomes null and the
    // callback does nothing. The success flag is ignored, so success and failure both show the
    // message text as is.
    juce::Component::SafePointer<PreferencesView> view (this);
    controller.checkSelfUpdate (true,
                                [view] (bool, juce::String message)
                                {
                                    if (view != nullptr)
                                        view->updateResult.setText (message, juce::dontSendNotification);
                                });
}

void PreferencesView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (ui::colours::background));
}

void PreferencesView::resized()
{
    // Leaves 20 px margins at the sides and 14 px at the top and bottom.
    auto area = getLocalBounds().reduced (20, 14);
    // Indents help text by 50 px, the same offset at which the look-and-feel draws toggle text
    // (switchTextLeft). The clamp stops a narrow strip from going negative.
    const auto indented = [] (juce::Rectangle<int> strip)
    { return strip.withTrimmedLeft (juce::jmin (50, strip.getWidth())); };

    titleLabel.setBounds (takeTop (area, 30));
    // Slices that are taken and discarded are the vertical gaps between groups.
    takeTop (area, 10);
    autoInstallToggle.setBounds (takeTop (area, 28));
    autoInstallHelp.setBounds (indented (takeTop (area, 40)));
    takeTop (area, 8);
    openAtLoginToggle.setBounds (takeTop (area, 28));
    openAtLoginHelp.setBounds (indented (takeTop (area, 40)));
    takeTop (area, 18);
    portalLabel.setBounds (takeTop (area, 18));

    auto portalRow = takeTop (area, 34);
    // The save button takes 100 px from the right, then an 8 px gap. The editor gets at most 460
    // px from the left, so a wide view leaves space between the field and the button.
    saveButton.setBounds (portalRow.removeFromRight (100));
    portalRow.removeFromRight (8);
    portalEditor.setBounds (portalRow.removeFromLeft (460));

    takeTop (area, 18);
    auto updateRow = takeTop (area, 34);
    // The check button gets 260 px, then a 12 px gap, and the result label fills whatever width
    // remains.
    checkUpdateButton.setBounds (updateRow.removeFromLeft (260));
    updateRow.removeFromLeft (12);
    updateResult.setBounds (updateRow);

    takeTop (area, 18);
    infoLabel.setBounds (takeTop (area, 22));
    dataLabel.setBounds (takeTop (area, 40));

    const auto folderRow = takeTop (area, 30);
    // The width is a fixed 170 px, and unlike the rows above it is not clamped to the strip.
    openDataFolderButton.setBounds (folderRow.getX(), folderRow.getY(), 170, folderRow.getHeight());
}

} // namespace trovik
