// A recorded segment played by VLC (libvlc, no window, no sound device):
// it parses with the right length and tracks and plays to its end.
#include "camera_feed.h"
#include "record/avi_writer.h"

#include <vlc/vlc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace pelorin;

TEST(VlcPlaysARecording, ParsesAndPlaysToTheEnd) {
    char pattern[] = "/tmp/pelorin-record-vlc-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string file = root + "/080509.avi";
    {
        AviWriter writer;
        ASSERT_TRUE(writer.Open(file.c_str()));
        writer.CreateVideoStream({FourCC("X264"), 640, 360, 24, 25});
        writer.CreateAudioStream({1, 38, 1, 8000, 16});
        test::CameraFeed feed(640, 360);
        // Fifty video frames at the stream's rate of 25 per second make two seconds, with audio
        // frames sent between them.
        feed.send(50, [&](const stFrameHead& head, const uint8_t* payload) {
            if (head.avtype == 0) {
                // Silent 16-bit PCM, two bytes for each byte of the camera's audio, as the audio
                // stream's 16 bits per sample need.
                std::vector<uint8_t> pcm(2 * head.avlen, 0);
                writer.WriteAudio(pcm.data(), uint32_t(pcm.size()));
            } else {
                writer.WriteVideo(payload, head.avlen, head.avtype == 1);
            }
        });
    }
    // Dummy video and audio outputs let libvlc run without a window or a sound device.
    const char* args[] = {"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet"};
    libvlc_instance_t* vlc = libvlc_new(4, args);
    ASSERT_NE(vlc, nullptr);
    libvlc_media_t* media = libvlc_media_new_path(vlc, file.c_str());
    ASSERT_NE(media, nullptr);
    // Parsing runs in the background with a 5 s timeout; the loop polls every 10 ms, at most 500
    // times, while the status is still zero.
    libvlc_media_parse_with_options(media, libvlc_media_parse_local, 5000);
    for (int i = 0; i < 500 && libvlc_media_get_parsed_status(media) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 50 frames at 25 per second give 2000 ms, allowed to be off by 100 ms.
    EXPECT_NEAR(double(libvlc_media_get_duration(media)), 2000.0, 100.0);
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool video = false, audio = false;
    for (unsigned i = 0; i < count; ++i) {
        if (tracks[i]->i_type == libvlc_track_video) {
            video = true;
            EXPECT_EQ(tracks[i]->video->i_width, 640u);
            EXPECT_EQ(tracks[i]->video->i_height, 360u);
        }
        if (tracks[i]->i_type == libvlc_track_audio) {
            audio = true;
            EXPECT_EQ(tracks[i]->audio->i_rate, 8000u);
            EXPECT_EQ(tracks[i]->audio->i_channels, 1u);
        }
    }
    libvlc_media_tracks_release(tracks, count);
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);

    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_play(player);
    libvlc_state_t state = libvlc_NothingSpecial;
    int64_t played = 0;
    // Up to 1000 polls of 10 ms give playback ten seconds to end; played keeps the largest time
    // reported.
    for (int i = 0; i < 1000; ++i) {
        state = libvlc_media_player_get_state(player);
        played = std::max<int64_t>(played, libvlc_media_player_get_time(player));
        if (state == libvlc_Ended || state == libvlc_Error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, libvlc_Ended);
    // More than 1000 ms of the 2000 ms shows playback moved well into the file.
    EXPECT_GT(played, 1000);
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    std::filesystem::remove_all(root);
}
