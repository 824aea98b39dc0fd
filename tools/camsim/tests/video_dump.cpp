// Writes the first N frames of a camera's video to a file, for ffprobe.
#include "video_source.h"

#include <cstdio>
#include <cstdlib>

// Expects width, height, frame count and output path; atoi turns non-numeric text into 0.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: camsim_video_dump WIDTH HEIGHT FRAMES OUT.h264\n");
        return 2;
    }
    camsim::VideoSource source(std::atoi(argv[1]), std::atoi(argv[2]));
    FILE* f = std::fopen(argv[4], "wb");
    if (!f) return 1;
    int frames = std::atoi(argv[3]);
    for (int i = 0; i < frames; ++i) {
        // Clock text steps every 25 frames, and the field set to 1 from frame 60 onward changes
        // the view, so next() opens a key frame there.
        camsim::OverlayState s{"Front door", camsim::clockText(1700000000 + i / 25), i >= 60 ? 1 : 0, 0,
                               uint32_t(i + 1)};
        bool key = false;
        auto au = source.next(s, key);
        // An empty access unit means no encoder was available; the exit leaves a partly written
        // file.
        if (au.empty()) return 1;
        std::fwrite(au.data(), 1, au.size(), f);
    }
    std::fclose(f);
    return 0;
}
