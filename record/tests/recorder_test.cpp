// The AVI writer and the recording step with camsim's real video, read back
// with ffprobe and ffmpeg: stream figures, frame numbers (none lost across
// segments), key frames first, rotation, size changes, long audio frames,
// unusable names, closing from another thread, a process killed while
// writing, and a disk that runs full.
#include "app/diagnostics.h"
#include "avi_probe.h"
#include "camera_feed.h"
#include "device/client_info.h"
#include "device/little_endian.h"
#include "record/avi_writer.h"
#include "record/record_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-record-XXXXXX";
        m_root = mkdtemp(pattern);
        m_rec = m_root + "/rec";
        m_store.setRecordSettings(m_rec.c_str(), 2);
        m_dev.setName("door");
        m_dev.videoWidth = 640;
        m_dev.videoHeight = 360;
        m_dev.frameRate = 25;
        m_dev.liveOn = true;
        m_dev.recordOn = true;
    }
    void TearDown() override {
        DesRecord(m_dev);
        if (!getenv("KEEP")) fs::remove_all(m_root); // KEEP=1 leaves the files to look at
    }
    // The stream through the recording step as the receive thread runs it.
    CameraFeed::Sink step(RecordingStep& s) {
        return [this, &s](const stFrameHead& head, const uint8_t* payload) { s(0, m_dev, head, payload); };
    }
    std::vector<std::string> segments() { return FilesBelow(m_rec); }

    std::string m_root, m_rec;
    ClientInfo m_store;
    DeviceRecord m_dev;
};

// Every frame number of a list of files in order, checked for being whole
// pictures; the caller compares with what was sent.
std::vector<uint32_t> numbersOf(const std::vector<std::string>& files, int w = 640, int h = 360) {
    std::vector<uint32_t> all;
    for (const std::string& f : files) {
        const std::vector<uint32_t> n = DecodedFrameNumbers(f, w, h);
        all.insert(all.end(), n.begin(), n.end());
    }
    return all;
}

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> r;
    for (uint32_t n = first; n <= last; ++n)
        r.push_back(n);
    return r;
}

} // namespace

TEST_F(Recorder, WriterMakesAFileFfmpegReadsWithTheStreamsAsGiven) {
    AviWriter writer;
    ASSERT_TRUE(writer.Open((m_root + "/one").c_str()));
    EXPECT_EQ(writer.path(), m_root + "/one.avi");
    ASSERT_TRUE(writer.CreateVideoStream({FourCC("X264"), 640, 360, 24, 25}));
    ASSERT_TRUE(writer.CreateAudioStream({1, 38, 1, 8000, 16}));
    CameraFeed feed(640, 360);
    feed.send(100, [&](const stFrameHead& head, const uint8_t* payload) {
        if (head.avtype == 0) {
            std::vector<uint8_t> pcm(2 * head.avlen, 0x11);
            ASSERT_TRUE(writer.WriteAudio(pcm.data(), uint32_t(pcm.size())));
        } else {
            ASSERT_TRUE(writer.WriteVideo(payload, head.avlen, head.avtype == 1));
        }
    });
    EXPECT_EQ(writer.videoCount(), 100);
    EXPECT_EQ(writer.audioCount(), 200);
    writer.Close();

    const AviProbe p = ProbeAvi(m_root + "/one.avi");
    EXPECT_EQ(p.videoCodec, "h264") << p.text;
    EXPECT_EQ(p.videoTag, "X264");
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.videoFrames, 100);
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    EXPECT_EQ(p.sampleRate, 8000);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.audioChunks, 200);
    EXPECT_DOUBLE_EQ(p.audioSeconds, 4.0);
    EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K");
    EXPECT_EQ(numbersOf({m_root + "/one.avi"}), range(1, 100));
    const std::string probed =
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + m_root + "/one.avi'");
    EXPECT_NEAR(std::stod(probed), 4.0, 0.05);

    // The headers as the format's tables give them, and an index at the end.
    const std::string bytes = readFile(m_root + "/one.avi");
    const auto u32 = [&](std::size_t at) {
        return GetLE<uint32_t>(reinterpret_cast<const uint8_t*>(&bytes[at]));
    };
    // Stream header fields from the stream type on: handler 4, scale 20,
    // rate 24, length 32, sample size 44; the format follows.
    const std::size_t vids = bytes.find("vidsX264");
    ASSERT_NE(vids, std::string::npos);
    EXPECT_EQ(u32(vids + 20), 1u);
    EXPECT_EQ(u32(vids + 24), 25u);
    EXPECT_EQ(u32(vids + 32), 100u);
    const std::size_t strf = bytes.find("strf", vids);
    EXPECT_EQ(u32(strf + 4), 44u);
    EXPECT_EQ(bytes.substr(strf + 24, 4), "X264");
    EXPECT_EQ(u32(strf + 28), 640u * 360 * 3);
    const std::size_t auds = bytes.find("auds");
    EXPECT_EQ(u32(auds + 4), 38u);
    EXPECT_EQ(u32(auds + 20), 2u);
    EXPECT_EQ(u32(auds + 24), 16000u);
    EXPECT_EQ(u32(auds + 32), 200u * 160);
    EXPECT_EQ(u32(auds + 44), 2u);
    const std::size_t wav = bytes.find("strf", auds);
    EXPECT_EQ(u32(wav + 4), 18u);
    EXPECT_EQ(u32(wav + 12), 8000u);
    EXPECT_EQ(u32(wav + 16), 16000u);
    const std::size_t idx1 = bytes.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    EXPECT_EQ(u32(idx1 + 4), 300u * 16);
    EXPECT_EQ(u32(4) + 8, bytes.size());
}

