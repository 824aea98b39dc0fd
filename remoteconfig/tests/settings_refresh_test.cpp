// The Refresh wait on its own: it ends on the camera's reply, not on the
// supervisor's reset of the field, and gives the old value back when no
// reply comes or the program closes.
#include "devices/tests/modal_driver.h"
#include "remoteconfig/settings_refresh.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelorin;
using namespace std::chrono_literals;
using test::WaitFor;

namespace {

class SettingsRefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-refresh-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
        m_store.initConfig();
        DeviceIdentity id;
        CopyField(id.uid, "REFRESH-1");
        m_store.addDev(id);
        dev().motionSensitivity = 50;
        m_store.jumpIndex = -1;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    DeviceRecord& dev() { return *m_store.device(0); }

    std::string m_root;
    ClientInfo m_store;
    SettingsRefresh m_refresh{m_store, &DeviceRecord::motionSensitivity, &DeviceRecord::motionReplies};
};

TEST_F(SettingsRefreshTest, TheSupervisorsResetIsNotTheAnswer) {
    QSignalSpy finished(&m_refresh, &SettingsRefresh::finished);
    ASSERT_TRUE(m_refresh.start(0));
    EXPECT_EQ(dev().motionSensitivity, -1);
    EXPECT_EQ(m_store.jumpIndex, 0);
    EXPECT_FALSE(m_refresh.start(0)) << "a second wait while one runs";
    dev().motionSensitivity = 0; // the supervisor takes the mark and sends its query
    WaitFor([] { return false; }, 400ms);
    EXPECT_EQ(finished.count(), 0);
    dev().motionSensitivity = 75; // the reply, as the dispatcher stores it
    ++dev().motionReplies;
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }, 1000ms));
    EXPECT_EQ(finished[0][0].toBool(), true);
    EXPECT_EQ(finished[0][1].toInt(), 75);
}

TEST_F(SettingsRefreshTest, NoReplyGivesTheOldValueBackAfterAboutThreeSeconds) {
    QSignalSpy finished(&m_refresh, &SettingsRefresh::finished);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_refresh.start(0));
    dev().motionSensitivity = 0;
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }, 5000ms));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 3000ms);
    EXPECT_LE(took, 4500ms); // slack for a busy machine
    EXPECT_EQ(finished[0][0].toBool(), false);
    EXPECT_EQ(finished[0][1].toInt(), 50);
    EXPECT_EQ(dev().motionSensitivity, 50);
}

TEST_F(SettingsRefreshTest, ClosingProgramOrPageEndsTheWaitSilently) {
    {
        SettingsRefresh page(m_store, &DeviceRecord::motionSensitivity, &DeviceRecord::motionReplies);
        ASSERT_TRUE(page.start(0));
    }
    EXPECT_EQ(dev().motionSensitivity, 50);

    QSignalSpy finished(&m_refresh, &SettingsRefresh::finished);
    ASSERT_TRUE(m_refresh.start(0));
    m_store.running = false;
    EXPECT_TRUE(WaitFor([&] { return !m_refresh.waiting(); }, 1000ms));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(dev().motionSensitivity, 50);
}

} // namespace
