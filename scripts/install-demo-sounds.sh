#!/usr/bin/env bash
# Installs the demo sound set: a demo bank made here from Debian's General MIDI bank (TimGM6mb)
# and synthesised noises, whose tones play every instrument model, its sound list in the
# factory Sound folder, and the factory preset library over its tones in the factory Preset
# folder. A sound list or a preset library already there is never replaced; the demo bank that
# the demo set's own sound list names is put back when it has gone.
#
# Usage: install-demo-sounds.sh [--data-folder DIR] [--tool PATH] [--bank PATH]
#   --data-folder  the folder standing for the common application-data folder (default /opt);
#                  the set goes to DIR/Kestrano/Q7R Electric Piano/{Sound,Preset}
#   --tool         the demo set tool q7r_demo_sounds (default: the one beside this script, as
#                  installed, or the one in the build tree)
#   --bank         the General MIDI bank (default /usr/share/sounds/sf2/TimGM6mb.sf2)
# Exit status: 0 installed or already present, 1 failed, 2 wrong usage.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
data_folder=/opt
tool=
bank=/usr/share/sounds/sf2/TimGM6mb.sf2

usage() {
    sed -n '8,14p' "$0" | sed 's/^# \{0,1\}//'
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

factory_root="$data_folder/Kestrano/Q7R Electric Piano"
sound_folder="$factory_root/Sound"
preset_folder="$factory_root/Preset"
sound_list="$sound_folder/sound_list.kql"
preset_library="$preset_folder/presets.kqdb"
bank_name=demo_sounds.kqs

# want_sounds: 1 install, 0 leave, repair: a list without the demo bank, which is put back if the
# list is the demo set's own.
want_sounds=1
want_presets=1
status=0
if [ -e "$sound_list" ] || [ -L "$sound_list" ]; then
    want_sounds=0
    if [ ! -f "$sound_list" ]; then
        echo "install-demo-sounds: $sound_list is not a sound list file; remove it, then run this again." >&2
        status=1
    elif [ -e "$sound_folder/$bank_name" ]; then
        echo "A sound list is already installed in $sound_folder; leaving it as it is."
    else
        want_sounds=repair
    fi
fi
if [ -e "$preset_library" ]; then
    echo "A preset library is already installed in $preset_folder; leaving it as it is."
    want_presets=0
fi
if [ $want_sounds = 0 ] && [ $want_presets = 0 ]; then
    exit $status
fi

if [ ! -r "$bank" ]; then
    echo "install-demo-sounds: the bank $bank is missing (Debian package timgm6mb-soundfont)." >&2
    exit 1
fi

if [ -z "$tool" ] && [ -f "$here/q7r_demo_sounds" ] && [ -x "$here/q7r_demo_sounds" ]; then
    tool=$here/q7r_demo_sounds
fi
if [ -z "$tool" ] && [ -x "$root/build/tools/q7r_demo_sounds" ]; then
    tool=$root/build/tools/q7r_demo_sounds
fi
if [ -z "$tool" ]; then
    tool=$(find "$root"/build* -type f -name q7r_demo_sounds -perm -u+x 2>/dev/null | head -n 1 || true)
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "install-demo-sounds: the demo set tool q7r_demo_sounds is not built yet." >&2
    exit 1
fi

for folder in "$sound_folder" "$preset_folder"; do
    if ! mkdir -p "$folder" 2>/dev/null || [ ! -w "$folder" ]; then
        echo "install-demo-sounds: cannot write to $folder (run as root for /opt)." >&2
        exit 1
    fi
done

# The set is made beside its folders, so every file reaches its place by a hard link.
work=$(mktemp -d "$factory_root/.install.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! "$tool" --gm-bank "$bank" "$work" >/dev/null; then
    echo "install-demo-sounds: the demo set tool failed." >&2
    exit 1
fi

# Puts a made file in place. A file of the same name that differs belongs to someone else and
# stays; a hard link never replaces a file that appeared meanwhile.
place() {
    local made=$1 target=$2
    chmod 0644 "$made"
    if [ -e "$target" ]; then
        cmp -s "$made" "$target" && return 0
        echo "install-demo-sounds: $target exists and is not the demo set's; not installing." >&2
        return 1
    fi
    if ! ln "$made" "$target" 2>/dev/null && ! cmp -s "$made" "$target"; then
        echo "install-demo-sounds: cannot install $target." >&2
        return 1
    fi
}

# The bank first, the list last: a list on disk always names a complete bank.
if [ $want_sounds = repair ]; then
    if ! cmp -s "$work/Sound/sound_list.kql" "$sound_list"; then
        echo "The sound list in $sound_folder is not the demo set's; leaving it as it is (remove it to install the demo set)."
    elif place "$work/Sound/$bank_name" "$sound_folder/$bank_name"; then
        echo "Put back the demo bank that the demo set's sound list in $sound_folder names."
    else
        status=1
    fi
elif [ $want_sounds = 1 ]; then
    if place "$work/Sound/$bank_name" "$sound_folder/$bank_name"; then
        chmod 0644 "$work/Sound/sound_list.kql"
        if ln "$work/Sound/sound_list.kql" "$sound_list" 2>/dev/null; then
            echo "Installed the demo bank and its sound list in $sound_folder."
        else
            echo "A sound list appeared in $sound_folder meanwhile; leaving it as it is."
        fi
    else
        status=1
    fi
fi

# The preset files first, the library last: a library on disk always names complete files.
if [ $want_presets = 1 ]; then
    presets_ok=1
    for made in "$work/Preset"/*.kqb; do
        place "$made" "$preset_folder/$(basename "$made")" || presets_ok=0
    done
    if [ $presets_ok = 1 ]; then
        chmod 0644 "$work/Preset/presets.kqdb"
        if ln "$work/Preset/presets.kqdb" "$preset_library" 2>/dev/null; then
            echo "Installed the factory preset library in $preset_folder."
        else
            echo "A preset library appeared in $preset_folder meanwhile; leaving it as it is."
        fi
    else
        status=1
    fi
fi
exit $status
