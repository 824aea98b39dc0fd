/* P2P_API.h - sessions to cameras by UID, direct or relayed through a p2pserver.
 *
 * Client side: P2P_Initialize once, P2P_ConnectByServer per device, then
 * P2P_Read / P2P_Write on channels 0-7 of the session, P2P_Close at the end.
 * Device side: P2P_Listen registers the UID with the server and returns each
 * accepted session; the same read/write/check/close calls work on it.
 *
 * Every function may be called from any thread. Calls on different sessions
 * or channels run concurrently; a write may run while another thread reads
 * the same session; P2P_Close makes a read blocked on that session return.
 *
 * All results are int32: 0 or more is success, every error is one of the
 * distinct negative codes below. Wire protocol: docs/p2p-protocol.md.
 */
#ifndef P2P_API_H
#define P2P_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define P2P_EXPORT __attribute__((visibility("default")))
#else
#define P2P_EXPORT
#endif

/* ---- Result codes ------------------------------------------------------ */
#define P2P_OK 0
#define P2P_ERR_NOT_INITIALIZED (-1)     /* P2P_Initialize has not succeeded */
#define P2P_ERR_ALREADY_INITIALIZED (-2) /* P2P_Initialize called twice */
#define P2P_ERR_TIMEOUT (-3)             /* time-out; a read's size holds what was read */
#define P2P_ERR_INVALID_ARGUMENT (-4)    /* null pointer, bad channel, bad mode, ... */
#define P2P_ERR_BAD_SERVER_STRING (-5)   /* not 128/106 letters A-P, or checksum wrong */
#define P2P_ERR_BAD_UID (-6)             /* empty, longer than P2P_UID_MAX, or not printable */
#define P2P_ERR_SERVER_UNREACHABLE (-7)  /* no server of the string answered */
#define P2P_ERR_DEVICE_OFFLINE (-8)      /* UID unknown to the server or not online now */
#define P2P_ERR_CONNECT_BROKEN (-9)      /* ended by P2P_Connect_Break */
#define P2P_ERR_LISTEN_BROKEN (-10)      /* ended by P2P_Listen_Break */
#define P2P_ERR_CONNECT_FAILED (-11)     /* device online but neither direct nor relay worked */
#define P2P_ERR_INVALID_SESSION (-12)    /* handle unknown or already closed */
#define P2P_ERR_CLOSED_BY_PEER (-13)     /* the other end closed the session */
#define P2P_ERR_PEER_TIMEOUT (-14)       /* nothing heard from the peer for too long */
#define P2P_ERR_CLOSED_LOCALLY (-15)     /* P2P_Close ran while this call was waiting */
#define P2P_ERR_PROTOCOL (-16)           /* the peer sent malformed data; session ended */
#define P2P_ERR_TOO_MANY_SESSIONS (-17)  /* session table full (P2P_MAX_SESSIONS) */
#define P2P_ERR_NO_MEMORY (-18)          /* allocation failed */
#define P2P_ERR_SOCKET (-19)             /* local socket error (bind, listen, ...) */
#define P2P_ERR_DEVICE_REJECTED (-20)    /* the device refused the session (wrong UID, full) */

/* ---- Limits ------------------------------------------------------------ */
#define P2P_CHANNELS 8                  /* channels 0..7 */
#define P2P_UID_MAX 31                  /* longest UID in bytes, without terminator */
#define P2P_MAX_SESSIONS 1024           /* open sessions per process */
#define P2P_CHANNEL_WINDOW (256 * 1024) /* bytes buffered per channel and direction */
#define P2P_SERVER_STRING_LEN_0 128     /* server string length, device family 0 */
#define P2P_SERVER_STRING_LEN_1 106     /* server string length, device family 1 */
#define P2P_INFINITE 0xFFFFFFFFu        /* time-out meaning "wait for ever" */

/* Connect modes of P2P_ConnectByServer. */
#define P2P_MODE_RELAY_ONLY 0 /* skip the direct attempt */
#define P2P_MODE_AUTO 1       /* direct first, relay when direct fails */
#define P2P_MODE_DIRECT_ONLY 2

/* Result of P2P_NetworkDetect: 36 bytes, text fields NUL-terminated. */
typedef struct {
    char internetReachable; /* 1 = a server accepted a connection */
    char serverResolved;    /* 1 = the server string held a usable address */
    char serverHelloAck;    /* 1 = a server answered the hello */
    char natType;           /* 0 unknown, 1 IP-restricted cone, 2 port-restricted cone, 3 symmetric */
    char lanAddr[16];       /* local address of the socket that reached the server */
    char wanAddr[16];       /* address the server saw */
} P2P_NetInfo;

/* Result of P2P_Check: 80 bytes. */
typedef struct {
    int32_t socket;      /* descriptor carrying the session */
    uint16_t remotePort; /* peer (or relay) port, host order */
    uint16_t localPort;  /* host order */
    char remoteAddr[16]; /* peer (or relay) address text */
    char localAddr[16];  /* local address text */
    uint8_t mode;        /* 0 direct, 1 relayed */
    uint8_t isDevice;    /* 1 = session accepted by P2P_Listen */
    uint8_t reserved[2];
    uint32_t connectedMs; /* milliseconds since the session was set up */
    char uid[P2P_UID_MAX + 1]; /* device UID, NUL-terminated */
} P2P_SessionInfo;

/* ---- Client side ------------------------------------------------------- */

