#!/bin/sh
# Makes the Debian package, unpacks it into a scratch root with dpkg-deb -x
# and runs the programs from there: they must load their own libraries from
# the scratch root, never the build folder's. The unpacked p2pserver and
# camsim run the demo's cameras, and the unpacked viewer comes up offscreen,
# opens their live video and ends cleanly on SIGTERM.
#   package_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/package-test
root=$work/root
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
rm -rf "$work"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"

# --- the package ------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps from what the programs link.
for dep in libc6 libqt6widgets6 libqt6gui6 libavcodec libportaudio2 vlc-plugin-base; do
    echo "$depends" | grep -q "$dep" || fail "Depends lacks $dep"
done
echo "$depends" | grep -Eq 'p2papi|korrin|linkvane|taskmill' && fail "Depends names our own libraries"

dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
echo "installed files:"
(cd "$root" && find . -type f -o -type l | sed 's|^\.|  |' | sort)

for file in usr/bin/pelorin usr/bin/p2pserver usr/bin/camsim \
    usr/lib/pelorin/libp2papi.so usr/lib/pelorin/libkorrin32.so usr/lib/pelorin/liblinkvane.so \
    usr/lib/pelorin/libtaskmill.so usr/lib/pelorin/libaudrel.so \
    usr/share/applications/org.pelorin.Pelorin.desktop \
    usr/share/metainfo/org.pelorin.Pelorin.metainfo.xml \
    usr/lib/systemd/user/pelorin-p2pserver.service; do
    [ -f "$root/$file" ] || fail "$file is not in the package"
done
for size in 16 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/org.pelorin.Pelorin.png
    file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file -b "$icon")"
done
desktop-file-validate "$root/usr/share/applications/org.pelorin.Pelorin.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pelorin.Pelorin.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "metainfo"; }

# The systemd user unit parses (systemd finds its program in /usr/bin; here
# it is named by the unpacked path).
if command -v systemd-analyze >/dev/null; then
    sed "s|^ExecStart=p2pserver |ExecStart=$root/usr/bin/p2pserver |" \
        "$root/usr/lib/systemd/user/pelorin-p2pserver.service" >"$work/pelorin-p2pserver.service"
    complaints=$(cd "$work" && systemd-analyze verify --man=no ./pelorin-p2pserver.service 2>&1)
    [ -z "$complaints" ] || fail "systemd unit: $complaints"
fi

# No file of the package may point into the build folder.
for elf in "$root"/usr/bin/* "$root"/usr/lib/pelorin/*.so; do
    readelf -d "$elf" | grep -E 'RPATH|RUNPATH' | grep -q "$build" && fail "$elf has a run path into the build folder"
done

# --- the programs from the scratch root, in a clean environment ------------
# (A sanitizer build's options still apply.)
sanitizer_options=$(env | grep -E '^(ASAN|LSAN|TSAN|UBSAN)_OPTIONS=' | tr '\n' ' ')
for program in pelorin p2pserver camsim; do
    env -i PATH=/usr/bin:/bin $sanitizer_options "$root/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version"
done

# Our libraries mapped into a running process come from the scratch root.
libraries_from_root() {
    maps=$(grep -E 'lib(p2papi|korrin32|linkvane|taskmill)\.so' "/proc/$1/maps" | awk '{print $6}' | sort -u)
    [ -n "$maps" ] || fail "$2 maps none of our libraries"
    echo "$maps" | grep -v "^$root/usr/lib/pelorin/" && fail "$2 loaded a library from outside the package"
    echo "$2 loads: $(echo "$maps" | sed "s|$root||" | tr '\n' ' ')"
}

# The demo's P2P server and four cameras, run by the demo script from the
# unpacked programs (it takes them from $PELORIN_BUILD_DIR/bin).
mkdir -p "$work/unpacked"
ln -s "$root/usr/bin" "$work/unpacked/bin"
demo=$work/demo
environment=$(PELORIN_BUILD_DIR="$work/unpacked" "$source/scripts/demo-env" "$demo") || fail "demo-env"
eval "$environment"
pids=$DEMO_PIDS
# p2pserver links no library of ours; camsim is the second.
libraries_from_root "$(echo "$DEMO_PIDS" | cut -d' ' -f2)" camsim

# The viewer, offscreen, opening every camera that logs in.
env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_CONFIG_HOME="$demo/config" XDG_STATE_HOME="$demo/state" \
    XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen $sanitizer_options \
    PELORIN_P2P_INIT_0="$PELORIN_P2P_INIT_0" PELORIN_P2P_INIT_1="$PELORIN_P2P_INIT_1" \
    "$root/usr/bin/pelorin" --open-all >"$work/pelorin.out" 2>&1 &
viewer=$!
pids="$pids $viewer"
# Live video asked (command 1) of the three cameras with their own password;
# the third still has the factory one and waits.
events=$demo/camsim-events.jsonl
live_started() { grep '"code":1,' "$events" 2>/dev/null | grep -c "AIDEMO-000[124]-PELRN"; }
for _ in $(seq 150); do
    [ "$(live_started)" -ge 3 ] && break
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$viewer" 2>/dev/null || { cat "$work/pelorin.out"; fail "the installed viewer ended by itself"; }
[ "$(live_started)" -ge 3 ] || fail "the installed viewer did not open the three cameras' live video"
libraries_from_root "$viewer" pelorin
kill -TERM "$viewer"
wait "$viewer"
status=$?
[ "$status" = 0 ] || { cat "$work/pelorin.out"; fail "the viewer ended with status $status on SIGTERM"; }
grep -q "init main app success" "$demo/state/Pelorin/pelvolog.txt" || fail "the viewer's log lacks its start"
echo "the installed viewer came up offscreen, opened the cameras' live video and ended cleanly"
