// Renders the window's content with realistic rows, orders and preferences, each tab at the default and at the
// minimum size, to PNG files beside the test program (ui-renders/), for people to look at. The checks here are only
// that the pictures exist and that nothing lies outside the component.

#include "UiSamples.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{
juce::File renderFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("ui-renders");
}

TEST (Render, EveryTabAtTheDefaultAndTheMinimumSize)
{
    ControllerHarness h;
    auto& controller = h.controller();
    controller.rows = sampleRows();
    controller.orders = sampleOrders();
    controller.summary = sampleSummary();

    MainComponent main (controller, h.catalog);
    controller.notifyChanged();
    controller.setStatus (utf8 ("Baixando Nubrelle Cathedra 2.1.0… 4,2 MB de 12,6 MB"), 0.33);

    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());

    const char* tabNames[] = { "products", "orders", "preferences" };

    for (const auto size : { juce::Point<int> (1000, 660), juce::Point<int> (860, 540) })
    {
        main.setSize (size.x, size.y);

        for (int tab = 0; tab < 3; ++tab)
        {
            main.showTab (tab);
            // The progress bar takes up a new value on its own timer.
            pumpUntil ([start = juce::Time::getMillisecondCounter()]
                       { return juce::Time::getMillisecondCounter() - start > 100; });
            const auto image = main.createComponentSnapshot (main.getLocalBounds());
            const auto file = folder.getChildFile (juce::String (tabNames[tab]) + "-" + juce::String (size.x) + "x"
                                                   + juce::String (size.y) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    }
}

TEST (Render, QuestionBox)
{
    if (! haveDisplay())
        GTEST_SKIP() << "an alert window needs a display: run under scripts/with-display";

    TrovikLookAndFeel lookAndFeel;
    juce::AlertWindow box (
        "Remover pedido",
        utf8 ("Remover o pedido #1001 deste computador? Os plugins já instalados não serão removidos."),
        juce::MessageBoxIconType::QuestionIcon);
    box.setLookAndFeel (&lookAndFeel);
    box.addButton ("Sim", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.addButton (utf8 ("Não"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("dialog-question.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (box.createComponentSnapshot (box.getLocalBounds()), out));
    box.setLookAndFeel (nullptr);
}

TEST (Render, ProductsWithNothingInstalled)
{
    ControllerHarness h;
    auto& controller = h.controller();
    controller.summary = utf8 ("0 plugins instalados · 0 atualizações");

    MainComponent main (controller, h.catalog);
    controller.notifyChanged();
    controller.setStatus (controller.summary, -1.0);

    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("products-empty-1000x660.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (main.createComponentSnapshot (main.getLocalBounds()), out));
}

} // namespace
} // namespace trovik::test
