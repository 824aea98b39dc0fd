#!/bin/sh
# The shared library must define exactly the nine exported functions and nothing else.
set -eu
expected="AudrelBuf
CloseAudrel
DesAudrel
DesSoundIn
InitAudrel
OpenAudrel
OpenSoundIn
PlayAudrel
StopAudrel"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exports of $1 differ:"; echo "$actual"
    exit 1
fi
