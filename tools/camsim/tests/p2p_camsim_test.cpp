// camsim as a viewer meets it: a real p2pserver and a camsim process on
// loopback, driven through libp2papi.so from this test.
#include "audio_tone.h"
#include "child_process.h"
#include "command_cases.h"
#include "h264_decoder.h"
#include "picture.h"
#include "wire.h"

#include "P2P_API.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace camsim::test {
namespace {

using namespace std::chrono_literals;

// The camera used by the streaming, talk-back and playback tests. Its tone 700 is matched by
// AudioTone(700) below, and its 09:00 recording is where playback starts.
const char* kStreamCamera = "uid=STREAM-1,password=pw,name=Stream,tone=700,"
                            "recordings=20261212-090000-600-plan";

// Command case i gets its own camera, CASE-i.
std::string caseUid(size_t i) {
    return "CASE-" + std::to_string(i);
}

class CamsimEnvironment {
  public:
    // Starts p2pserver on a port the OS picks and reads the port back from its output. It then
    // builds the server string and initialises the client library with it. Finally it starts one
    // camsim holding every command-case camera, the stream camera and FAULTY-1. If the server
    // never prints its port, the constructor returns early, ready stays false, and SetUp reports
    // it.
    CamsimEnvironment() {
        dir = makeTempDir();
        server = std::make_unique<ChildProcess>(
            binPath("p2pserver"), std::vector<std::string>{"--listen", "127.0.0.1:0"}, dir + "/server.out");
        auto line = server->waitForLine("listening on ", 5s);
        if (!line) return;
        int port = std::stoi(line->substr(line->rfind(':') + 1));
        char text[160] = {};
        P2P_MakeServerString(0, "127.0.0.1", uint16_t(port), text);
        serverString = text;
        P2P_Initialize(serverString.c_str());
        events = dir + "/events.jsonl";
        control = dir + "/control";
        std::vector<std::string> args{"--server", serverString, "--events",  events,
                                      "--lan",    "off",        "--control", control};
        auto cases = commandCases();
        for (size_t i = 0; i < cases.size(); ++i)
            args.insert(args.end(), {"--camera", "uid=" + caseUid(i) + "," + cases[i].camera});
        args.insert(args.end(), {"--camera", kStreamCamera, "--camera", "uid=FAULTY-1,password=pw"});
        camsim = std::make_unique<ChildProcess>(binPath("camsim"), args, dir + "/camsim.out");
        // ready becomes true only if camsim prints its ready line within 10 seconds.
        ready = camsim->waitForLine("ready", 10s).has_value();
    }
    ~CamsimEnvironment() {
        // camsim's process object is released before the server's, and the library is shut down
        // after both.
        camsim.reset();
        server.reset();
        P2P_DeInitialize();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string control_(const std::string& line) {
        // Sends one line over the Unix control socket and returns the first read of the answer, at
        // most 256 bytes. An empty string means connect, write or read failed.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", control.c_str());
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::string l = line + "\n";
            if (write(fd, l.data(), l.size()) == ssize_t(l.size())) {
                char buf[256];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) answer.assign(buf, size_t(n));
            }
        }
        close(fd);
        return answer;
    }

    std::string dir, serverString, events, control;
    std::unique_ptr<ChildProcess> server, camsim;
    bool ready = false;
};

CamsimEnvironment* env = nullptr;

