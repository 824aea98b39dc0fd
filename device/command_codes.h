// Command codes carried in the header of every command message.
// Replies carry the request code plus one unless noted.
#pragma once

#include <cstdint>

namespace pelorin {

// Replies carry the request code plus one, so live start is answered on 0x0002. A code that
// DoCmdData does not list is ignored there.
constexpr uint32_t IOCTRL_TYPE_LIVE_START_REQ = 0x0001;
constexpr uint32_t IOCTRL_TYPE_LIVE_START_RESP = 0x0002;
constexpr uint32_t IOCTRL_TYPE_LIVE_STOP_REQ = 0x0003;
// Neither live-stop request is answered by request plus one. 0x0003 + 1 is 0x0004 and 0x0005 + 1
// is 0x0006, while DoCmdData matches only 0x0013 as the stop reply.
constexpr uint32_t IOCTRL_TYPE_LIVE_STOP2_REQ = 0x0005;
constexpr uint32_t IOCTRL_TYPE_TALK_START_REQ = 0x0006;
// 0x0006 is also LIVE_STOP2 plus one, and DoCmdData reads any reply with this code as a talk-start
// reply.
constexpr uint32_t IOCTRL_TYPE_TALK_START_RESP = 0x0006; // same code as the request
constexpr uint32_t IOCTRL_TYPE_TALK_STOP_REQ = 0x0007;
constexpr uint32_t IOCTRL_TYPE_LOGIN_REQ = 0x0010;
// DoCmdData takes the first payload byte of this reply as the login result.
constexpr uint32_t IOCTRL_TYPE_LOGIN_RESP = 0x0010; // same code as the request
constexpr uint32_t IOCTRL_TYPE_LIVE_STOP_RESP = 0x0013;
constexpr uint32_t IOTYPE_USER_IPCAM_SETRECORD_REQ = 0x0310;
constexpr uint32_t IOTYPE_USER_IPCAM_GETRECORD_REQ = 0x0312;
constexpr uint32_t IOTYPE_USER_IPCAM_GETRECORD_RESP = 0x0313;
constexpr uint32_t IOCTRL_TYPE_RECORD_SEARCH_REQ = 0x0318;
constexpr uint32_t IOCTRL_TYPE_RECORD_SEARCH_RESP = 0x0319;
constexpr uint32_t IOCTRL_TYPE_RECORD_PLAY_REQ = 0x031A;
constexpr uint32_t IOCTRL_TYPE_RECORD_PLAY_RESP = 0x031B;
constexpr uint32_t IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ = 0x0324;
constexpr uint32_t IOTYPE_USER_IPCAM_SETMOTIONDETECT_RESP = 0x0325;
constexpr uint32_t IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ = 0x0326;
constexpr uint32_t IOTYPE_USER_IPCAM_GETMOTIONDETECT_RESP = 0x0327;
constexpr uint32_t IOTYPE_USER_IPCAM_GETSTORAGE_REQ = 0x0330;
constexpr uint32_t IOTYPE_USER_IPCAM_GETSTORAGE_RESP = 0x0331;
constexpr uint32_t IOTYPE_USER_IPCAM_SETPASSWORD_REQ = 0x0332;
constexpr uint32_t IOTYPE_USER_IPCAM_SETPASSWORD_RESP = 0x0333;
constexpr uint32_t IOTYPE_USER_IPCAM_FORMATSTORAGE_REQ = 0x0380;
// No reply code is defined for this command.
constexpr uint32_t IOTYPE_USER_IPCAM_PTZ_COMMAND = 0x1001;

} // namespace pelorin
