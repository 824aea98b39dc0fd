// Korrin32: decodes a camera's H.264 or H.265 video and G.711 A-law sound, paints the video into a
// Qt widget and plays the sound through the default audio output.
//
// Handles are small integers >= 0; -1 means no player. Every function refuses (returns -1 for) an
// unknown or closed handle instead of failing.
//
// Threads: MMPlayer_Open, MMPlayer_InputVideo and MMPlayer_InputAudio may run on a stream's receive
// thread; MMPlayer_Mute, MMPlayer_ResetWnd and MMPlayer_Close on the GUI thread. Calls for one handle
// may come from both at once. Input calls copy the data and return at once; each player decodes on a
// thread of its own and paints only on the GUI thread. A QApplication must exist.
//
// Live video stays live: a player keeps at most 50 frames (8 MiB) waiting. When decoding falls a
// third of a second behind, frames no other frame refers to are dropped and a newly arriving key
// frame replaces everything still waiting; a frame that finds the queue full is dropped together
// with every frame up to the next key frame. A corrupt frame is counted and skipped, and the picture
// holds still until the next key frame.
#pragma once

#include <cstdint>

class QWidget;

#if defined(__GNUC__)
#define KORRIN_API __attribute__((visibility("default")))
#else
#define KORRIN_API
#endif

extern "C" {

// Once, before other calls; mainWindow may be null (it is not used). Lowers FFmpeg's log level to
// fatal errors for the whole process: corrupt camera frames are counted instead. Returns 0.
KORRIN_API int MMPlayer_Init(QWidget* mainWindow);

// target: the widget the video covers, scaled to its size and following it as it resizes; it shows
// black until the first picture. frameRate, width and height are not needed (the stream carries
// them; frames are shown as they are decoded). Sound is played only for
// 1 channel, 8000 Hz, 16 bits. The player starts muted. Returns a handle, or -1 (null target, no
// QApplication, no free handle).
KORRIN_API int MMPlayer_Open(QWidget* target, int frameRate, int width, int height, int channels,
                             int sampleRate, int bitsPerSample);

// Stops the player. Safe while another thread is inside an input call for the same handle; once it
// returns (on the GUI thread) nothing touches the target widget again. Returns 0 or -1.
KORRIN_API int MMPlayer_Close(int handle);

// One compressed video frame (Annex B), without any transport header; keyFrame 1 for a key frame.
// reserved1 and reserved2 are 0. Returns 0 when queued, 1 when dropped to stay live, -1 when refused.
KORRIN_API int MMPlayer_InputVideo(int handle, const unsigned char* data, int length, int reserved1,
                                   int reserved2, int keyFrame);

// One block of G.711 A-law sound, 8000 Hz mono. Returns 0, or -1 when refused.
KORRIN_API int MMPlayer_InputAudio(int handle, const unsigned char* data, int length);

// 1 silences the player, 0 makes it audible. With no audio device the player says so once on
// standard error and goes on showing video. Returns 0, or -1 when refused.
KORRIN_API int MMPlayer_Mute(int handle, int mute);

// Moves the picture to another widget; the decoder and its state carry on. Returns 0 or -1.
KORRIN_API int MMPlayer_ResetWnd(int handle, QWidget* target);

// Counters of one player, for diagnostics, tests and benchmarks (an addition of this library).
struct MMPlayerStats {
    uint64_t videoIn;        // frames given to MMPlayer_InputVideo
    uint64_t videoDropped;   // dropped by the queue to stay live
    uint64_t videoHandled;   // frames the decode thread has finished with, shown or not
    uint64_t videoDecoded;   // pictures decoded and scaled
    uint64_t videoCorrupt;   // frames the decoder refused or had to patch up
    uint64_t videoSkipped;   // frames passed over while waiting for a key frame
    uint64_t videoPainted;   // distinct pictures painted
    uint64_t audioIn;        // audio blocks given to MMPlayer_InputAudio
    uint64_t audioPlayed;    // of those, blocks queued for the sound device
    uint32_t latencyMs[200]; // pictures painted, by ms from input to paint (last bucket: slower)
    int codec;               // 0 unknown, 264 or 265
};

// Fills *stats; returns 0, or -1 when refused.
KORRIN_API int MMPlayer_GetStats(int handle, MMPlayerStats* stats);

} // extern "C"