class Viewer {
  public:
    explicit Viewer(const std::string& uid) {
        // The camera registers with the server shortly after camsim starts.
        for (int i = 0; i < 50 && m_session < 0; ++i) {
            m_session = P2P_ConnectByServer(uid.c_str(), 1, 0, env->serverString.c_str());
            if (m_session < 0) std::this_thread::sleep_for(100ms);
        }
    }
    ~Viewer() {
        if (m_session >= 0) P2P_Close(m_session);
    }
    bool connected() const { return m_session >= 0; }
    void send(uint32_t code, const Bytes& payload, int channel = 0) {
        // Channel 0 carries framed commands, so the payload gets a command header. Other channels
        // send the bytes as given.
        Bytes m = channel == 0 ? encodeCommand(code, payload) : payload;
        P2P_Write(m_session, uint8_t(channel), reinterpret_cast<const char*>(m.data()), int32_t(m.size()));
    }
    bool readExact(int channel, uint8_t* buf, uint32_t size, uint32_t waitMs = 3000) {
        int32_t n = int32_t(size);
        return P2P_Read(m_session, uint8_t(channel), reinterpret_cast<char*>(buf), &n, waitMs) == 0;
    }
    // A whole message: header and payload.
    std::optional<Bytes> message(int channel, size_t headSize, uint32_t waitMs = 3000) {
        uint8_t head[32];
        // The payload length comes from header bytes 4 to 7. A header larger than 32 bytes, or a
        // length above one million, counts as failure instead of being allocated.
        if (headSize > sizeof head || !readExact(channel, head, uint32_t(headSize), waitMs))
            return std::nullopt;
        const uint32_t length = getU32(&head[4]);
        if (length > 1000000) return std::nullopt;
        Bytes m(head, head + headSize);
        Bytes payload(length);
        // The payload read uses the default 3-second wait, not waitMs.
        if (length && !readExact(channel, payload.data(), length)) return std::nullopt;
        m.insert(m.end(), payload.begin(), payload.end());
        return m;
    }
    uint32_t waiting(int channel) {
        uint32_t n = 0;
        P2P_Check_Buffer(m_session, uint8_t(channel), nullptr, &n);
        return n;
    }
    // Reads and drops whatever arrives until the channel is quiet for `quiet`.
    void drain(int channel, std::chrono::milliseconds quiet) {
        // Each round sleeps, then reads everything pending in chunks of up to 64 KiB. It repeats
        // until a sleep passes with nothing pending. A read that fails with nothing read ends the
        // drain early.
        std::vector<uint8_t> junk(65536);
        for (;;) {
            std::this_thread::sleep_for(quiet);
            uint32_t n = waiting(channel);
            if (n == 0) return;
            while (n > 0) {
                int32_t want = int32_t(std::min<uint32_t>(n, uint32_t(junk.size())));
                if (P2P_Read(m_session, uint8_t(channel), reinterpret_cast<char*>(junk.data()), &want, 100) !=
                        0 &&
                    want == 0)
                    return;
                n -= uint32_t(want);
            }
        }
    }
    int session() const { return m_session; }

  private:
    int m_session = -1;
};

std::vector<std::string> eventLines(const std::string& match) {
    // Rereads the whole events file on every call and keeps lines that contain match as plain
    // text. Callers poll it until camsim has written what they expect.
    std::ifstream in(env->events);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.find(match) != std::string::npos) lines.push_back(line);
    return lines;
}

class CamsimOverP2P : public testing::Test {
  protected:
    // One environment is shared by every test in the suite. SetUp fails each test if camsim never
    // became ready.
    static void SetUpTestSuite() { env = new CamsimEnvironment(); }
    static void TearDownTestSuite() {
        delete env;
        env = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(env->ready) << "camsim did not start; see " << env->dir; }
};

TEST_F(CamsimOverP2P, EveryCommandCaseAnswersByteForByteAndIsLogged) {
    auto cases = commandCases();
    // Viewers are created on first use for each session index, so a case's session 1 connects only
    // at its first step. A step with replies reads exactly that many messages. A step without
    // replies waits 100 ms and requires channel 0 to be empty.
    for (size_t i = 0; i < cases.size(); ++i) {
        const CommandCase& c = cases[i];
        SCOPED_TRACE(c.name);
        std::unique_ptr<Viewer> viewers[2];
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            auto& v = viewers[step.session];
            if (!v) v = std::make_unique<Viewer>(caseUid(i));
            ASSERT_TRUE(v->connected());
            v->send(step.code, step.payload);
            for (const Reply& r : step.replies) {
                auto got = v->message(0, sizeof(CmdHead));
                ASSERT_TRUE(got);
                EXPECT_EQ(*got, encodeCommand(r.code, r.payload));
            }
            if (step.replies.empty()) {
                std::this_thread::sleep_for(100ms);
                EXPECT_EQ(v->waiting(0), 0u) << "an answer to a request that gets none";
            }
        }
        // The log holds the exact bytes of every request, in order.
        auto lines = eventLines("\"camera\":\"" + caseUid(i) + "\"");
        // Only this camera's command events count. Their number must equal the step count, refused
        // and unanswered steps included. The code is matched as a decimal followed by a comma, so
        // 16 cannot match 160.
        std::vector<std::string> commands;
        for (const std::string& l : lines)
            if (l.find("\"event\":\"command\"") != std::string::npos) commands.push_back(l);
        ASSERT_EQ(commands.size(), c.steps.size());
        for (size_t s = 0; s < c.steps.size(); ++s) {
            EXPECT_NE(commands[s].find("\"code\":" + std::to_string(c.steps[s].code) + ","),
                      std::string::npos);
            EXPECT_NE(commands[s].find("\"payload\":\"" + toHex(c.steps[s].payload) + "\""),
                      std::string::npos);
        }
    }
}

