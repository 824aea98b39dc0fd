// Links the two functions the viewer imports and checks their refusals.
#include "linkvane/linkvane.h"

#include <cstdio>

int main() {
    const bool hostNameRefused = CliConnect_VX("localhost", 1, nullptr, nullptr) == -1;
    const bool badSlotRefused = CliSendData_VX(128, 1, 1, nullptr, 0) == -1;
    if (hostNameRefused && badSlotRefused) return 0;
    std::fprintf(stderr, "link probe: unexpected result\n");
    return 1;
}
