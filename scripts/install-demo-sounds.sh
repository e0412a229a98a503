#!/usr/bin/env bash
# Installs a demo sound list over Debian's General MIDI bank (TimGM6mb) into the factory Sound
# folder, so the program has something to play. A sound list already there is never replaced.
#
# Usage: scripts/install-demo-sounds.sh [--data-folder DIR] [--tool PATH] [--bank PATH]
#   --data-folder  the folder standing for the common application-data folder (default /opt);
#                  the sounds go to DIR/Kestrano/Q7R Electric Piano/Sound
#   --tool         the container tool q7r_container (default: the one in the build tree)
#   --bank         the General MIDI bank (default /usr/share/sounds/sf2/TimGM6mb.sf2)
# Exit status: 0 installed or already present, 1 failed, 2 wrong usage.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
data_folder=/opt
tool=
bank=/usr/share/sounds/sf2/TimGM6mb.sf2

usage() {
    sed -n '5,10p' "$0" | sed 's/^# \{0,1\}//'
}

while [ $# -gt 0 ]; do
    case "$1" in
        --data-folder|--tool|--bank)
            if [ $# -lt 2 ]; then usage >&2; exit 2; fi
            case "$1" in
                --data-folder) data_folder=$2 ;;
                --tool) tool=$2 ;;
                --bank) bank=$2 ;;
            esac
            shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "install-demo-sounds: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
done

sound_folder="$data_folder/Kestrano/Q7R Electric Piano/Sound"
sound_list="$sound_folder/sound_list.kql"
# The bank is installed as it is; the loader reads plain SoundFont 2 files by their extension.
bank_name=TimGM6mb.sf2

if [ -e "$sound_list" ]; then
    echo "A sound list is already installed in $sound_folder; leaving it as it is."
    exit 0
fi

if [ ! -r "$bank" ]; then
    echo "install-demo-sounds: the bank $bank is missing (Debian package timgm6mb-soundfont)." >&2
    exit 1
fi

if [ -z "$tool" ] && [ -x "$root/build/tools/q7r_container" ]; then
    tool=$root/build/tools/q7r_container
fi
if [ -z "$tool" ]; then
    tool=$(find "$root"/build* -type f -name q7r_container -perm -u+x 2>/dev/null | head -n 1 || true)
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "install-demo-sounds: the container tool q7r_container is not built yet." >&2
    exit 1
fi

if ! mkdir -p "$sound_folder" 2>/dev/null || [ ! -w "$sound_folder" ]; then
    echo "install-demo-sounds: cannot write to $sound_folder (run as root for /opt)." >&2
    exit 1
fi

work=$(mktemp -d "$sound_folder/.install.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Tones: name, id (the "Sound Id" value), program, bank-select MSB, icon, group. The bank is
# loaded as block 1, so every tone selects it with bank-select LSB 1.
block=1
tones=(
    "Grand Piano|0|0|0|0|Piano"
    "Bright Piano|1|1|0|0|Piano"
    "Honky-Tonk Piano|2|3|0|0|Piano"
    "Electric Piano 1|3|4|0|1|Electric Piano"
    "Electric Piano 2|4|5|0|1|Electric Piano"
    "Harpsichord|5|6|0|2|Keys"
    "Clavinet|6|7|0|2|Keys"
    "Vibraphone|7|11|0|3|Mallets"
    "Drawbar Organ|8|16|0|4|Organ"
    "Percussive Organ|9|17|0|4|Organ"
    "Rock Organ|10|18|0|4|Organ"
    "Church Organ|11|19|0|4|Organ"
    "Strings|12|48|0|5|Strings"
    "Slow Strings|13|49|0|5|Strings"
    "Choir|14|52|0|6|Choir"
    "Warm Pad|15|89|0|7|Synth"
    "Acoustic Bass|16|32|0|8|Bass"
)

{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<soundinfo version="1.0" plugin="Q7R Electric Piano">'
    echo '  <soundfontlist>'
    echo "    <soundfont filename=\"$bank_name\" block=\"$block\"/>"
    echo '  </soundfontlist>'
    echo '  <tonelist>'
    for entry in "${tones[@]}"; do
        IFS='|' read -r name id pc msb icon group <<<"$entry"
        echo "    <tone name=\"$name\" id=\"$id\" cc00=\"$msb\" cc32=\"$block\" pc=\"$pc\" icon=\"$icon\" soundfont=\"$bank_name\" group=\"$group\"/>"
    done
    echo '  </tonelist>'
    echo '</soundinfo>'
} >"$work/sound_list.xml"

"$tool" pack "$work/sound_list.xml" "$work/sound_list.kql"

# The bank first, the list last: a list on disk always names a complete bank. A bank of the same
# name that differs from the demo bank belongs to someone else and stays.
if [ -e "$sound_folder/$bank_name" ]; then
    if ! cmp -s "$bank" "$sound_folder/$bank_name"; then
        echo "install-demo-sounds: $sound_folder/$bank_name exists and is not the demo bank; not installing." >&2
        exit 1
    fi
else
    cp "$bank" "$work/$bank_name"
    chmod 0644 "$work/$bank_name"
    # A hard link never replaces a file that appeared meanwhile.
    if ! ln "$work/$bank_name" "$sound_folder/$bank_name" 2>/dev/null \
        && ! cmp -s "$bank" "$sound_folder/$bank_name"; then
        echo "install-demo-sounds: cannot install $bank_name in $sound_folder." >&2
        exit 1
    fi
fi
chmod 0644 "$work/sound_list.kql"
if ! ln "$work/sound_list.kql" "$sound_list" 2>/dev/null; then
    echo "A sound list appeared in $sound_folder meanwhile; leaving it as it is."
    exit 0
fi
echo "Installed the demo sound list and $bank_name in $sound_folder."
