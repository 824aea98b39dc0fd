#!/bin/sh
# Makes the Debian package, unpacks it into a scratch root with dpkg-deb -x
# and runs the programs from there: they must load their own libraries from
# the scratch root, never the build folder's, and the viewer must come up
# offscreen and end cleanly on SIGTERM.
#   package_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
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
mkdir -p "$work/home" "$work/run" "$work/config" "$work/state"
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

# No file of the package may point into the build folder.
for elf in "$root"/usr/bin/* "$root"/usr/lib/pelorin/*.so; do
    readelf -d "$elf" | grep -E 'RPATH|RUNPATH' | grep -q "$build" && fail "$elf has a run path into the build folder"
done

# --- the programs from the scratch root, in a clean environment ------------
run() {
    env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
        XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen "$@"
}
# The same in the background; $started is the program's own pid (env execs it).
start() {
    env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
        XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen "$@" &
    started=$!
    pids="$pids $started"
}
for program in pelorin p2pserver camsim; do
    run "$root/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version"
done

# Our libraries mapped into a running process come from the scratch root.
libraries_from_root() {
    maps=$(grep -E 'lib(p2papi|korrin32|linkvane|taskmill)\.so' "/proc/$1/maps" | awk '{print $6}' | sort -u)
    [ -n "$maps" ] || fail "$2 maps none of our libraries"
    echo "$maps" | grep -v "^$root/usr/lib/pelorin/" && fail "$2 loaded a library from outside the package"
    echo "$2 loads: $(echo "$maps" | sed "s|$root||" | tr '\n' ' ')"
}

# A P2P server and one camera, both as installed.
start "$root/usr/bin/p2pserver" --listen 127.0.0.1:0 --port-file "$work/port" >/dev/null 2>"$work/p2pserver.log"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the installed p2pserver did not start"
server_string=$(run "$root/usr/bin/p2pserver" --print-init "127.0.0.1:$(cat "$work/port")")
start "$root/usr/bin/camsim" --server "$server_string" --lan off --camera uid=PKG-000001-TEST,password=pw \
    >"$work/camsim.out" 2>"$work/camsim.log"
camera=$started
for _ in $(seq 100); do grep -q '^ready' "$work/camsim.out" && break; sleep 0.1; done
grep -q '^ready' "$work/camsim.out" || fail "the installed camsim did not start"
libraries_from_root "$camera" camsim

# The viewer, offscreen, pointed at that server.
start PELORIN_P2P_INIT_0="$server_string" "$root/usr/bin/pelorin" >"$work/pelorin.out" 2>&1
viewer=$started
sleep 3
kill -0 "$viewer" 2>/dev/null || { cat "$work/pelorin.out"; fail "the installed viewer ended by itself"; }
libraries_from_root "$viewer" pelorin
kill -TERM "$viewer"
wait "$viewer"
status=$?
[ "$status" = 0 ] || { cat "$work/pelorin.out"; fail "the viewer ended with status $status on SIGTERM"; }
grep -q "init main app success" "$work/state/Pelorin/pelvolog.txt" || fail "the viewer's log lacks its start"
[ -f "$work/config/Pelorin/clientinfo" ] || fail "the viewer saved no device list"
echo "the installed viewer started offscreen and ended cleanly"
