// Linked into unit tests whose code logs through the process-wide logger: its files go to Qt's
// test-mode data folder instead of the user's.
#include <gtest/gtest.h>

#include <QStandardPaths>

namespace {

class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
};

[[maybe_unused]] const ::testing::Environment* const kQuietLogs = ::testing::AddGlobalTestEnvironment(new QuietLogs);

}  // namespace
