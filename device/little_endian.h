// Little-endian integers in byte buffers: the one place the device
// protocol's and the device list file's byte order is written down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pelorin {

template <typename T> void PutLE(uint8_t* out, T value) {
    using U = std::make_unsigned_t<T>;
    const U bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <typename T> T GetLE(const uint8_t* in) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
    return static_cast<T>(bits);
}

} // namespace pelorin
