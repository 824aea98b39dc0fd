/*
 * Tests the refusal rules of SendIOCtrl with a table of cases. Each case rebuilds the store with a
 * single device and sends once with prompts shown and once without. It then compares the result
 * and the recorded prompts. A second test covers an index with no device.
 */
#include "app/strings.h"
#include "device/client_info.h"
#include "device/command_codes.h"
#include "device/io_ctrl.h"
#include "device/user_prompts.h"
#include "tests/support/config_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelorin;

namespace {

// A store with one device in a given state. Sends that pass the checks reach
// the P2P library with a handle it does not know, which it refuses with its
// own negative code: that tells a refusal (-1) from a send.
class SendIOCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { m_root = test::FreshConfigRoot("ioctrl"); }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // The device lands at index 0 only because each caller empties the store first.
    DevicePtr addDevice(const char* password, int32_t session, int32_t loginResult) {
        DeviceIdentity id = MakeIdentity("AIXX-000001-ABCDE", "hall", password);
        m_store.addDev(id);
        DevicePtr dev = m_store.device(0);
        dev->session = session;
        dev->loginResult = loginResult;
        return dev;
    }

    std::filesystem::path m_root;
    ClientInfo m_store;
};

} // namespace

// The cases pin the order of the checks. A missing session refuses even the login, and a refused
// login still lets the login through. The factory check needs an exact match, so "90" and "9070"
// both send.
TEST_F(SendIOCtrlTest, RefusalsInOrder) {
    struct Case {
        const char* what;
        const char* password;
        int32_t session, loginResult;
        uint32_t code;
        bool sent;
        int stringId; // shown with "Warn", 0 = none
        bool passwordDialog;
    } cases[] = {
        {"no session", "pw", -1, 0, IOCTRL_TYPE_LIVE_START_REQ, false, 6039, false},
        {"no session, even login", "pw", -1, -1, IOCTRL_TYPE_LOGIN_REQ, false, 6039, false},
        {"no login reply yet", "pw", 7, -1, IOCTRL_TYPE_LIVE_START_REQ, false, 6040, false},
        {"login refused", "pw", 7, 2, IOTYPE_USER_IPCAM_PTZ_COMMAND, false, 6040, false},
        {"login always goes", "pw", 7, 2, IOCTRL_TYPE_LOGIN_REQ, true, 0, false},
        {"logged in", "pw", 7, 0, IOCTRL_TYPE_LIVE_START_REQ, true, 0, false},
        {"factory password", "907", 7, 0, IOCTRL_TYPE_LIVE_START_REQ, false, 6041, true},
        {"factory password, login", "907", 7, -1, IOCTRL_TYPE_LOGIN_REQ, true, 0, false},
        {"factory password, set password", "907", 7, 0, IOTYPE_USER_IPCAM_SETPASSWORD_REQ, true, 0, false},
        {"longer than factory", "9070", 7, 0, IOCTRL_TYPE_LIVE_START_REQ, true, 0, false},
        {"prefix of factory", "90", 7, 0, IOCTRL_TYPE_LIVE_START_REQ, true, 0, false},
    };
    for (const Case& c : cases) {
        ClientInfo& store = m_store;
        while (store.devCount() > 0) store.delDev(0);
        addDevice(c.password, c.session, c.loginResult);
        // Discards any prompts left from setup, so the later count covers this send alone.
        TakeRecordedPrompts();
        const uint8_t payload[20] = {};
        const int32_t result = SendIOCtrl(store, 0, c.code, payload, sizeof payload, true);
        if (c.sent) {
            EXPECT_NE(result, -1) << c.what;
        } else {
            EXPECT_EQ(result, -1) << c.what;
        }
        const auto prompts = TakeRecordedPrompts();
        // For example, the "factory password" case expects 2 prompts: the warning box and then the
        // password dialog.
        const std::size_t expected = (c.stringId ? 1 : 0) + (c.passwordDialog ? 1 : 0);
        ASSERT_EQ(prompts.size(), expected) << c.what;
        if (c.stringId) {
            EXPECT_EQ(prompts[0].text, LoadString(c.stringId)) << c.what;
            EXPECT_EQ(prompts[0].caption, "Warn") << c.what;
        }
        if (c.passwordDialog) {
            // The dialog is at position 1 because SendIOCtrl shows the box before it opens the
            // dialog.
            EXPECT_EQ(prompts[1].deviceIndex, 0) << c.what;
        }

        // Background senders pass show=false: the same result, no prompt.
        EXPECT_EQ(SendIOCtrl(store, 0, c.code, payload, sizeof payload, false) == -1, !c.sent) << c.what;
        EXPECT_TRUE(TakeRecordedPrompts().empty()) << c.what;
    }
}

TEST_F(SendIOCtrlTest, UnknownDeviceIsRefused) {
    // The store is empty here, so index 3 has no device and both senders return -1.
    EXPECT_EQ(SendIOCtrl(m_store, 3, IOCTRL_TYPE_LOGIN_REQ, nullptr, 0, false), -1);
    EXPECT_EQ(SendAVData(m_store, 3, "x", 1), -1);
}