TEST_F(CamsimOverP2P, LiveStreamCarriesNumberedVideoAndTheCameraTone) {
    // Logs in and starts live with first parameter 2, which the command cases answer with 640x360.
    // It then reads channel 2 until 60 video frames have arrived. Each audio frame is checked
    // against the tone in order, and each video frame for its count, key type, and the number
    // decoded from its pixels.
    Viewer v("STREAM-1");
    ASSERT_TRUE(v.connected());
    v.send(0x10, loginPayload("pw"));
    ASSERT_TRUE(v.message(0, sizeof(CmdHead)));
    v.send(0x0001, ints({2, 2, 0, 1, 0}));
    auto reply = v.message(0, sizeof(CmdHead));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, encodeCommand(0x0002, ints({0, 640, 360})));

    AudioTone tone(700);
    H264Decoder decoder;
    std::string dump = env->dir + "/live.h264";
    std::ofstream out(dump, std::ios::binary);
    uint32_t videos = 0, audios = 0;
    auto started = std::chrono::steady_clock::now();
    while (videos < 60) {
        auto frame = v.message(2, sizeof(FrameHead));
        ASSERT_TRUE(frame);
        FrameHead h = *decodeFrameHead(*frame);
        Bytes payload(frame->begin() + sizeof(FrameHead), frame->end());
        if (h.avtype == kAvAudio) {
            auto expected = tone.frame(audios++);
            EXPECT_EQ(payload, Bytes(expected.begin(), expected.end()));
            continue;
        }
        ++videos;
        EXPECT_EQ(h.VideoFrameCount, videos);
        // Of the 60 frames, only frames 1 and 51 are key frames.
        EXPECT_EQ(h.avtype, videos == 1 || videos == 51 ? uint32_t(kAvKeyFrame) : uint32_t(kAvFrame))
            << videos;
        EXPECT_EQ(decoder.frameNumber(payload), videos);
        out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    }
    out.close();
    auto took = std::chrono::steady_clock::now() - started;
    // 60 frames at 25 a second take 2.4 s, so a run under 2 s means frames were not paced.
    EXPECT_GT(took, 2000ms); // 25 frames a second, not as fast as possible
    // About two audio frames per video frame, with a slack of six: at least 114 for 60 videos.
    EXPECT_GE(audios, 2 * videos - 6);

    // A PTZ step moves the view: a key frame follows at once.
    v.send(0x1001, Bytes{3, 5, 0, 0, 0, 0, 0, 0});
    bool keySeen = false;
    // The key frame must arrive within eight frames of the PTZ request.
    for (int i = 0; i < 8 && !keySeen; ++i) {
        auto frame = v.message(2, sizeof(FrameHead));
        ASSERT_TRUE(frame);
        keySeen = decodeFrameHead(*frame)->avtype == kAvKeyFrame;
    }
    EXPECT_TRUE(keySeen);

    // After stop, the drain ends once 300 ms pass quietly, and a further 200 ms must bring
    // nothing.
    v.send(0x0003, ints({0}));
    v.drain(2, 300ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(v.waiting(2), 0u) << "frames after the stop request";

    // The dump is checked with ffprobe only where it is installed. Its single line of codec, size
    // and frame count must read h264,640,360,60.
    if (access("/usr/bin/ffprobe", X_OK) == 0) {
        std::string cmd =
            "/usr/bin/ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
            "nb_read_frames -of csv=p=0 " +
            dump + " > " + dump + ".txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream probe(dump + ".txt");
        std::string said;
        std::getline(probe, said);
        EXPECT_EQ(said, "h264,640,360,60");
    }
}