TEST_F(Recorder, FramesBeforeTheFirstKeyFrameAreNotWrittenAndTheSizeLimitCutsAtKeyFrames) {
    AviWriter writer;
    ASSERT_TRUE(writer.Open((m_root + "/late.AVI").c_str()));
    EXPECT_EQ(writer.path(), m_root + "/late.AVI");
    writer.CreateVideoStream({FourCC("X264"), 640, 360, 24, 25});
    CameraFeed feed(640, 360);
    feed.send(70, [&](const stFrameHead& head, const uint8_t* payload) {
        if (head.avtype == 0 || head.VideoFrameCount < 10) return; // joins after the key frame
        EXPECT_TRUE(writer.WriteVideo(payload, head.avlen, head.avtype == 1));
    });
    EXPECT_EQ(writer.videoCount(), 20); // 51..70
    writer.Close();
    const AviProbe p = ProbeAvi(m_root + "/late.AVI");
    EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K") << p.text;
    EXPECT_EQ(numbersOf({m_root + "/late.AVI"}), range(51, 70));

    // A small limit stands in for the format's 1 GiB: segments are cut at
    // key frames before it, every file stays readable and no frame is lost.
    m_store.setRecordSettings(m_rec.c_str(), 3600);
    CameraFeed big(640, 360);
    RecordingStep limited(m_store, big.clock());
    limited.setSizeLimit(200000, 100000);
    big.send(250, step(limited));
    DesRecord(m_dev);
    const std::vector<std::string> files = segments();
    ASSERT_GE(files.size(), 2u);
    for (const std::string& f : files) {
        EXPECT_LT(fs::file_size(f), 200000u) << f;
        EXPECT_EQ(ProbeAvi(f).firstVideoFlags.substr(0, 1), "K") << f;
    }
    EXPECT_EQ(numbersOf(files), range(1, 250));
}

