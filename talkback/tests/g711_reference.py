"""Compares the codec's tables (from g711_dump) with Python's audioop."""
import subprocess
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

got = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
samples = b"".join(s.to_bytes(2, "little", signed=True) for s in range(-32768, 32768))
codes = bytes(range(256))
want = (audioop.lin2alaw(samples, 2) + audioop.lin2ulaw(samples, 2)
        + audioop.alaw2lin(codes, 2) + audioop.ulaw2lin(codes, 2))

if sys.byteorder != "little":
    sys.exit("reference decodings assume a little-endian host")
parts = [("A-law encode", 0, 65536, 1), ("mu-law encode", 65536, 65536, 1),
         ("A-law decode", 131072, 512, 2), ("mu-law decode", 131584, 512, 2)]
failed = False
if len(got) != len(want):
    sys.exit(f"dump has {len(got)} bytes, expected {len(want)}")
for name, start, size, width in parts:
    bad = [i for i in range(start, start + size, width) if got[i:i + width] != want[i:i + width]]
    if bad:
        failed = True
        first = (bad[0] - start) // width
        print(f"{name}: {len(bad)} mismatches, first at index {first}: "
              f"got {got[bad[0]:bad[0] + width].hex()} want {want[bad[0]:bad[0] + width].hex()}")
    else:
        print(f"{name}: all {size // width} agree")
sys.exit(1 if failed else 0)