TEST_F(CamsimOverP2P, TalkBackBytesAreKeptAndLogged) {
    Viewer v("STREAM-1");
    ASSERT_TRUE(v.connected());
    v.send(0x10, loginPayload("pw"));
    ASSERT_TRUE(v.message(0, sizeof(CmdHead)));
    v.send(0x0006, ints({0, 82, 640, 0}));
    auto reply = v.message(0, sizeof(CmdHead));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, encodeCommand(0x0006, ints({0})));
    // A 16-byte head of four ints and 320 payload bytes. Sent three times raw on channel 1, it
    // must log three talk events. The third reports 960 bytes (3 * 320), and the first holds the
    // 320 bytes after the head.
    Bytes block = ints({int32_t(0x19860FF2), 320, 1234, 0});
    for (int i = 0; i < 320; ++i)
        block.push_back(uint8_t(i * 7));
    for (int i = 0; i < 3; ++i)
        v.send(0, block, 1);
    std::vector<std::string> talk;
    // Polls the log every 50 ms for up to 2.5 seconds.
    for (int i = 0; i < 50 && talk.size() < 3; ++i) {
        std::this_thread::sleep_for(50ms);
        talk = eventLines("\"event\":\"talk\"");
    }
    ASSERT_EQ(talk.size(), 3u);
    EXPECT_NE(talk[2].find("\"talk_bytes\":960"), std::string::npos) << talk[2];
    EXPECT_NE(talk[0].find("\"payload\":\"" + toHex(ByteView(block).subspan(16)) + "\""), std::string::npos);
    v.send(0x0007, ints({0}));
}

TEST_F(CamsimOverP2P, PlaybackFollowsStartPauseAndSeek) {
    Viewer v("STREAM-1");
    ASSERT_TRUE(v.connected());
    v.send(0x10, loginPayload("pw"));
    ASSERT_TRUE(v.message(0, sizeof(CmdHead)));
    // The same bytes recordTime(2026, 12, 12, 9, 0, 0) builds: year 2026 as EA 07, then month,
    // day, a zero weekday and the hour.
    Bytes time{0xEA, 0x07, 12, 12, 0, 9, 0, 0};
    auto control = [&](uint32_t command, uint32_t param) {
        Bytes p = ints({0, int32_t(command), int32_t(param)});
        p.insert(p.end(), time.begin(), time.end());
        p.insert(p.end(), {0, 0, 0, 0});
        v.send(0x031A, p);
        return v.message(0, sizeof(CmdHead));
    };
    auto started = control(16, 0);
    ASSERT_TRUE(started);
    // From byte 24 on, past the command header, the reply holds command 16, result 0 and duration
    // 600 as 58 02.
    EXPECT_EQ(Bytes(started->begin() + 24, started->end()),
              (Bytes{16, 0, 0, 0, 0, 0, 0, 0, 0x58, 0x02, 0, 0}));

    H264Decoder decoder;
    // Skips up to ten frames on channel 3, checking that audio ones are 160 bytes long. Each video
    // frame's decoded number must equal its tts divided by 40, so tts 120000 is frame 3000.
    auto nextVideo = [&]() -> std::optional<ReplayFrameHead> {
        for (int i = 0; i < 10; ++i) {
            auto frame = v.message(3, sizeof(ReplayFrameHead));
            if (!frame) return std::nullopt;
            ReplayFrameHead h = *decodeReplayFrameHead(*frame);
            if (h.avtype == kAvAudio) {
                EXPECT_EQ(h.avlen, 160u);
                continue;
            }
            EXPECT_EQ(decoder.frameNumber(Bytes(frame->begin() + 16, frame->end())), h.tts / 40);
            return h;
        }
        return std::nullopt;
    };
    // The first ten video frames have tts 0, 40, …, 360, with type 1 first and type 2 after.
    for (uint32_t n = 0; n < 10; ++n) {
        auto h = nextVideo();
        ASSERT_TRUE(h);
        EXPECT_EQ(h->tts, n * 40);
        EXPECT_EQ(h->avtype, n == 0 ? 1u : 2u);
    }
    ASSERT_TRUE(control(0, 0)); // pause
    v.drain(3, 200ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(v.waiting(3), 0u) << "frames while paused";
    // After a seek to 120 while paused and a resume, the first video frame must be at tts 120000
    // (120 * 1000) and of type 1.
    ASSERT_TRUE(control(6, 120)); // seek while paused, then resume
    ASSERT_TRUE(control(0, 0));
    auto h = nextVideo();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tts, 120000u);
    EXPECT_EQ(h->avtype, 1u);
    ASSERT_TRUE(control(1, 0));
}

