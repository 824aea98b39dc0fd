// Fuzz target: any bytes as a command reply and as a playback block from a
// device, through the dispatcher into a device record.
#include "device/client_info.h"
#include "device/command_dispatch.h"
#include "device/command_message.h"
#include "device/user_prompts.h"

#include <cstdlib>

using namespace pelorin;

namespace {

ClientInfo& store() {
    static ClientInfo* s = [] {
        setenv("XDG_CONFIG_HOME", "/tmp/pelorin-dispatch-fuzz", 1);
        auto* created = new ClientInfo;
        DeviceIdentity id;
        CopyField(id.uid, "FUZZ-000001-SIM");
        CopyField(id.password, "pw");
        CopyField(id.newPassword, "new");
        created->addDev(id);
        return created;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientInfo& s = store();
    // The receive path hands over exactly the payload bytes the header
    // announced, never more than its buffer holds.
    if (size >= kCmdHeadSize) DoCmdData(s, 0, data, static_cast<uint32_t>(size - kCmdHeadSize));
    if (size >= 16) DoRecData(s, 0, data, static_cast<uint32_t>(size - 16));
    TakeRecordedPrompts();
    const DevicePtr dev = s.device(0);
    if (dev->password().size() >= kPasswordSize) __builtin_trap();
    return 0;
}
