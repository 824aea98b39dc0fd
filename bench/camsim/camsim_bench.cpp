// camsim_bench [--cameras N] [--seconds S] [--quality 1|2|3]
// Runs p2pserver and camsim with N cameras, connects N viewers on loopback
// and measures camsim's CPU time: first with every viewer logged in but
// idle, then with every camera streaming live (SD unless --quality). The reference in the same
// run is what encoding that many SD streams live with x264 (ultrafast) would
// cost.
#include "child_process.h"
#include "wire.h"

#include "P2P_API.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace camsim;
using namespace camsim::test;
using namespace std::chrono_literals;

namespace {

// Reads the process's utime and stime from /proc/<pid>/stat, in clock ticks, and converts them to
// seconds. Parsing starts after the last ')' because the command name may hold spaces or brackets;
// an unreadable file gives 0.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Skips the 11 fields from state to cmajflt, which leaves utime and stime next.
    for (int i = 0; i < 11; ++i)
        fields >> skip; // state .. cmajflt
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Measures CPU time of the calling thread only, so the encode reference leaves out the viewer
// threads.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds that x264 (ultrafast, one thread) takes for `frames` SD frames
// of a moving picture: what live encoding would cost per camera.
double liveEncodeSeconds(int frames) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Without libx264 the reference stays 0 and the ratio line is left out.
    if (!codec) return 0;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Encodes 640x360 SD at 25 frames per second, with one key frame every 50 frames.
    c->width = 640;
    c->height = 360;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = 50;
    c->max_b_frames = 0;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    avcodec_open2(c, codec, nullptr);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 640;
    f->height = 360;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    double start = threadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the frame's buffers, so they are made writable
        // before each fill.
        av_frame_make_writable(f);
        // The luma gradient shifts by 3 per frame so that each frame differs; the chroma planes
        // are 180 rows (half of 360) of neutral 128.
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(x + y + 3 * i);
        std::memset(f->data[1], 128, size_t(f->linesize[1]) * 180);
        std::memset(f->data[2], 128, size_t(f->linesize[2]) * 180);
        f->pts = i;
        avcodec_send_frame(c, f);
        // Packets are discarded; only the CPU spent producing them counts.
        while (avcodec_receive_packet(c, p) == 0)
            av_packet_unref(p);
    }
    double spent = threadCpuSeconds() - start;
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return spent;
}

// The counters are atomic because the reader thread adds to them while measure sums them on the
// main thread.
struct Viewer {
    int session = -1;
    std::atomic<uint64_t> frames{0}, bytes{0};
    std::thread reader;
};

void sendCommand(int session, uint32_t code, const Bytes& payload) {
    Bytes m = encodeCommand(code, payload);
    P2P_Write(session, 0, reinterpret_cast<const char*>(m.data()), int32_t(m.size()));
}

// Packs each value as 4 bytes with putU32, so ints({0}) is 4 bytes long.
Bytes ints(std::initializer_list<int32_t> v) {
    Bytes b(v.size() * 4);
    size_t i = 0;
    for (int32_t x : v)
        putU32(&b[4 * i++], uint32_t(x));
    return b;
}

} // namespace

