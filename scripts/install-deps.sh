#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking need. Safe to run twice.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git python3 clang libclang-rt-14-dev lld
    juce-modules-source nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev valgrind libfluidsynth-dev
    libasound2-dev libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev
    libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    lv2-dev lilv-utils sordi xvfb xauth libjack-jackd2-dev jackd2
    # The standalone program's scripted tests look for its windows, answer its alerts and move
    # and size its window.
    x11-utils libxtst6 xdotool
    # The idle benchmark runs the standalone program on a desktop too, with a window manager.
    openbox
    # The window tests read the window's picture with ImageMagick's import.
    imagemagick
    timgm6mb-soundfont fonts-inter
    # The large General MIDI bank Debian's default one names: the demo set is made from it too.
    fluid-soundfont-gm
    # The desktop settings JUCE asks for (gsettings over dconf): the build-steps check needs them to
    # catch a step that writes the builder's home through them.
    libglib2.0-bin dconf-gsettings-backend
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