TEST_F(CamsimOverP2P, FaultsSwitchedAtRunTime) {
    // Dropped sessions: the viewer sees its session end.
    EXPECT_EQ(env->control_("FAULTY-1 drop_after 1"), "ok\n");
    {
        Viewer v("FAULTY-1");
        ASSERT_TRUE(v.connected());
        std::this_thread::sleep_for(1600ms);
        // With drop_after 1, the session is checked after 1.6 s; a negative result means it has
        // ended.
        EXPECT_LT(P2P_Check_Buffer(v.session(), 0, nullptr, nullptr), 0);
    }
    EXPECT_EQ(env->control_("FAULTY-1 drop_after 0"), "ok\n");

    // Garbage: a command header announcing an impossible length arrives.
    EXPECT_EQ(env->control_("FAULTY-1 garbage 1"), "ok\n");
    {
        Viewer v("FAULTY-1");
        ASSERT_TRUE(v.connected());
        uint8_t head[24];
        // With garbage on, 24 bytes arrive on channel 0 unasked, with 0xFFFFFF00 as the length
        // field at offset 4.
        ASSERT_TRUE(v.readExact(0, head, sizeof head, 3000));
        EXPECT_EQ(getU32(&head[4]), 0xFFFFFF00u);
    }
    EXPECT_EQ(env->control_("FAULTY-1 garbage 0"), "ok\n");

    // Offline: no session can be made until it is back.
    EXPECT_EQ(env->control_("FAULTY-1 offline 1"), "ok\n");
    // Gives the camera time to go offline before the connect attempt.
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(P2P_ConnectByServer("FAULTY-1", 1, 0, env->serverString.c_str()), 0);
    EXPECT_EQ(env->control_("FAULTY-1 offline 0"), "ok\n");
    Viewer back("FAULTY-1");
    EXPECT_TRUE(back.connected());

    // An unknown camera name gets this exact error line. Even with * as the camera field, an
    // unknown fault name is reported.
    EXPECT_EQ(env->control_("NOBODY offline 1"), "error: no camera NOBODY\n");
    EXPECT_EQ(env->control_("* nonsense 1"), "error: unknown fault 'nonsense'\n");
}

// "ready" promises that a viewer can connect: every camera answers the very
// first connect made right after it, none is "device offline".
TEST_F(CamsimOverP2P, EveryCameraIsReachableRightAfterReady) {
    // Starts a separate camsim with 64 cameras. As soon as its ready line appears, it connects to
    // all of them at once from 64 threads. Each connect must succeed on its first attempt, with
    // none of the retries Viewer makes.
    constexpr int kCameras = 64;
    std::vector<std::string> args{"--server", env->serverString, "--lan", "off"};
    for (int i = 0; i < kCameras; ++i)
        args.insert(args.end(), {"--camera", "uid=READY-" + std::to_string(i) + ",password=pw"});
    const std::string out = env->dir + "/ready.out";
    ChildProcess cameras(binPath("camsim"), args, out);
    // Watched closely: the connects follow the line at once.
    const auto said = [&out] {
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line == "ready") return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The output file is polled every 200 µs, so the connects start close behind the line.
    while (!said() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200us);
    ASSERT_TRUE(said());
    std::vector<int32_t> sessions(kCameras, -1);
    std::vector<std::thread> viewers;
    for (int i = 0; i < kCameras; ++i)
        viewers.emplace_back([&sessions, i] {
            const std::string uid = "READY-" + std::to_string(i);
            sessions[size_t(i)] = P2P_ConnectByServer(uid.c_str(), 1, 0, env->serverString.c_str());
        });
    for (std::thread& t : viewers)
        t.join();
    for (int i = 0; i < kCameras; ++i) {
        // A failed connect's code is shown through P2P_ErrorText.
        EXPECT_GE(sessions[size_t(i)], 0) << "READY-" << i << ": " << P2P_ErrorText(sessions[size_t(i)]);
        if (sessions[size_t(i)] >= 0) P2P_Close(sessions[size_t(i)]);
    }
}

} // namespace
} // namespace camsim::test
