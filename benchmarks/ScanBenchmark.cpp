#include <benchmark/benchmark.h>

#include "services/PluginScanner.h"
#include "support/PluginBundles.h"
#include "support/TempHome.h"

namespace trovik
{
namespace
{
/** Fills the user's VST3 and Components folders with bundles of the built-in catalogs' products, alternating
    between the two folders. The first binaryCount bundles carry a binary property list naming their product by id;
    the others an XML one with a foreign id and the product's name, so they are identified through the name keys.
*/
bool fillPlugInFolders (const juce::File& home, const CatalogRegistry& registry, int bundleCount, int binaryCount)
{
    std::vector<const ProductEntry*> products;
    for (const auto& line : registry.lines)
        for (const auto& product : line.products)
            products.push_back (&product);

    if (products.empty())
        return false;

    // One binary property list per product, converted once and copied: making them is not what is measured.
    const auto templates = home.getChildFile ("templates");
    templates.createDirectory();

    for (size_t p = 0; p < products.size(); ++p)
    {
        const auto xml = test::propertyListXml ({ { "CFBundleIdentifier", products[p]->id },
                                                  { "CFBundleShortVersionString", "1." + juce::String ((int) p) },
                                                  { "CFBundleName", products[p]->name } });

        if (! test::writeBinaryPropertyList (xml, templates.getChildFile (juce::String ((int) p) + ".plist")))
            return false;
    }

    const auto plugIns = home.getChildFile ("Library/Audio/Plug-Ins");
    const juce::File folders[] = { plugIns.getChildFile ("VST3"), plugIns.getChildFile ("Components") };
    const char* extensions[] = { ".vst3", ".component" };

    for (int i = 0; i < bundleCount; ++i)
    {
        const auto p = (size_t) i % products.size();
        const auto bundle = test::createBundle (folders[i % 2], "Bundle " + juce::String (i) + extensions[i % 2]);
        const auto infoPlist = test::infoPlistOf (bundle);

        const bool written = i < binaryCount
            ? templates.getChildFile (juce::String ((int) p) + ".plist").copyFileTo (infoPlist)
            : infoPlist.replaceWithText (
                test::propertyListXml ({ { "CFBundleIdentifier", "com.example.other" + juce::String (i) },
                                         { "CFBundleShortVersionString", "2." + juce::String (i) },
                                         { "CFBundleName", products[p]->name } }));

        if (! written)
            return false;
    }

    return true;
}

void scanByProduct (benchmark::State& state)
{
    const auto bundleCount = (int) state.range (0);
    const auto binaryCount = (int) state.range (1);

    test::TempHome home;
    CatalogRegistry registry;
    registry.loadEmbedded();

    if (! fillPlugInFolders (home.folder(), registry, bundleCount, binaryCount))
    {
        state.SkipWithError ("could not build the plug-in folders");
        return;
    }

    const PluginScanner scanner (registry);
    size_t recognised = 0;

    for (auto _ : state)
    {
        auto products = scanner.scanByProduct();
        benchmark::DoNotOptimize (products);

        recognised = 0;
        for (const auto& product : products)
            recognised += product.plugins.size();
    }

    if (recognised != (size_t) bundleCount)
        state.SkipWithError ("not every bundle was recognised");

    state.SetItemsProcessed (state.iterations() * bundleCount);
}

// Real time: most of a scan with binary property lists is spent in the converter's processes, not in this one.
BENCHMARK (scanByProduct)
    ->ArgNames ({ "bundles", "binary" })
    ->Args ({ 2000, 1000 })
    ->Args ({ 2000, 0 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace trovik