int main(int argc, char** argv) {
    int cameras = 16, seconds = 10, quality = 2;
    // Flags come in pairs; a trailing flag without a value is ignored, unknown flags are ignored,
    // and atoi turns a non-number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--cameras")
            cameras = std::atoi(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (a == "--quality")
            quality = std::atoi(argv[i + 1]);
    }
    std::string dir = makeTempDir();
    // Port 0 lets the server pick a port, which is read back from its "listening on" line as the
    // digits after the last ':'.
    ChildProcess server(binPath("p2pserver"), {"--listen", "127.0.0.1:0"}, dir + "/server.out");
    auto line = server.waitForLine("listening on ", 5s);
    // The comma operator prints the message, then returns 1.
    if (!line) return std::fprintf(stderr, "p2pserver did not start\n"), 1;
    char init[160] = {};
    P2P_MakeServerString(0, "127.0.0.1", uint16_t(std::stoi(line->substr(line->rfind(':') + 1))), init);
    P2P_Initialize(init);
    ChildProcess camsim(
        binPath("camsim"),
        {"--server", init, "--lan", "off", "--count", std::to_string(cameras), "--password", "pw"},
        dir + "/camsim.out");
    if (!camsim.waitForLine("ready", 10s)) return std::fprintf(stderr, "camsim did not start\n"), 1;

    std::vector<std::unique_ptr<Viewer>> viewers;
    std::atomic<bool> stop{false};
    for (int i = 1; i <= cameras; ++i) {
        char uid[32];
        std::snprintf(uid, sizeof uid, "PELO-%06d-SIMCM", i);
        auto v = std::make_unique<Viewer>();
        // Makes up to 50 tries 100 ms apart, about 5 s in all, for the camera to become reachable.
        for (int t = 0; t < 50 && v->session < 0; ++t) {
            v->session = P2P_ConnectByServer(uid, 1, 0, init);
            if (v->session < 0) std::this_thread::sleep_for(100ms);
        }
        if (v->session < 0) return std::fprintf(stderr, "cannot reach %s\n", uid), 1;
        // Sends a zeroed 72-byte login with the password in its first bytes.
        Bytes login(72, 0);
        std::memcpy(login.data(), "pw", 2);
        sendCommand(v->session, kLoginReq, login);
        Viewer* raw = v.get();
        // Reads frames as a viewer does: header, then payload.
        raw->reader = std::thread([raw, &stop] {
            std::vector<char> buf(1 << 20);
            while (!stop) {
                int32_t n = 32;
                int r = P2P_Read(raw->session, 2, buf.data(), &n, 200);
                // A timeout with nothing read loops back, so stop is seen within 200 ms.
                if (r == P2P_ERR_TIMEOUT && n == 0) continue;
                if (r != 0 && r != P2P_ERR_TIMEOUT) break;
                // Bytes 4..7 of the header hold the payload length; the payload is then read
                // whole, with up to 2 s for it to arrive.
                uint32_t len = getU32(reinterpret_cast<uint8_t*>(buf.data()) + 4);
                int32_t want = int32_t(len);
                // A payload larger than the 1 MiB buffer, or a failed read, ends this reader.
                if (len > buf.size() || P2P_Read(raw->session, 2, buf.data(), &want, 2000) != 0) break;
                ++raw->frames;
                raw->bytes += 32 + len;
            }
        });
        viewers.push_back(std::move(v));
    }
    // Lets the logins settle before the idle phase.
    std::this_thread::sleep_for(1s);

    // Samples camsim's CPU and the viewers' totals around a sleep. core is CPU time over wall
    // time, so 0.5 CPU seconds in 10 s gives 0.05, which is 5% of a core.
    auto measure = [&](int secs) {
        double cpu0 = processCpuSeconds(camsim.pid());
        uint64_t f0 = 0, b0 = 0;
        for (auto& v : viewers)
            f0 += v->frames, b0 += v->bytes;
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(secs));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = processCpuSeconds(camsim.pid()) - cpu0;
        uint64_t f1 = 0, b1 = 0;
        for (auto& v : viewers)
            f1 += v->frames, b1 += v->bytes;
        struct Result {
            double core, framesPerSecond, megabytesPerSecond;
        };
        return Result{cpu / wall, double(f1 - f0) / wall, double(b1 - b0) / wall / 1e6};
    };

    auto idle = measure(seconds);
    for (auto& v : viewers)
        sendCommand(v->session, kLiveStartReq, ints({quality, 2, 0, 1, 0}));
    std::this_thread::sleep_for(1s); // first key frames and the scene cache
    auto streaming = measure(seconds);
    for (auto& v : viewers)
        sendCommand(v->session, kLiveStopReq, ints({0}));

    // 250 frames at 25 per second are 10 s of video, so dividing by 10 gives CPU seconds per
    // camera second; 0.02 per camera times 16 cameras is 0.32 of a core.
    double encodePerCameraSecond = liveEncodeSeconds(250) / 10.0;
    double reference = encodePerCameraSecond * cameras;
    // Readers see stop once their current read times out; each session is then closed.
    stop = true;
    for (auto& v : viewers) {
        v->reader.join();
        P2P_Close(v->session);
    }
    P2P_DeInitialize();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    std::printf("camsim, %d cameras, %d s per phase, CPU time of the camsim process:\n", cameras, seconds);
    std::printf("  idle baseline (all viewers logged in):   %6.2f%% of one core\n", 100 * idle.core);
    // Quality 1 prints as HD, 3 as smooth, and anything else as SD.
    std::printf("  all streaming %-6s live:                %6.2f%% of one core  (%.0f frames/s, %.2f MB/s)\n",
                quality == 1   ? "HD"
                : quality == 3 ? "smooth"
                               : "SD",
                100 * streaming.core, streaming.framesPerSecond, streaming.megabytesPerSecond);
    std::printf("  streaming over idle:                      %6.2f%% of one core  (target < 10%%)\n",
                100 * (streaming.core - idle.core));
    std::printf("  reference, x264 ultrafast live encode of as many SD streams: %6.2f%% of one core\n",
                100 * reference);
    if (reference > 0)
        std::printf("  ratio streaming over idle / live encode reference: %.3f\n",
                    (streaming.core - idle.core) / reference);
    return 0;
}
