#!/usr/bin/env bash
# Prints the platforms of the program's table (program/Platforms.cpp), one a
# line: the folders under platform/ whose headers the table includes
# (platform/common, which every platform shares, is none). A platform's
# name, the --NAME that forces it, is its folder's.
#
#   scripts/platforms.sh [SOURCE_DIR]
set -euo pipefail
table="${1:-$(dirname "$0")/..}/program/Platforms.cpp"
sed -n 's|^#include "platform/\([a-z0-9_]*\)/.*|\1|p' "$table" | grep -vx common | sort -u |
    grep . || { echo "platforms: $table includes no platform's header" >&2; exit 1; }
