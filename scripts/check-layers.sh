#!/usr/bin/env bash
# Checks that the layers depend on each other one way only, from the headers
# each object file of a Ninja build really included (ninja -t deps):
#   - a folder includes project headers only from the folders below it;
#   - X11 and XCB headers only in platform/x11, Wayland's only in
#     platform/wayland, EGL and OpenGL only in render/gpu;
# from the link lines of build.ninja, that each layer's test binary
# (tests/LAYER) links only that layer's libraries, those below it and
# tests/support's; and, from the sources, that render/gpu and saver name no
# window system: they take displays and windows in EGL's terms from the
# platforms.
# Usage: check-layers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

# What each folder may include from the project, itself included. The
# platforms are those of the program's table (scripts/platforms.sh): each
# may include what it shares with the others and the layers below, and the
# program every one of them.
rules="sim:sim sim/reference:sim/reference,sim pacing:pacing base:base \
render:render,render/gpu,sim,base render/gpu:render/gpu,base \
saver:saver,render,render/gpu,pacing,sim,base \
platform/common:platform/common,base"
below=platform/common,saver,render,render/gpu,pacing,sim,base
every=
for platform in $(bash "$source/scripts/platforms.sh" "$source"); do
  rules="$rules platform/$platform:platform/$platform,$below"
  every="$every,platform/$platform"
done
rules="$rules program:program$every,$below"

ninja -C "$build" -t deps | awk -v src="$source/" -v bin="$build/" -v ruleText="$rules" '
  function allowed(folder, header,    dir) {
    dir = header
    sub("/[^/]*$", "", dir)
    return (folder SUBSEP dir) in may
  }
  BEGIN {
    split(ruleText, rules, " ")
    for (i in rules) {
      split(rules[i], pair, ":")
      n = split(pair[2], dirs, ",")
      for (j = 1; j <= n; j++) {
        may[pair[1], dirs[j]] = 1
      }
      layer[pair[1]] = 1
    }
    bad = 0
  }
  /^[^ ]/ {
    object = $1
    sub(":$", "", object)
    folder = object
    sub("/CMakeFiles/.*", "", folder)
    checked = (folder in layer)
    next
  }
  checked {
    header = $1
    problem = ""
    if (index(header, bin) == 1) {
      # Generated code (the Wayland protocols) belongs to the folder that
      # generates it.
      relative = substr(header, length(bin) + 1)
      if (index(relative, folder "/") != 1) {
        problem = "includes the generated " relative
      }
    } else if (index(header, src) == 1) {
      relative = substr(header, length(src) + 1)
      if (relative !~ /\// || !allowed(folder, relative)) {
        problem = "includes " relative
      }
    } else if (header ~ /\/X11\/|\/xcb\// && folder != "platform/x11") {
      problem = "includes the X11 header " header
    } else if (header ~ /\/wayland-[a-z-]*\.h$/ && folder != "platform/wayland") {
      problem = "includes the Wayland header " header
    } else if (header ~ /\/(EGL|GL|KHR|epoxy)\// && folder != "render/gpu") {
      problem = "includes the GPU header " header
    }
    if (problem != "" && !((object, problem) in said)) {
      said[object, problem] = 1
      print object ": " problem
      bad = 1
    }
  }
  END { exit bad }
' || exit 1
echo "check-layers: every object file includes only what its layer may"

# A layer's test binary links what its layer may include, tests/support's
# libraries, and two libraries beside: the simulation's tests reset the swarm
# as the saver does, after the star field (render's scene) has drawn from the
# same random sequence, and compare with the plain step (sim/reference); the
# GPU layer's tests build the shipped shader, whose buffer slots render names
# (and render's library brings the simulation's).
awk -v ruleText="$rules sim:render,sim/reference render/gpu:render,sim" '
  BEGIN {
    n = split(ruleText, rules, " ")
    for (i = 1; i <= n; i++) {
      split(rules[i], pair, ":")
      m = split(pair[2], dirs, ",")
      for (j = 1; j <= m; j++) {
        may[pair[1], dirs[j]] = 1
      }
      may[pair[1], pair[1]] = 1
      layer[pair[1]] = 1
    }
    bad = 0
  }
  /^build tests\// && / CXX_EXECUTABLE_LINKER__/ {
    binary = $2
    sub(":$", "", binary)
    folder = binary
    sub("^tests/", "", folder)
    sub("/[^/]*$", "", folder)
    checked = (folder in layer)
    next
  }
  /^build / { checked = 0; next }
  checked && /^  LINK_LIBRARIES = / {
    for (i = 3; i <= NF; i++) {
      library = $i
      if (library ~ /^\// || library ~ /^-/ || library ~ /^tests\/support\//) {
        continue
      }
      dir = library
      sub("/[^/]*$", "", dir)
      if (!((folder SUBSEP dir) in may)) {
        print binary ": links " library
        bad = 1
      }
    }
    checked = 0
  }
  END { exit bad }
' "$build/build.ninja" || exit 1
echo "check-layers: every layer's tests link only that layer and those below"

if grep -rnwiE 'x11|xlib|xcb|wayland|wl_[a-z_]+' \
     --include='*.h' --include='*.cpp' "$source/render/gpu" "$source/saver"; then
  echo "check-layers: render/gpu and saver must name no window system (above)"
  exit 1
fi
echo "check-layers: render/gpu and saver name no window system"
