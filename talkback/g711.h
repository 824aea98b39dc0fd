// G.711 A-law and mu-law codec (ITU-T G.711, bit-exact with the standard's segment tables).
// Camera audio in both directions is A-law, 8000 Hz, mono; PC-side PCM is signed 16-bit.
#pragma once

#include <cstdint>

// Law flag values: any non-zero flag selects mu-law.
inline constexpr unsigned char G711_ALAW = 0;
inline constexpr unsigned char G711_ULAW = 1;

// Encodes pcmBytes / 2 samples (an odd trailing byte is ignored).
// Returns the number of G.711 bytes written, or -1 for a null pointer or pcmBytes <= 0.
int G711Encode(const int16_t* pcm, unsigned char* out, int pcmBytes, unsigned char law);

// Decodes count G.711 bytes into count samples.
// Returns the number of PCM bytes written (2 * count), 0 for count <= 0, -1 for a null pointer.
int G711Decode(const unsigned char* in, int16_t* pcm, int count, unsigned char law);

// One sample or one code at a time.
unsigned char G711AlawFromLinear(int16_t sample);
unsigned char G711UlawFromLinear(int16_t sample);
int16_t G711AlawToLinear(unsigned char code);
int16_t G711UlawToLinear(unsigned char code);
