/*
 * Builds the byte payloads for the shared command cases. Small encoders lay out little-endian
 * ints, zero-padded password blocks, eight-byte record times, search windows and play requests.
 * commandCases puts them into per-camera step lists, each with the exact replies expected. Each
 * case carries its own camera description. Each step names session 0 or 1, so two viewers of one
 * camera can be interleaved. Common steps, such as a successful login, are built once and reused.
 * An empty reply list means the request must go unanswered.
 */
#include "command_cases.h"

namespace camsim::test {

// Each value is cast to uint32_t before shifting, so negative numbers come out in two's
// complement. For example, -1 becomes FF FF FF FF and 1280 becomes 00 05 00 00, lowest byte first.
Bytes ints(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

Bytes loginPayload(const std::string& password) {
    // The password is copied to the start of a zeroed 72-byte block, so a short password is
    // followed by zero bytes up to the end.
    Bytes b(72, 0);
    for (size_t i = 0; i < password.size(); ++i)
        b[i] = uint8_t(password[i]);
    return b;
}

namespace {

Bytes passwords(const std::string& oldPw, const std::string& newPw) {
    // The block holds two 32-byte fields: the old password from offset 0 and the new one from
    // offset 32, each followed by zeros.
    Bytes b(64, 0);
    for (size_t i = 0; i < oldPw.size(); ++i)
        b[i] = uint8_t(oldPw[i]);
    for (size_t i = 0; i < newPw.size(); ++i)
        b[32 + i] = uint8_t(newPw[i]);
    return b;
}

// RecordTime: year (2 bytes), month, day, weekday, hour, minute, second.
Bytes recordTime(int y, int mo, int d, int h, int mi, int s) {
    // The year is split low byte first, so 2026 (0x07EA) gives EA 07. The weekday byte is always
    // written as 0.
    return Bytes{uint8_t(y), uint8_t(y >> 8), uint8_t(mo), uint8_t(d),
                 0,          uint8_t(h),      uint8_t(mi), uint8_t(s)};
}

Bytes search(int fromHour, int toHour) {
    // The payload is a zero int, the window start at fromHour:00:00, the window end at
    // toHour:59:59 on the same day as the recordings, then four zero bytes: 24 bytes in all. For
    // example, search(8, 11) covers 08:00:00 to 11:59:59.
    Bytes b = ints({0});
    for (uint8_t x : recordTime(2026, 12, 12, fromHour, 0, 0))
        b.push_back(x);
    for (uint8_t x : recordTime(2026, 12, 12, toHour, 59, 59))
        b.push_back(x);
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

Bytes searchReply(std::initializer_list<std::pair<Bytes, uint8_t>> events) {
    // Four ints lead: 0, the event count twice, and 0. Each event then adds its 8-byte time and a
    // 4-byte slot with the type in its first byte. Two events give 16 + 2 * 12 = 40 bytes.
    Bytes b = ints({0, int32_t(events.size()), int32_t(events.size()), 0});
    for (const auto& [time, type] : events) {
        b.insert(b.end(), time.begin(), time.end());
        b.insert(b.end(), {type, 0, 0, 0});
    }
    // An empty reply is therefore 16 + 12 = 28 bytes, the same size as a one-event reply.
    if (events.size() == 0) b.resize(b.size() + 12, 0); // the zeroed slot of an empty window
    return b;
}

Bytes play(uint32_t command, uint32_t param, const Bytes& time, uint8_t eventType) {
    // The payload is three ints (0, command, param), the 8-byte time, and a 4-byte slot with the
    // event type first: 28 bytes.
    Bytes b = ints({0, int32_t(command), int32_t(param)});
    b.insert(b.end(), time.begin(), time.end());
    b.insert(b.end(), {eventType, 0, 0, 0});
    return b;
}

Bytes playReply(uint32_t command, int32_t result, uint16_t duration) {
    // The command is echoed before the result. The duration takes two little-endian bytes and then
    // two zeros, so 600 becomes 58 02 00 00.
    Bytes b = ints({int32_t(command), result});
    b.insert(b.end(), {uint8_t(duration), uint8_t(duration >> 8), 0, 0});
    return b;
}

Bytes storage(int32_t indicator) {
    // The payload is forty zero bytes, then the indicator and a zero int. The card cases pass
    // 15000 with a card and 0 with card=0.
    Bytes b(40, 0);
    Bytes tail = ints({indicator, 0});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// One zero int, shared by the two replies that end the live case.
const Bytes kOk4 = ints({0});

} // namespace

std::vector<CommandCase> commandCases() {
    // Most cases share this camera: its password and three recordings on one day. The 09:00
    // recording's third field, 600, is the duration the play case expects. In the search replies,
    // the alarm recording comes back with event type 1 and the plan recordings with 0.
    const std::string cam = "password=secret,recordings=20261212-081230-60-alarm;20261212-090000-600-plan;"
                            "20261212-131500-300-plan";
    // A successful login on session 0. login1 does the same on session 1, so a second viewer can
    // join the talk-back case.
    const Step login{0, 0x10, loginPayload("secret"), {{0x10, ints({0})}}};
    const Step login1{1, 0x10, loginPayload("secret"), {{0x10, ints({0})}}};
    // The start time of the 09:00 recording, used by the search reply and by most play steps.
    const Bytes nine = recordTime(2026, 12, 12, 9, 0, 0);
    // Each case gets a fresh camera, so state one case changes (motion value, password, formatted
    // card) is never seen by another. Order within a case matters. In talk-back, session 1 is
    // refused with 1 while session 0 holds the talk, then accepted after 0x0007. In the password
    // case, session 0 keeps working after the change, while session 1's login with the old
    // password fails. After 0x0380 the search window comes back empty. 0x0312 reads 1 before the
    // 0x0310 step and 0 after it.
    return {
        {"login refused, then nothing answered or changed",
         cam,
         {{0, 0x10, loginPayload("Secret"), {{0x10, ints({1})}}},
          {0, 0x0330, ints({0}), {}},
          {0, 0x0001, ints({2, 2, 0, 1, 0}), {}},
          {0, 0x0313, ints({0, 0}), {}},
          {0, 0x0310, ints({0, 0, 0}), {}},
          {0, 0x10, loginPayload("secret"), {{0x10, ints({0})}}},
          {0, 0x0312, ints({0, 0}), {{0x0313, ints({0, 1})}}}}},
        {"command before any login is not answered", cam, {{0, 0x0326, ints({0, 0}), {}}, login}},
        {"login with the factory password",
         "password=907",
         {{0, 0x10, loginPayload("907"), {{0x10, ints({0})}}}}},
        {"refuse-login fault",
         cam + ",refuse_login=1",
         {{0, 0x10, loginPayload("secret"), {{0x10, ints({1})}}}}},
        {"live start per quality and stop",
         cam + ",smooth=320x176",
         {login,
          {0, 0x0001, ints({1, 2, 0, 1, 0}), {{0x0002, ints({0, 1280, 720})}}},
          {0, 0x0001, ints({2, 2, 0, 1, 0}), {{0x0002, ints({0, 640, 360})}}},
          {0, 0x0001, ints({3, 2, 0, 1, 0}), {{0x0002, ints({0, 320, 176})}}},
          {0, 0x0001, ints({9, 2, 0, 1, 0}), {{0x0002, ints({0, 640, 360})}}},
          {0, 0x0003, ints({0}), {{0x0013, kOk4}}},
          {0, 0x0005, ints({0}), {{0x0013, kOk4}}}}},
        {"talk-back: one session at a time",
         cam,
         {login,
          login1,
          {0, 0x0006, ints({0, 82, 640, 0}), {{0x0006, ints({0})}}},
          {1, 0x0006, ints({0, 82, 640, 0}), {{0x0006, ints({1})}}},
          {0, 0x0006, ints({0, 82, 640, 0}), {{0x0006, ints({0})}}},
          {0, 0x0007, ints({0}), {}},
          {1, 0x0006, ints({0, 82, 640, 0}), {{0x0006, ints({0})}}}}},
        {"talk-busy fault",
         cam + ",talk_busy=1",
         {login, {0, 0x0006, ints({0, 82, 640, 0}), {{0x0006, ints({1})}}}}},
        {"PTZ directions",
         cam,
         {login,
          {0, 0x1001, Bytes{6, 5, 0, 0, 0, 0, 0, 0}, {{0x1002, ints({0})}}},
          {0, 0x1001, Bytes{2, 5, 0, 0, 0, 0, 0, 0}, {{0x1002, ints({0})}}},
          {0, 0x1001, Bytes{3, 5, 0, 0, 0, 0, 0, 0}, {{0x1002, ints({0})}}},
          {0, 0x1001, Bytes{1, 5, 0, 0, 0, 0, 0, 0}, {{0x1002, ints({0})}}},
          {0, 0x1001, Bytes{255, 5, 0, 0, 0, 0, 0, 0}, {{0x1002, ints({-1})}}}}},
        {"record mode and motion get and set",
         cam,
         {login,
          {0, 0x0312, ints({0, 0}), {{0x0313, ints({0, 1})}}},
          {0, 0x0310, ints({0, 0, 0}), {{0x0311, ints({0, 0})}}},
          {0, 0x0312, ints({0, 0}), {{0x0313, ints({0, 0})}}},
          {0, 0x0326, ints({0, 0}), {{0x0327, ints({0, 50})}}},
          {0, 0x0324, ints({0, 75}), {{0x0325, ints({0, 0})}}},
          {0, 0x0326, ints({0, 0}), {{0x0327, ints({0, 75})}}}}},
        {"storage with a card, format empties it",
         cam,
         {login,
          {0, 0x0330, ints({0}), {{0x0331, storage(15000)}}},
          {0,
           0x0318,
           search(8, 11),
           {{0x0319, searchReply({{recordTime(2026, 12, 12, 8, 12, 30), 1}, {nine, 0}})}}},
          {0, 0x0380, ints({0, 0}), {{0x0381, ints({0, 0})}}},
          {0, 0x0318, search(8, 11), {{0x0319, searchReply({})}}}}},
        {"storage without a card",
         cam + ",card=0",
         {login,
          {0, 0x0330, ints({0}), {{0x0331, storage(0)}}},
          {0, 0x0380, ints({0, 0}), {{0x0381, ints({0, -1})}}},
          {0, 0x0318, search(8, 11), {{0x0319, searchReply({})}}}}},
        {"record search by four-hour window",
         cam,
         {login,
          {0, 0x0318, search(0, 3), {{0x0319, searchReply({})}}},
          {0, 0x0318, search(12, 15), {{0x0319, searchReply({{recordTime(2026, 12, 12, 13, 15, 0), 0}})}}}}},
        {"password change takes effect at the next login",
         cam,
         {login,
          {0, 0x0332, passwords("wrong", "n3w"), {{0x0333, ints({-1})}}},
          {0, 0x0332, passwords("secret", ""), {{0x0333, ints({-1})}}},
          {0, 0x0332, passwords("secret", "n3w"), {{0x0333, ints({0})}}},
          {0, 0x0312, ints({0, 0}), {{0x0313, ints({0, 1})}}},
          {1, 0x10, loginPayload("secret"), {{0x10, ints({1})}}},
          {1, 0x10, loginPayload("n3w"), {{0x10, ints({0})}}}}},
        {"record play controls",
         cam,
         {login,
          {0, 0x031A, play(16, 0, recordTime(2026, 12, 12, 7, 0, 0), 0), {{0x031B, playReply(16, -1, 0)}}},
          {0, 0x031A, play(0, 0, nine, 0), {{0x031B, playReply(0, -1, 0)}}},
          {0, 0x031A, play(16, 0, nine, 0), {{0x031B, playReply(16, 0, 600)}}},
          {0, 0x031A, play(0, 0, nine, 0), {{0x031B, playReply(0, 0, 0)}}},
          {0, 0x031A, play(0, 0, nine, 0), {{0x031B, playReply(0, 0, 0)}}},
          {0, 0x031A, play(4, 0, Bytes(8, 0), 0), {{0x031B, playReply(4, 0, 0)}}},
          {0, 0x031A, play(5, 0, Bytes(8, 0), 0), {{0x031B, playReply(5, 0, 0)}}},
          {0, 0x031A, play(6, 120, nine, 1), {{0x031B, playReply(6, 0, 0)}}},
          {0, 0x031A, play(1, 0, nine, 0), {{0x031B, playReply(1, 0, 0)}}}}},
        {"withheld and unknown codes get no reply",
         cam + ",withhold=0x0330",
         {login,
          {0, 0x0330, ints({0}), {}},
          {0, 0x0999, ints({1, 2}), {}},
          {0, 0x0326, ints({0, 0}), {{0x0327, ints({0, 50})}}}}},
    };
}

} // namespace camsim::test