TEST_F(Recorder, SegmentsRotateAtTheFirstKeyFrameAfterTheDurationAndLoseNoFrame) {
    // Ten frames measured a little over 400 ms apart give 24; the segment's
    // own span says 25, and pictures keep pace with the sound.
    m_dev.frameRate = 24;
    CameraFeed feed(640, 360);
    RecordingStep s(m_store, feed.clock());
    feed.send(250, step(s)); // 10 s, key frames every 2 s, segments of more than 2 s
    DesRecord(m_dev);
    EXPECT_FALSE(m_dev.recorder);

    const std::vector<std::string> files = segments();
    const std::string day = m_rec + "/door/20240303/";
    ASSERT_EQ(files, (std::vector<std::string>{day + "080509.avi", day + "080513.avi", day + "080517.avi"}));
    const long expected[] = {100, 100, 50};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const AviProbe p = ProbeAvi(files[i]);
        EXPECT_EQ(p.videoFrames, expected[i]) << p.text;
        EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K");
        EXPECT_DOUBLE_EQ(p.audioSeconds, expected[i] * 0.04);
        EXPECT_NEAR(p.videoSeconds, expected[i] * 0.04, 0.001) << p.text;
    }
    EXPECT_EQ(numbersOf(files), range(1, 250));
}

TEST_F(Recorder, ASizeChangeStartsANewSegmentAndASecondInTheSameSecondKeepsTheFirst) {
    CameraFeed feed(640, 360);
    RecordingStep s(m_store, feed.clock());
    feed.send(20, step(s));
    m_dev.videoWidth = 1280;
    m_dev.videoHeight = 720;
    feed.resize(1280, 720);
    feed.send(5, step(s));
    DesRecord(m_dev);
    const std::string day = m_rec + "/door/20240303/";
    ASSERT_EQ(segments(), (std::vector<std::string>{day + "080509.avi", day + "080509_1.avi"}));
    const AviProbe sd = ProbeAvi(day + "080509.avi"), hd = ProbeAvi(day + "080509_1.avi");
    EXPECT_EQ(sd.width, 640);
    EXPECT_EQ(sd.videoFrames, 20);
    EXPECT_EQ(hd.width, 1280);
    EXPECT_EQ(hd.videoFrames, 5);
    EXPECT_EQ(numbersOf({day + "080509_1.avi"}, 1280, 720), range(21, 25));
}

TEST_F(Recorder, AudioLongerThanTheConversionBufferIsWrittenInPieces) {
    CameraFeed feed(640, 360);
    RecordingStep s(m_store, feed.clock());
    feed.send(1, step(s));
    std::vector<uint8_t> alaw(20000, 0xD5);
    stFrameHead head;
    head.avlen = uint32_t(alaw.size());
    s(0, m_dev, head, alaw.data());
    DesRecord(m_dev);
    const AviProbe p = ProbeAvi(segments().at(0));
    EXPECT_DOUBLE_EQ(p.audioSeconds, (320 + 20000) / 8000.0);
    // The index lists 160, 160, then 8192 + 8192 + 3616 samples.
    const std::string bytes = readFile(segments().at(0));
    std::vector<uint32_t> sizes;
    for (std::size_t at = bytes.find("01wb", bytes.rfind("idx1")); at != std::string::npos;
         at = bytes.find("01wb", at + 16))
        sizes.push_back(GetLE<uint32_t>(reinterpret_cast<const uint8_t*>(&bytes[at + 12])));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{320, 320, 16384, 16384, 7232}));
}

TEST_F(Recorder, NoRecordingWithoutItsConditionsOrWithANameThatCannotBeAFolder) {
    struct Case {
        const char* name;
        bool recordOn, liveOn;
        int rate;
        bool files;
    } cases[] = {
        {"door", true, true, 25, true}, {"door", false, true, 25, false}, {"door", true, false, 25, false},
        {"door", true, true, 0, false}, {"a/b", true, true, 25, false},   {"..", true, true, 25, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_rec);
        m_dev.setName(c.name);
        m_dev.recordOn = c.recordOn;
        m_dev.liveOn = c.liveOn;
        m_dev.frameRate = c.rate;
        CameraFeed feed(640, 360);
        RecordingStep s(m_store, feed.clock());
        feed.send(3, step(s));
        EXPECT_EQ(m_dev.recording.load(), c.recordOn && c.liveOn && c.rate > 0) << c.name;
        // Switching it off closes the segment.
        m_dev.recordOn = false;
        feed.send(1, step(s));
        EXPECT_FALSE(m_dev.recorder) << c.name;
        EXPECT_FALSE(m_dev.recording);
        EXPECT_EQ(!segments().empty(), c.files) << c.name;
        EXPECT_FALSE(fs::exists(m_root + "/20240303")) << c.name;
    }
}

