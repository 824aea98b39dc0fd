// Drives the camera's command handling directly with the shared case table.
#include "camera.h"
#include "command_cases.h"
#include "options.h"

#include <gtest/gtest.h>

namespace camsim::test {
namespace {

// The expected reply frame: six ints of header (the fixed first word, payload length, command
// code, three zeros), then the payload.
Bytes message(uint32_t code, const Bytes& payload) {
    Bytes m = ints({int32_t(0x76768888), int32_t(payload.size()), int32_t(code), 0, 0, 0});
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Each case sets up a fresh camera from its spec with a fixed uid, then runs its steps in order,
// comparing every reply's bytes.
TEST(CameraCommands, EveryCaseAnswersByteForByte) {
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.name);
        CameraConfig config;
        std::string error;
        ASSERT_TRUE(applyCameraSpec("uid=TEST-1," + c.camera, config, error)) << error;
        Camera camera(config);
        // Each step names session 0 or 1, so a case can interleave commands from two sessions on
        // one camera.
        Session sessions[2];
        sessions[0].id = 1;
        sessions[1].id = 2;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            bool refused = false;
            auto out = camera.handleCommand(sessions[step.session], step.code, step.payload, refused);
            ASSERT_EQ(out.size(), step.replies.size());
            for (size_t r = 0; r < out.size(); ++r) {
                // Every command reply is expected on channel 0.
                EXPECT_EQ(out[r].channel, 0);
                EXPECT_EQ(out[r].bytes, message(step.replies[r].code, step.replies[r].payload));
            }
        }
    }
}

TEST(CameraCommands, NothingStreamsForASessionThatHasNotLoggedIn) {
    CameraConfig config;
    config.uid = "TEST-2";
    Camera camera(config);
    Session s;
    s.id = 1;
    bool refused = false;
    // Command 0x0001 before any login must be refused, and ticks 100 ms apart must produce no
    // output for that session.
    camera.handleCommand(s, 0x0001, ints({2, 2, 0, 1, 0}), refused);
    EXPECT_TRUE(refused);
    std::vector<Outgoing> out;
    camera.tick(s, 1000, out);
    camera.tick(s, 1100, out);
    EXPECT_TRUE(out.empty());
}

TEST(CameraCommands, DelayFaultMarksTheReply) {
    CameraConfig config;
    std::string error;
    // The fault spec names command 0x0010 and 250 ms; the test checks that the delay shows up as
    // the reply's delayMs.
    ASSERT_TRUE(applyCameraSpec("uid=TEST-3,password=pw,delay=0x0010:250", config, error)) << error;
    Camera camera(config);
    Session s;
    bool refused = false;
    auto out = camera.handleCommand(s, 0x0010, loginPayload("pw"), refused);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delayMs, 250);
}

} // namespace
} // namespace camsim::test
