/*
 * Checks the bytes the message builders produce against layouts written out by hand. It covers
 * command headers for an empty, a short and the largest payload, the refusal of a payload one byte
 * too long, the 96-byte login message, and the talk header's little-endian fields.
 */
#include "device/command_codes.h"
#include "device/command_message.h"
#include "device/command_sender.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pelorin;

namespace {
std::vector<uint8_t> bytes(const uint8_t* data, std::size_t n) { return {data, data + n}; }
} // namespace

TEST(CommandMessage, HeaderAndPayloadLayout) {
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"empty payload", IOTYPE_USER_IPCAM_GETSTORAGE_REQ, {}},
        {"ptz", IOTYPE_USER_IPCAM_PTZ_COMMAND, {6, 5, 0, 0, 0, 0, 0, 0}},
        {"largest", 0x12345678, std::vector<uint8_t>(kMaxCmdPayload, 0xAB)},
    };
    for (const Case& c : cases) {
        uint8_t PacketBuf[kPacketBufSize];
        const std::size_t n = BuildCommand(PacketBuf, c.code, c.payload.data(), c.payload.size());
        ASSERT_EQ(n, kCmdHeadSize + c.payload.size()) << c.what;
        const std::vector<uint8_t> head = bytes(PacketBuf, kCmdHeadSize);
        // The magic is expected low byte first. Length and code follow as four low-first bytes
        // each, and every byte from offset 12 to 23 must be zero.
        std::vector<uint8_t> expected = {0x88, 0x88, 0x76, 0x76};
        for (uint32_t v : {uint32_t(c.payload.size()), c.code})
            for (int i = 0; i < 4; ++i) expected.push_back(uint8_t(v >> (8 * i)));
        expected.resize(kCmdHeadSize, 0);
        EXPECT_EQ(head, expected) << c.what;
        EXPECT_EQ(bytes(PacketBuf + kCmdHeadSize, c.payload.size()), c.payload) << c.what;
        const stIO_CmdHead decoded = DecodeCmdHead(PacketBuf);
        EXPECT_EQ(decoded.length, c.payload.size());
        EXPECT_EQ(decoded.code, c.code);
    }
}

TEST(CommandMessage, PayloadBeyondBufferIsRefused) {
    uint8_t PacketBuf[kPacketBufSize];
    std::vector<uint8_t> payload(kMaxCmdPayload + 1);
    // 1001 bytes exceeds kMaxCmdPayload by one, so BuildCommand returns 0.
    EXPECT_EQ(BuildCommand(PacketBuf, 1, payload.data(), payload.size()), 0u);
}

TEST(CommandMessage, LoginRequestForThreeCharacterPassword) {
    const stLoginReq request = MakeLoginReq("abc");
    uint8_t PacketBuf[kPacketBufSize];
    // 24 header bytes plus the 72-byte request make 96, whatever the password's length.
    ASSERT_EQ(BuildCommand(PacketBuf, IOCTRL_TYPE_LOGIN_REQ, &request, sizeof request), 96u);
    EXPECT_EQ(DecodeCmdHead(PacketBuf).length, 72u);
    EXPECT_EQ(DecodeCmdHead(PacketBuf).code, 0x10u);
    std::vector<uint8_t> payload(72, 0);
    // Only the three characters are set, and the other 69 bytes must stay zero as padding.
    payload[0] = 'a', payload[1] = 'b', payload[2] = 'c';
    EXPECT_EQ(bytes(PacketBuf + kCmdHeadSize, 72), payload);
}

TEST(CommandMessage, TalkHeaderLayout) {
    stAV_CmdHead head;
    head.length = 640;
    head.time = 0x01020304;
    uint8_t out[kAvHeadSize];
    EncodeAvHead(head, out);
    // 640 is 0x280, so the length bytes read 80 02 00 00. The time 0x01020304 appears reversed as
    // 04 03 02 01.
    const std::vector<uint8_t> expected = {0xF2, 0x0F, 0x86, 0x19, 0x80, 0x02, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(bytes(out, kAvHeadSize), expected);
    EXPECT_EQ(DecodeAvHead(out).time, 0x01020304u);
}
