#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "support/Text.h"

namespace trovik
{
namespace
{
using test::ManifestEntry;
using test::utf8;
using State = TrovikController::UpdateState;

constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";

TEST (TrovikControllerRefreshTest, NothingInstalledNothingOwned)
{
    test::ControllerHarness h;
    h.refreshAndWait();

    EXPECT_TRUE (h.controller().rows.empty());
    EXPECT_EQ (h.controller().summary, utf8 ("0 plugins instalados · 0 atualizações"));
}

TEST (TrovikControllerRefreshTest, AnInstalledProductWithANewerVersion)
{
    test::ControllerHarness h;
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0", "http://127.0.0.1/x.pkg", test::fakeSha256() } });
    h.installBundle ("Nubrelle Cathedra.vst3", cathedra, "1.0.0");
    h.refreshAndWait();

    ASSERT_EQ (h.controller().rows.size(), 1u);
    EXPECT_EQ (h.controller().rows[0].updateState, State::updateAvailable);
    EXPECT_EQ (h.controller().rows[0].updateText, utf8 ("Versão 2.0.0 disponível"));
    EXPECT_EQ (h.controller().summary, utf8 ("1 plugin instalado · 1 atualização"));
}

} // namespace
} // namespace trovik
