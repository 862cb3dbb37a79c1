// The default library and telemetry folders come from the Windows known
// folders.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "library/library_folder.h"
#include "library/settings.h"
#include "platform/known_folder.h"

namespace qel {
namespace {

TEST(WindowsDefaultFolders, LibraryInLocalAppDataAndTelemetryInDocuments) {
    const auto local = known_folder(KnownFolder::LocalAppData);
    const auto documents = known_folder(KnownFolder::Documents);
    ASSERT_TRUE(local && documents);
    EXPECT_EQ(default_library_dir(), *local / "Zendrel");
    EXPECT_EQ(default_telemetry_dir(), *documents / "iRacing" / "telemetry");
    EXPECT_EQ(default_telemetry_dir().native(), documents->native() + LR"(\iRacing\telemetry)");
}

}  // namespace
}  // namespace qel

#endif  // _WIN32
