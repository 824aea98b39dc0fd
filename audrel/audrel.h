/* Audrel: plays PCM audio handed to it block by block.
 *
 * A host calls InitAudrel once, opens an output stream with OpenAudrel for a PCM format and a block
 * size, feeds blocks with AudrelBuf and ends the stream with CloseAudrel. Blocks are queued, never
 * waited for: when the device falls behind, a block is dropped rather than blocking the caller. */
#ifndef AUDREL_H
#define AUDREL_H

#if defined(AUDREL_BUILDING)
#define AUDREL_EXPORT __attribute__((visibility("default")))
#else
#define AUDREL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the default output device once per process (retried while it is busy or missing); the
 * window handle is not used. Returns 0. */
AUDREL_EXPORT int InitAudrel(void* window);
AUDREL_EXPORT int DesAudrel(void);

/* Opens a stream for interleaved PCM samples (channels and bits are used as 16-bit values) whose
 * blocks may be up to blockSize bytes. Returns a handle also when the device could not be opened:
 * such a stream refuses every block. Null only when the stream object cannot be created. */
AUDREL_EXPORT void* OpenAudrel(int channels, int samplesPerSec, int bitsPerSample, int blockSize);

/* Queues one block of at most blockSize bytes; returns 0 whether it was queued or dropped.
 * A null handle is ignored. */
AUDREL_EXPORT int AudrelBuf(void* stream, const char* data, int length);

AUDREL_EXPORT int PlayAudrel(void);
AUDREL_EXPORT int StopAudrel(void);

/* Lets the queued blocks play out (bounded), then closes the device and frees the stream. The handle
 * must not be used afterwards. A null handle is ignored. Returns 0. */
AUDREL_EXPORT int CloseAudrel(void* stream);

AUDREL_EXPORT int OpenSoundIn(void);
AUDREL_EXPORT int DesSoundIn(void); /* returns 1 */

#ifdef __cplusplus
}
#endif

#endif
