// Linkvane: framed and raw TCP connections to a center server, by slot number.
#pragma once

#include <stdint.h>

#if defined(LINKVANE_BUILDING)
#define LINKVANE_API __attribute__((visibility("default")))
#else
#define LINKVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Everything read in raw mode: length > 0 bytes read, 0 the server closed,
// -1 a socket error. data is valid only during the call.
typedef void (*CliRawCallback)(int32_t slot, const uint8_t* data, int32_t length, void* context);

// One whole framed message (cmd and the 16-bit sn of its header, its body), or
// a connection event: cmd -1, sn -1, payload null, length 0 (closed by the
// server) or -1 (socket error). payload is valid only during the call.
typedef void (*CliDataCallback)(int32_t slot, int32_t cmd, int32_t sn, const uint8_t* payload, int32_t length,
                                void* context);

// Connects to a dotted IPv4 address; returns the slot (0-127) or -1.
LINKVANE_API int32_t CliConnect(const char* address, int32_t port, CliRawCallback callback, void* context,
                                int32_t autoReconnect);
LINKVANE_API int32_t CliConnect_VX(const char* address, int32_t port, CliDataCallback callback,
                                   void* context);

// Raw bytes, unchanged: length, or -1.
LINKVANE_API int32_t CliSendData(int32_t slot, const void* data, int32_t length);
// One framed message: length + 16, or -1.
LINKVANE_API int32_t CliSendData_VX(int32_t slot, int32_t cmd, uint32_t sn, const void* payload,
                                    int32_t length);
// One framed message whose body is the 32-byte uuid block then the payload: length + 48, or -1.
LINKVANE_API int32_t CliSendData_VX_uuid(int32_t slot, int32_t cmd, uint32_t sn, const void* uuid,
                                         const void* payload, int32_t length);

// Frees the slot at once and destroys its connection in the background:
// -1 for a slot above 127, 0 for a free slot or a queued close.
LINKVANE_API int32_t CliClose(int32_t slot);

#ifdef __cplusplus
}
#endif