TEST_F(Recorder, ClosingFromAnotherThreadWhileFramesAreWrittenLeavesWholeFiles) {
    m_store.setRecordSettings(m_rec.c_str(), 3600);
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            DesRecord(m_dev);
        }
    });
    CameraFeed feed(640, 360);
    RecordingStep s(m_store, feed.clock());
    feed.send(200, [&](const stFrameHead& head, const uint8_t* payload) {
        s(0, m_dev, head, payload);
        feed.advance(1000); // a new name for every segment
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    done = true;
    closer.join();
    DesRecord(m_dev);
    const std::vector<std::string> files = segments();
    ASSERT_GE(files.size(), 2u);
    for (const std::string& f : files) {
        const AviProbe p = ProbeAvi(f);
        EXPECT_GT(p.videoFrames, 0) << f << p.text;
        EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K") << f;
        const std::vector<uint32_t> n = numbersOf({f});
        for (std::size_t i = 1; i < n.size(); ++i)
            EXPECT_EQ(n[i], n[i - 1] + 1) << f;
    }
}

// The recording process dies by SIGKILL in the middle of its third segment.
TEST_F(Recorder, AProcessKilledWhileRecordingLeavesPlayableSegmentsAndAReadableOpenOne) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CameraFeed feed(640, 360);
        RecordingStep s(m_store, feed.clock());
        feed.send(235, step(s)); // segments 1..100, 101..200, then 201..235 open
        kill(getpid(), SIGKILL);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> files = segments();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(ProbeAvi(files[0]).videoFrames, 100);
    EXPECT_EQ(ProbeAvi(files[1]).videoFrames, 100);
    const AviProbe open = ProbeAvi(files[2]);
    EXPECT_EQ(open.videoCodec, "h264") << open.text;
    // Everything that reached the file is read back, up to the last frame.
    EXPECT_EQ(numbersOf({files[2]}), range(201, 235));
    EXPECT_DOUBLE_EQ(open.audioSeconds, 35 * 0.04);
    std::printf("open segment after SIGKILL: %ld of 35 video frames, %.2f of 1.40 s of audio\n",
                open.videoFrames, open.audioSeconds);
}

// A file system of its own (tmpfs, in this program's private mount
// namespace) that runs full while recording.
TEST_F(Recorder, ADiskThatRunsFullIsLoggedOnceAndRecordingResumesWhenSpaceReturns) {
    const std::string small = m_root + "/small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    setenv("XDG_STATE_HOME", (m_root + "/state").c_str(), 1);
    CloseLog();
    ASSERT_TRUE(OpenLog());
    m_rec = small + "/rec";
    m_store.setRecordSettings(m_rec.c_str(), 3600);
    // Ballast leaves room for a few seconds of video.
    std::ofstream(small + "/ballast") << std::string(700 * 1024, 'x');

    CameraFeed feed(640, 360);
    RecordingStep s(m_store, feed.clock());
    feed.send(400, step(s)); // far more than the room left
    const std::vector<std::string> full = segments();
    ASSERT_FALSE(full.empty());
    for (const std::string& f : full) {
        const AviProbe p = ProbeAvi(f);
        EXPECT_GT(p.videoFrames, 0) << p.text;
        EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K") << f;
    }
    // Space returns: the next key frame starts a new segment.
    fs::remove(small + "/ballast");
    feed.send(100, step(s));
    DesRecord(m_dev);
    const std::vector<std::string> after = segments();
    ASSERT_EQ(after.size(), full.size() + 1);
    const AviProbe p = ProbeAvi(after.back());
    EXPECT_GE(p.videoFrames, 50) << p.text;
    EXPECT_EQ(p.firstVideoFlags.substr(0, 1), "K");

    CloseLog();
    const std::string log = readFile(m_root + "/state/Pelorin/pelvolog.txt");
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("record: cannot"), 1u) << log;
    EXPECT_EQ(count("record: writing again"), 1u) << log;
}

int main(int argc, char** argv) {
    // Mounts made by the tests stay inside this process.
    if (unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
