#!/usr/bin/env python3
"""Plays the same MIDI files with the same bank through the instrument and through FluidSynth, on
one pinned core with the sides taking turns, and prints the render time per voice-second of each
side, their ratio, and bank load speed in MB/s.

Usage: bench/compare-fluidsynth.py [--build DIR] [--bank FILE.sf2 ...] [--program N]
                                   [--demo] [--sound-id N] [--pairs N] [--core N]
                                   [--textures] [--no-lv2] [--cli] [--baseline DIR] [--keep DIR]

  --build   build tree holding tools/q7r_render, tools/q7r_container, tools/q7r_demo_sounds,
            bench/q7r_run_timer, bench/BM_FluidSynthCompare and lv2/ (default: build-rel when it
            exists, else build)
  --bank    a SoundFont 2 bank both sides play; may be given more than once (default: TimGM6mb
            and the large bank BM_FluidSynthCompare writes, one looped sample of its own per key)
  --program the bank's program both sides play (default 1)
  --demo    the instrument plays the demo set made from the bank (scripts/install-demo-sounds.sh)
            at --sound-id (default 1, "Bright Piano": the bank's program 1 played as it is)
            instead of a sound list of one tone on the bank's program
  --pairs   runs of each side per case, taken in turn (default 7); each figure is the median
  --core    the one core every run is pinned to (default: the last)
  --textures  also the render tool's two demo textures (q7r_render --make-demo-midi)
  --no-lv2  leave out the LV2 side
  --cli     also the fluidsynth program (see below)
  --baseline  another build tree (an earlier commit's) whose q7r_render and LV2 bundle play in
            the same turns, for a before and after from one run
  --keep    keep the MIDI files, the data folders and the rendered WAV files in DIR

The MIDI files are held chords of 30 and 256 notes (keys on two or four channels, held by the
pedal for four seconds, released, struck again two seconds later, for about 768 voice-seconds
and two strikes at least), each with the program and reverb and chorus sends of 0 on every
melodic channel at its start.

The sides, at 48 kHz in 64-frame blocks, 320 voices each, only the render calls timed:
  q7r_render   the processor's block calls (its first block, which hands the banks to the engine,
               left out); it also counts the sounding voices;
  LV2 run()    the built LV2 bundle in a host of our own (bench/q7r_run_timer lv2), timing each
               block's `run`; it plays the same file, so its voice-seconds are q7r_render's. The
               plug-in reads its sounds below /opt: the run sees the data folder there through a
               private mount (needs root and unshare);
  FluidSynth   libfluidsynth's C render loop (bench/q7r_run_timer fluidsynth: fluid_synth_write_float
               in 64-frame blocks, reverb and chorus off, the voices counted after each block);
  fluidsynth -F  (--cli) the program's fast render (-z 64, -R 0 -C 0): its wall time less that of
               the same command on an empty file (start-up and bank load); the start-up varies by
               more than a small chord's render, so only large chords give a figure.
Each program starts on the other cores and pins its rendering thread to --core: the instrument's
own threads (the one that builds instruments ahead, JUCE's message thread) stay off it, as a host
runs them beside its audio thread; the fluidsynth program runs on the core whole.
Reverb and chorus: FluidSynth's units are off; the instrument's master reverb gets no send (its
tank idles, as it does in a user's session with the send at 0).
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
BLOCK = 64
POLYPHONY = 320
TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2"
LV2_URI_BUNDLE = "Q7R_Electric_Piano.lv2"
FACTORY = os.path.join("Kestrano", "Q7R Electric Piano", "Sound")


def die(message):
    print("compare-fluidsynth: " + message, file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------------------------------------
# MIDI files

def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi(path, events, ticks_per_quarter=480, tempo=500000):
    """events: (tick, bytes) pairs; writes a format 0 file."""
    track = bytearray()
    track += var_length(0) + b"\xff\x51\x03" + tempo.to_bytes(3, "big")
    last = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        track += var_length(tick - last) + data
        last = tick
    track += var_length(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_quarter))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def write_held_chord(path, channels=4, keys=64, first_key=36, strikes=1):
    """Pedal down, then channels x keys notes struck within a quarter second and held by the pedal
    for four seconds, released, and struck again two seconds later, `strikes` times. Distinct
    channels keep FluidSynth from releasing a restruck key."""
    events = []
    period = 12 * 480  # 6 s at 120 beats per minute: the release has ended before the next strike
    for strike in range(strikes):
        at = strike * period
        for ch in range(channels):
            events.append((at, bytes([0xB0 | ch, 64, 127])))
        tick = at + 10
        for ch in range(channels):
            for k in range(keys):
                events.append((tick, bytes([0x90 | ch, first_key + k, 100])))
                events.append((tick + 48, bytes([0x80 | ch, first_key + k, 64])))
                tick += 1
        release = at + 10 + 4 * 960
        for ch in range(channels):
            events.append((release, bytes([0xB0 | ch, 64, 0])))
    events.append(((strikes - 1) * period + 10 + 4 * 960 + 240, bytes([0xB0, 7, 100])))
    write_midi(path, events)


def strikes_for(notes):
    """Strikes enough for about 768 voice-seconds (two at least): a short run drowns in the
    machine's noise."""
    return max(2, -(-768 // (notes * 4)))


def with_program(source, path, program):
    """Copies a MIDI file with, at tick 0 on every melodic channel, a program change to `program`
    and reverb and chorus sends of 0, placed at the start of its first track."""
    data = open(source, "rb").read()
    at = data.find(b"MTrk")
    if at < 0:
        die("%s has no track" % source)
    length = struct.unpack(">I", data[at + 4:at + 8])[0]
    changes = b"".join(bytes([0, 0xC0 | ch, program, 0, 0xB0 | ch, 91, 0, 0, 0xB0 | ch, 93, 0])
                       for ch in range(16) if ch != 9)
    with open(path, "wb") as f:
        f.write(data[:at] + b"MTrk" + struct.pack(">I", length + len(changes)) + changes + data[at + 8:])


def write_empty(path):
    write_midi(path, [(1, bytes([0xB0, 7, 100]))])


# ---------------------------------------------------------------------------------------------
# Runs

def parse_lines(out, patterns, who):
    values = {}
    for key, pattern in patterns.items():
        m = re.search(pattern, out, re.M)
        if not m:
            die("%s printed no '%s':\n%s" % (who, pattern, out))
        values[key] = float(m.group(1))
    return values


def run_q7r(pin, render, data_folder, sound_id, midi, wav):
    result = subprocess.run(pin["others"] + [render, "--block", str(BLOCK), "--rate", str(RATE), "--tail", "0",
                                             "--sound-id", str(sound_id)] + pin["core"] + [data_folder, midi, wav],
                            capture_output=True, text=True)
    if result.returncode != 0:
        die("q7r_render failed on %s:\n%s" % (midi, result.stderr))
    r = parse_lines(result.stdout, {
        "processing_ms": r"^processing\s+([\d.]+) ms",
        "first_ms": r"^first block\s+([\d.]+) ms",
        "load_ms": r"^bank load\s+([\d.]+) ms",
        "voice_seconds": r"^voice-seconds\s+([\d.]+)",
        "peak_voices": r"^peak voices\s+(\d+)",
        "audio_s": r"^audio\s+([\d.]+) s",
    }, "q7r_render")
    # The first block hands the loaded banks to the engine: set-up, not voices.
    r["ms"] = r["processing_ms"] - r["first_ms"]
    return r


def run_timer(pin, command):
    result = subprocess.run(pin["others"] + command + pin["core"], capture_output=True, text=True)
    if result.returncode != 0:
        die("%s failed:\n%s%s" % (" ".join(command), result.stdout, result.stderr))
    patterns = {"ms": r"^render_ms\s+([\d.]+)", "audio_s": r"^audio_s\s+([\d.]+)",
                "peak_level": r"^peak_level\s+([\d.]+)", "faults": r"^loop_page_faults\s+(\d+)"}
    if "voice_seconds" in result.stdout:
        patterns["voice_seconds"] = r"^voice_seconds\s+([\d.]+)"
        patterns["peak_voices"] = r"^peak_voices\s+(\d+)"
    return parse_lines(result.stdout, patterns, command[0])


def lv2_command(timer, bundle_folder, data_folder, home, midi, sound_id):
    """The host run inside a private mount namespace whose /opt is the data folder, with no display
    (without one named, JUCE's plug-in would open :0, which may be another program's server)."""
    script = ('mount --bind "$1" /opt && shift && exec "$@"')
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", data_folder,
            "env", "DISPLAY=:none", "HOME=" + home, "XDG_CONFIG_HOME=" + os.path.join(home, ".config"),
            timer, "lv2", bundle_folder, midi, "--sound-id", str(sound_id)]


def fluidsynth_command(bank, midi, wav):
    return ["fluidsynth", "-q", "-n", "-i", "-F", wav, "-r", str(RATE), "-z", str(BLOCK),
            "-R", "0", "-C", "0", "-o", "synth.polyphony=%d" % POLYPHONY, bank, midi]


def time_command(pin, command):
    start = time.perf_counter()
    result = subprocess.run(pin["whole"] + command, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        die("%s failed:\n%s" % (" ".join(command), result.stderr))
    return elapsed * 1000.0


def fluid_load_ms(bank):
    """libfluidsynth's own bank load time, warm."""
    name = ctypes.util.find_library("fluidsynth")
    if name is None:
        return float("nan")
    lib = ctypes.CDLL(name)
    vp, cp, ci = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    for fn, res, args in [("new_fluid_settings", vp, []), ("delete_fluid_settings", None, [vp]),
                          ("new_fluid_synth", vp, [vp]), ("delete_fluid_synth", None, [vp]),
                          ("fluid_synth_sfload", ci, [vp, cp, ci])]:
        getattr(lib, fn).restype = res
        getattr(lib, fn).argtypes = args
    best = float("inf")
    for _ in range(3):
        settings = lib.new_fluid_settings()
        synth = lib.new_fluid_synth(settings)
        start = time.perf_counter()
        font = lib.fluid_synth_sfload(synth, bank.encode(), 1)
        best = min(best, (time.perf_counter() - start) * 1000.0)
        lib.delete_fluid_synth(synth)
        lib.delete_fluid_settings(settings)
        if font < 0:
            return float("nan")
    return best


# ---------------------------------------------------------------------------------------------
# Data folders

def one_tone_folder(folder, container, bank, program):
    """A data folder whose sound list holds one tone (Sound Id 0) on the bank's program."""
    sound = os.path.join(folder, FACTORY)
    os.makedirs(sound, exist_ok=True)
    os.symlink(bank, os.path.join(sound, "bank.sf2"))
    listing = os.path.join(folder, "sound_list.xml")
    with open(listing, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<soundinfo version="1.0" plugin="bench">'
                '<soundfontlist><soundfont filename="bank.sf2" block="0"/></soundfontlist><tonelist>'
                '<tone name="Program %d" id="0" cc00="0" cc32="0" pc="%d" icon="0" soundfont="bank.sf2" '
                'group="Bench"/></tonelist></soundinfo>\n' % (program, program))
    packed = subprocess.run([container, "pack", listing, os.path.join(sound, "sound_list.kql")],
                            capture_output=True, text=True)
    if packed.returncode != 0:
        die("q7r_container could not pack the sound list:\n%s" % packed.stderr)


def demo_folder(folder, root, demo_sounds, bank):
    installed = subprocess.run([os.path.join(root, "scripts", "install-demo-sounds.sh"), "--data-folder",
                                folder, "--tool", demo_sounds, "--bank", bank], capture_output=True, text=True)
    if installed.returncode != 0:
        # A bank the demo set cannot be made from is refused by the tool with its reason.
        die("the demo set could not be made from %s:\n%s" % (bank, (installed.stderr + installed.stdout).strip()))


# ---------------------------------------------------------------------------------------------

def per_voice_second(ms, voice_seconds):
    return 1000.0 * ms / voice_seconds if voice_seconds > 0 else float("nan")


def compare_piece(args, tools, pin, bank, data, home, midi, work):
    """The sides in turn, `pairs` times; returns the rows to print."""
    name = os.path.basename(midi).replace(".mid", "")
    fs_midi = os.path.join(work, name + "-program.mid")
    with_program(midi, fs_midi, args.program)
    wav = os.path.join(work, name)
    sides = ["q7r"] + (["lv2"] if tools["lv2"] else []) + ["fluid"] + (["cli"] if tools["cli"] else [])
    if tools.get("base_render"):
        sides += ["q7r-base"] + (["lv2-base"] if tools["lv2"] else [])
    results = {side: [] for side in sides}
    for pair in range(args.pairs):
        # Each side goes first in every other pair.
        for side in (sides if pair % 2 == 0 else list(reversed(sides))):
            prefix = "base_" if side.endswith("-base") else ""
            if side.startswith("q7r"):
                r = run_q7r(pin, tools[prefix + "render"], data, args.sound_id, fs_midi, wav + "-q7r.wav")
            elif side.startswith("lv2"):
                r = run_timer(pin, lv2_command(tools[prefix + "timer"], tools[prefix + "bundle"], data, home, fs_midi,
                                               args.sound_id))
            elif side == "fluid":
                r = run_timer(pin, [tools["timer"], "fluidsynth", bank, fs_midi])
            else:
                r = {"ms": time_command(pin, fluidsynth_command(bank, fs_midi, wav + "-fluidsynth.wav"))}
            results[side].append(r)
    q7r_voices = statistics.median(r["voice_seconds"] for r in results["q7r"])
    fluid_voices = statistics.median(r["voice_seconds"] for r in results["fluid"])
    audio = results["q7r"][0]["audio_s"]

    # Each run of a side that counts its voices by its own count; the LV2 run plays what
    # q7r_render plays, and the fluidsynth program what the C loop plays.
    figures = {side: [per_voice_second(r["ms"], r["voice_seconds"]) for r in results[side]]
               for side in ("q7r", "fluid", "q7r-base") if side in results}
    for lv2, q7r in (("lv2", "q7r"), ("lv2-base", "q7r-base")):
        if lv2 in results:
            voices = statistics.median(r["voice_seconds"] for r in results[q7r])
            figures[lv2] = [per_voice_second(r["ms"], voices) for r in results[lv2]]
    if "cli" in results:
        startup = statistics.median(tools["startup"])
        figures["cli"] = [per_voice_second(r["ms"] - startup, fluid_voices) for r in results["cli"]]
    rows = []
    for ours, theirs, label in (("q7r", "fluid", "q7r_render / FluidSynth C loop"),
                                ("lv2", "fluid", "LV2 run() / FluidSynth C loop"),
                                ("q7r-base", "fluid", "baseline q7r_render / C loop"),
                                ("lv2-base", "fluid", "baseline LV2 run() / C loop"),
                                ("q7r", "cli", "q7r_render / fluidsynth -F")):
        if ours not in figures or theirs not in figures:
            continue
        a, b = statistics.median(figures[ours]), statistics.median(figures[theirs])
        pair_ratios = sorted(x / y for x, y in zip(figures[ours], figures[theirs]))
        rows.append((name, label, q7r_voices / audio, fluid_voices / audio,
                     max(r["peak_voices"] for r in results["q7r"]), max(r["peak_voices"] for r in results["fluid"]),
                     a, b, a / b, pair_ratios[0], pair_ratios[-1]))
    return rows, statistics.median(r["load_ms"] for r in results["q7r"])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build")
    parser.add_argument("--bank", action="append")
    parser.add_argument("--program", type=int, default=1)
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--sound-id", type=int)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1)
    parser.add_argument("--textures", action="store_true")
    parser.add_argument("--no-lv2", action="store_true")
    parser.add_argument("--cli", action="store_true")
    parser.add_argument("--baseline")
    parser.add_argument("--keep")
    args = parser.parse_args()
    if args.sound_id is None:
        args.sound_id = 1 if args.demo else 0
    args.pairs = max(1, args.pairs)

    build = args.build or (os.path.join(root, "build-rel") if os.path.isdir(os.path.join(root, "build-rel"))
                           else os.path.join(root, "build"))
    tools = {
        "render": os.path.join(build, "tools", "q7r_render"),
        "container": os.path.join(build, "tools", "q7r_container"),
        "demo_sounds": os.path.join(build, "tools", "q7r_demo_sounds"),
        "timer": os.path.join(build, "bench", "q7r_run_timer"),
        "writer": os.path.join(build, "bench", "BM_FluidSynthCompare"),
        "bundle": os.path.join(build, "lv2", LV2_URI_BUNDLE),
    }
    needed = ["render", "timer"] + (["demo_sounds"] if args.demo else ["container"]) + \
             ([] if args.bank else ["writer"])
    for key in needed:
        if not os.access(tools[key], os.X_OK):
            die("%s is not built (cmake --build %s --target %s)" % (tools[key], build, os.path.basename(tools[key])))
    if args.baseline:
        base = os.path.abspath(args.baseline)
        tools.update({"base_render": os.path.join(base, "tools", "q7r_render"),
                      "base_timer": os.path.join(base, "bench", "q7r_run_timer"),
                      "base_bundle": os.path.join(base, "lv2", LV2_URI_BUNDLE)})
        for key in ("base_render", "base_timer"):
            if not os.access(tools[key], os.X_OK):
                die("%s is not built" % tools[key])
    tools["lv2"] = not args.no_lv2
    if tools["lv2"]:
        if not os.path.isdir(tools["bundle"]):
            die("%s is not built (cmake --build %s --target Q7RElectricPiano_LV2), or pass --no-lv2"
                % (tools["bundle"], build))
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            die("the LV2 side mounts its data folder on /opt in a namespace of its own: run as root, or pass --no-lv2")
    tools["cli"] = args.cli
    if tools["cli"] and shutil.which("fluidsynth") is None:
        die("the fluidsynth program is not installed (apt-get install fluidsynth)")
    # The rendering thread has the core alone: each program starts on the other cores (where the
    # instrument's own threads stay) and pins its render to it; the fluidsynth program, which
    # renders on its main thread, runs on the core whole.
    cores = sorted(os.sched_getaffinity(0))
    if args.core not in cores or len(cores) < 2 or shutil.which("taskset") is None:
        die("--core %d: needs taskset and another core to start the programs on" % args.core)
    others = ",".join(str(c) for c in cores if c != args.core)
    pin = {"others": ["taskset", "-c", others], "core": ["--core", str(args.core)],
           "whole": ["taskset", "-c", str(args.core)]}

    work = args.keep or tempfile.mkdtemp(prefix="q7r-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        banks = [os.path.abspath(b) for b in args.bank] if args.bank else [TIMGM6MB, os.path.join(work, "large.sf2")]
        if not args.bank:
            made = subprocess.run([tools["writer"], "--write-large-bank", banks[1]], capture_output=True, text=True)
            if made.returncode != 0 or not os.path.isfile(banks[1]):
                die("the large bank could not be written:\n%s" % made.stderr)
        midi_folder = os.path.join(work, "midi")
        os.makedirs(midi_folder, exist_ok=True)
        pieces = [os.path.join(midi_folder, "held-chord-30.mid"), os.path.join(midi_folder, "held-chord-256.mid")]
        write_held_chord(pieces[0], channels=2, keys=15, first_key=48, strikes=strikes_for(30))
        write_held_chord(pieces[1], strikes=strikes_for(256))
        if args.textures:
            made = subprocess.run([tools["render"], "--make-demo-midi", midi_folder], capture_output=True, text=True)
            if made.returncode != 0:
                die("q7r_render --make-demo-midi failed:\n%s" % made.stderr.strip())
            pieces += [os.path.join(midi_folder, n) for n in ("dense-pedal-piano.mid", "chord-320.mid")]
        empty = os.path.join(midi_folder, "empty.mid")
        write_empty(empty)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)

        print("%d Hz, %d-frame blocks, %d voices, core %d, %d pairs per case taken in turn, medians" % (
            RATE, BLOCK, POLYPHONY, args.core, args.pairs))
        print("instrument: %s; FluidSynth: program %d, reverb and chorus off" % (
            "demo set, Sound Id %d" % args.sound_id if args.demo else "one tone on program %d" % args.program,
            args.program))
        header = "%-16s %-32s %11s %9s %11s %11s %6s %11s" % (
            "MIDI", "sides", "voices q/f", "peak q/f", "q us/vs", "f us/vs", "ratio", "pairs")
        goals = []
        for index, bank in enumerate(banks):
            if not os.path.isfile(bank):
                die("no bank %s" % bank)
            data = os.path.join(work, "data-%d" % index)
            if args.demo:
                demo_folder(data, root, tools["demo_sounds"], bank)
            else:
                one_tone_folder(data, tools["container"], bank, args.program)
            if tools["cli"]:
                tools["startup"] = [time_command(pin, fluidsynth_command(bank, empty, os.path.join(work, "empty.wav")))
                                    for _ in range(args.pairs)]
            bank_mb = os.path.getsize(bank) / 1e6
            print()
            print("bank %s (%.1f MB)" % (bank if args.bank or index == 0 else
                                         "written by BM_FluidSynthCompare, one looped sample per key", bank_mb))
            print(header)
            print("-" * len(header))
            loads = []
            for midi in pieces:
                rows, load = compare_piece(args, tools, pin, bank, data, home, midi, work)
                loads.append(load)
                for row in rows:
                    print("%-16s %-32s %5.0f/%-5.0f %4d/%-4d %11.2f %11.2f %6.3f %5.2f-%-5.2f" % row)
                    if row[0] == "held-chord-30" and row[1].startswith("q7r_render /"):
                        goals.append("%s, 30 voices: q7r_render per voice-second at %.3f of FluidSynth's C loop "
                                     "(pairs %.2f-%.2f; goal 0.5 or less)" % (os.path.basename(bank), row[8], row[9],
                                                                             row[10]))
            fs_load = fluid_load_ms(bank)
            q_load = min(loads)
            print("bank load (warm): q7r %.1f ms = %.0f MB/s (its first prepare: also the sound list and the engine); "
                  "fluidsynth %.1f ms = %.0f MB/s" % (q_load, bank_mb / (q_load / 1000.0), fs_load,
                                                      bank_mb / (fs_load / 1000.0)))
        if goals:
            print()
            for line in goals:
                print(line)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
