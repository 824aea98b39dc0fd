// Placeholder bodies so dependants can link while the library grows.
#include "P2P_API.h"

extern "C" {
// Initialize always fails with P2P_ERR_NOT_INITIALIZED, so dependants behave as if the library
// never started. Handle calls report P2P_ERR_INVALID_SESSION, while deinitializing, breaks and
// going offline succeed doing nothing.
uint32_t P2P_GetAPIVersion(void) { return 0x01000000u; }
int32_t P2P_Initialize(const char*) { return P2P_ERR_NOT_INITIALIZED; }
int32_t P2P_DeInitialize(void) { return P2P_OK; }
int32_t P2P_NetworkDetect(P2P_NetInfo*, uint16_t) { return P2P_ERR_NOT_INITIALIZED; }
int32_t P2P_ConnectByServer(const char*, uint8_t, uint16_t, const char*) { return P2P_ERR_NOT_INITIALIZED; }
int32_t P2P_Connect_Break(void) { return P2P_OK; }
int32_t P2P_Check(int32_t, P2P_SessionInfo*) { return P2P_ERR_INVALID_SESSION; }
int32_t P2P_Check_Buffer(int32_t, uint8_t, uint32_t*, uint32_t*) { return P2P_ERR_INVALID_SESSION; }
int32_t P2P_Read(int32_t, uint8_t, char*, int32_t*, uint32_t) { return P2P_ERR_INVALID_SESSION; }
int32_t P2P_Write(int32_t, uint8_t, const char*, int32_t) { return P2P_ERR_INVALID_SESSION; }
int32_t P2P_Close(int32_t) { return P2P_ERR_INVALID_SESSION; }
int32_t P2P_Listen(const char*, uint32_t, const char*) { return P2P_ERR_NOT_INITIALIZED; }
int32_t P2P_Listen_Break(void) { return P2P_OK; }
int32_t P2P_Device_Offline(const char*) { return P2P_OK; }
// NULL for every family.
const char* P2P_DefaultServerString(int) { return nullptr; }
int32_t P2P_MakeServerString(int, const char*, uint16_t, char*) { return P2P_ERR_INVALID_ARGUMENT; }
// The same text for every code.
const char* P2P_ErrorText(int32_t) { return "unknown"; }
}