/* Version, highest byte first: 0x01020304 reads 1.2.3.4. */
P2P_EXPORT uint32_t P2P_GetAPIVersion(void);

/* Checks the server string (either family's length) and starts the library. */
P2P_EXPORT int32_t P2P_Initialize(const char* serverString);

/* Stops the library: closes every session, ends listens and registrations. */
P2P_EXPORT int32_t P2P_DeInitialize(void);

/* Exchanges a hello with the server of the P2P_Initialize string. udpPort is
 * accepted for compatibility and not used. */
P2P_EXPORT int32_t P2P_NetworkDetect(P2P_NetInfo* info, uint16_t udpPort);

/* Blocks until a session to the device is up (handle >= 0) or fails
 * (negative). mode: P2P_MODE_*; the program passes 1. udpPort is unused. */
P2P_EXPORT int32_t P2P_ConnectByServer(const char* uid, uint8_t mode, uint16_t udpPort,
                                       const char* serverString);

/* Makes every connect in progress return P2P_ERR_CONNECT_BROKEN within 100 ms.
 * Connects started afterwards are not affected. */
P2P_EXPORT int32_t P2P_Connect_Break(void);

/* 0 when the session is usable; info (may be NULL) is filled either way when
 * the handle is known. */
P2P_EXPORT int32_t P2P_Check(int32_t session, P2P_SessionInfo* info);

/* writeSize: bytes written on the channel that the peer has not read yet.
 * readSize: bytes waiting to be read. Either pointer may be NULL. Negative
 * when the session is broken (bytes still waiting are reported anyway). */
P2P_EXPORT int32_t P2P_Check_Buffer(int32_t session, uint8_t channel, uint32_t* writeSize,
                                    uint32_t* readSize);

/* Reads exactly *size bytes, waiting at most timeoutMs (P2P_INFINITE = no
 * limit). Returns 0 with all bytes, P2P_ERR_TIMEOUT with *size set to what
 * was read, or another negative code (also setting *size). Bytes that arrived
 * before the peer closed are still delivered. */
P2P_EXPORT int32_t P2P_Read(int32_t session, uint8_t channel, char* buf, int32_t* size, uint32_t timeoutMs);

/* Queues all size bytes for sending; returns size or a negative code. Blocks
 * while the peer's window on that channel is full (check writeSize of
 * P2P_Check_Buffer first to avoid that). */
P2P_EXPORT int32_t P2P_Write(int32_t session, uint8_t channel, const char* buf, int32_t size);

/* Waits for data on `channel` of any session: returns the channel's arrival
 * count as soon as it differs from `seen`, or after timeoutMs. The count goes
 * up whenever data for the channel arrives on a session, and on every channel
 * when a session fails. A thread serving many sessions reads the count
 * (timeoutMs 0), checks each session, then waits with that count: what
 * arrived meanwhile ends the wait at once. Works without P2P_Initialize. */
P2P_EXPORT uint32_t P2P_Wait_Readable(uint8_t channel, uint32_t seen, uint32_t timeoutMs);

/* Makes every P2P_Wait_Readable in progress return (counts as an arrival on
 * every channel). */
P2P_EXPORT int32_t P2P_Wait_Readable_Break(void);

/* Ends the session; the handle is invalid afterwards. Bytes already queued
 * are still sent. */
P2P_EXPORT int32_t P2P_Close(int32_t session);

/* ---- Device side ------------------------------------------------------- */

/* After P2P_Initialize (serverString NULL or "" means the one given there):
 * registers uid with the server of serverString (kept registered, and
 * re-registered after a server restart, until P2P_Device_Offline or
 * P2P_DeInitialize) and waits at most timeoutMs for the next client session.
 * Returns the session handle, P2P_ERR_TIMEOUT, P2P_ERR_LISTEN_BROKEN or another
 * negative code. Several threads may listen on different UIDs. */
P2P_EXPORT int32_t P2P_Listen(const char* uid, uint32_t timeoutMs, const char* serverString);

/* Makes every P2P_Listen in progress return P2P_ERR_LISTEN_BROKEN. */
P2P_EXPORT int32_t P2P_Listen_Break(void);

/* 1 once the server has acknowledged the registration of uid (made by
 * P2P_Listen) and while that server connection lasts, else 0; clients asking
 * the server for uid find it from then on. */
P2P_EXPORT int32_t P2P_Device_Registered(const char* uid);

/* Unregisters uid and stops accepting sessions for it; open sessions stay. */
P2P_EXPORT int32_t P2P_Device_Offline(const char* uid);

/* ---- Configuration helpers --------------------------------------------- */

/* Server string for device family 0 or 1: the environment variable
 * PELORIN_P2P_INIT_0 / PELORIN_P2P_INIT_1 when set, else the built-in string
 * (a server on 127.0.0.1:P2P_DEFAULT_SERVER_PORT). NULL for another family.
 * The pointer stays valid for the life of the process. */
#define P2P_DEFAULT_SERVER_PORT 47100
P2P_EXPORT const char* P2P_DefaultServerString(int family);

/* Writes the server string of family 0 or 1 naming the server at ipv4:port
 * ("127.0.0.1", 47100) into out (room for 129 bytes). Returns its length or a
 * negative code. */
P2P_EXPORT int32_t P2P_MakeServerString(int family, const char* ipv4, uint16_t port, char* out);

/* Text of a result code, e.g. "device offline". Never NULL. */
P2P_EXPORT const char* P2P_ErrorText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* P2P_API_H */
