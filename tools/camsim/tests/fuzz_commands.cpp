// libFuzzer target: whatever bytes a viewer sends as commands, the camera
// answers without crashing or reading out of bounds. The input is a list of
// requests: code (2 bytes), payload length (1 byte), payload.
#include "camera.h"
#include "options.h"

#include <cstddef>
#include <cstdint>

// Video is left out of this build (it would only slow the search down): no
// frame is ever produced.
std::vector<uint8_t> camsim::VideoSource::next(const OverlayState&, bool& key) {
    key = false;
    return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace camsim;
    std::string error;
    // One camera for the whole run (making its tone each time would be most of
    // the work); fresh sessions per input, the first one logged in.
    static Camera camera = [&] {
        CameraConfig config;
        applyCameraSpec("uid=FUZZ,password=pw,recordings=20261212-090000-600-plan", config, error);
        return Camera(config);
    }();
    Session sessions[2];
    sessions[0].id = 1;
    sessions[1].id = 2;
    bool refused = false;
    std::string password = camera.password();
    camera.handleCommand(sessions[0], kLoginReq, Bytes(password.begin(), password.end()), refused);
    size_t at = 0;
    int turn = 0;
    while (at + 3 <= size) {
        uint32_t code = uint32_t(data[at] | (data[at + 1] << 8));
        size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        ByteView payload(data + at + 3, length);
        at += 3 + length;
        camera.handleCommand(sessions[turn++ & 1], code, payload, refused);
    }
    for (Session& s : sessions)
        camera.sessionEnded(s);
    std::string spec(reinterpret_cast<const char*>(data), size);
    CameraConfig other;
    applyCameraSpec(spec, other, error);
    return 0;
}
