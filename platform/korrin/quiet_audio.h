// Without a sound card ALSA and JACK print dozens of lines while PortAudio
// looks for devices. Call before Pa_Initialize; shared by every PortAudio
// user of the project (the player's sound, microphone capture, tests).
#pragma once

namespace korrin {

void QuietAudioBackends();

} // namespace korrin
