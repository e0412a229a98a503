#!/usr/bin/env python3
"""Renders the same MIDI files with the same bank through q7r_render and through Debian's
FluidSynth, side by side, and prints processing time per voice-second for each, their ratio, and
bank load speed in MB/s.

Usage: bench/compare-fluidsynth.py [--build DIR] [--bank FILE.sf2] [--sound-id N] [--program N]
                                   [--runs N] [--keep DIR]

  --build   build tree holding tools/q7r_render and tools/q7r_demo_sounds (default: build-rel
            when it exists, else build; a Release build gives the figures a user sees)
  --bank    SoundFont 2 bank both engines play (default /usr/share/sounds/sf2/TimGM6mb.sf2)
  --sound-id  the tone q7r_render plays (default 1, "Bright Piano": the bank's program 1 played
            as it is, with no modelled layers, so both engines play the same zones)
  --program the General MIDI program FluidSynth plays (default 1); it gets a copy of each MIDI
            file with this program selected on every melodic channel at its start
  --runs    runs per measurement; the fastest counts (default 3)
  --keep    keep the MIDI files, the data folder and the rendered WAV files in DIR

The MIDI files: the render tool's two demo textures (q7r_render --make-demo-midi) and held
chords of 30 and 256 notes (keys on two or four channels, held by the pedal). FluidSynth renders with
-F (fast render), -z 64, reverb and chorus off and its polyphony raised to the engine's 320 voices.

FluidSynth's time is measured twice: as the command line runs it (wall time of the render minus
the wall time of the same command on an empty MIDI file, which loads the bank and starts up),
and inside libfluidsynth's render calls (the figure that matches q7r_render's processing time,
which counts only the processor's block calls). Its voice-seconds and bank load time come from
libfluidsynth through ctypes. To get FluidSynth: apt-get install fluidsynth (the package also
brings libfluidsynth3).
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
BLOCK = 64
POLYPHONY = 320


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


def write_held_chord(path, channels=4, keys=64, first_key=36):
    """Pedal down, then channels x keys notes struck within a quarter second and held by the pedal
    for four seconds. Distinct channels keep FluidSynth from releasing a restruck key."""
    events = []
    for ch in range(channels):
        events.append((0, bytes([0xB0 | ch, 64, 127])))
    tick = 10
    for ch in range(channels):
        for k in range(keys):
            events.append((tick, bytes([0x90 | ch, first_key + k, 100])))
            events.append((tick + 48, bytes([0x80 | ch, first_key + k, 64])))
            tick += 1
    release = 10 + 4 * 960
    for ch in range(channels):
        events.append((release, bytes([0xB0 | ch, 64, 0])))
    events.append((release + 240, bytes([0xB0, 7, 100])))
    write_midi(path, events)


def with_program(source, path, program):
    """Copies a MIDI file with program changes to `program` at tick 0 on every melodic channel,
    placed at the start of its first track."""
    data = open(source, "rb").read()
    at = data.find(b"MTrk")
    if at < 0:
        die("%s has no track" % source)
    length = struct.unpack(">I", data[at + 4:at + 8])[0]
    changes = b"".join(bytes([0, 0xC0 | ch, program]) for ch in range(16) if ch != 9)
    with open(path, "wb") as f:
        f.write(data[:at] + b"MTrk" + struct.pack(">I", length + len(changes)) + changes + data[at + 8:])


def write_empty(path):
    write_midi(path, [(1, bytes([0xB0, 7, 100]))])


# ---------------------------------------------------------------------------------------------
# The two engines

def run_q7r(render, data_folder, sound_id, midi, wav):
    result = subprocess.run([render, "--block", str(BLOCK), "--rate", str(RATE), "--tail", "0",
                             "--sound-id", str(sound_id), data_folder, midi, wav], capture_output=True, text=True)
    if result.returncode != 0:
        die("q7r_render failed on %s:\n%s" % (midi, result.stderr))
    out = result.stdout

    def number(pattern):
        m = re.search(pattern, out, re.M)
        if not m:
            die("q7r_render printed no '%s'" % pattern)
        return float(m.group(1))

    return {
        "processing_ms": number(r"^processing\s+([\d.]+) ms"),
        "load_ms": number(r"^bank load\s+([\d.]+) ms"),
        "voice_seconds": number(r"^voice-seconds\s+([\d.]+)"),
        "peak_voices": number(r"^peak voices\s+(\d+)"),
        "audio_s": number(r"^audio\s+([\d.]+) s"),
    }


def fluidsynth_command(bank, midi, wav):
    return ["fluidsynth", "-q", "-n", "-i", "-F", wav, "-r", str(RATE), "-z", str(BLOCK),
            "-R", "0", "-C", "0", "-o", "synth.polyphony=%d" % POLYPHONY, bank, midi]


def time_command(command):
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        die("%s failed:\n%s" % (" ".join(command), result.stderr))
    return elapsed * 1000.0


class FluidLibrary:
    """The parts of libfluidsynth the comparison needs: bank load time, and a render in 64-frame
    blocks with the player driven by the rendered samples, counting the sounding voices."""

    def __init__(self):
        name = ctypes.util.find_library("fluidsynth")
        if name is None:
            raise OSError("libfluidsynth not found")
        lib = ctypes.CDLL(name)
        vp, cp, ci = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
        for fn, res, args in [
            ("new_fluid_settings", vp, []),
            ("delete_fluid_settings", None, [vp]),
            ("fluid_settings_setint", ci, [vp, cp, ci]),
            ("fluid_settings_setnum", ci, [vp, cp, ctypes.c_double]),
            ("fluid_settings_setstr", ci, [vp, cp, cp]),
            ("new_fluid_synth", vp, [vp]),
            ("delete_fluid_synth", None, [vp]),
            ("fluid_synth_sfload", ci, [vp, cp, ci]),
            ("fluid_synth_write_float", ci, [vp, ci, vp, ci, ci, vp, ci, ci]),
            ("fluid_synth_get_active_voice_count", ci, [vp]),
            ("new_fluid_player", vp, [vp]),
            ("delete_fluid_player", None, [vp]),
            ("fluid_player_add", ci, [vp, cp]),
            ("fluid_player_play", ci, [vp]),
            ("fluid_player_get_status", ci, [vp]),
        ]:
            f = getattr(lib, fn)
            f.restype = res
            f.argtypes = args
        self.lib = lib

    def _synth(self):
        lib = self.lib
        settings = lib.new_fluid_settings()
        lib.fluid_settings_setnum(settings, b"synth.sample-rate", float(RATE))
        lib.fluid_settings_setint(settings, b"synth.polyphony", POLYPHONY)
        lib.fluid_settings_setint(settings, b"synth.reverb.active", 0)
        lib.fluid_settings_setint(settings, b"synth.chorus.active", 0)
        lib.fluid_settings_setstr(settings, b"player.timing-source", b"sample")
        lib.fluid_settings_setint(settings, b"synth.lock-memory", 0)
        return settings, lib.new_fluid_synth(settings)

    def load_ms(self, bank):
        lib = self.lib
        settings, synth = self._synth()
        start = time.perf_counter()
        font = lib.fluid_synth_sfload(synth, bank.encode(), 1)
        elapsed = (time.perf_counter() - start) * 1000.0
        lib.delete_fluid_synth(synth)
        lib.delete_fluid_settings(settings)
        if font < 0:
            die("libfluidsynth cannot load %s" % bank)
        return elapsed

    def render(self, bank, midi):
        lib = self.lib
        settings, synth = self._synth()
        if lib.fluid_synth_sfload(synth, bank.encode(), 1) < 0:
            die("libfluidsynth cannot load %s" % bank)
        player = lib.new_fluid_player(synth)
        lib.fluid_player_add(player, midi.encode())
        lib.fluid_player_play(player)
        left = (ctypes.c_float * BLOCK)()
        right = (ctypes.c_float * BLOCK)()
        busy = 0.0
        voice_blocks = 0
        blocks = 0
        peak = 0
        playing = 1
        while lib.fluid_player_get_status(player) == playing:
            start = time.perf_counter()
            lib.fluid_synth_write_float(synth, BLOCK, left, 0, 1, right, 0, 1)
            busy += time.perf_counter() - start
            voices = lib.fluid_synth_get_active_voice_count(synth)
            voice_blocks += voices
            peak = max(peak, voices)
            blocks += 1
        lib.delete_fluid_player(player)
        lib.delete_fluid_synth(synth)
        lib.delete_fluid_settings(settings)
        return {
            "processing_ms": busy * 1000.0,
            "voice_seconds": voice_blocks * BLOCK / RATE,
            "peak_voices": peak,
            "audio_s": blocks * BLOCK / RATE,
        }


# ---------------------------------------------------------------------------------------------

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build")
    parser.add_argument("--bank", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--sound-id", type=int, default=1)
    parser.add_argument("--program", type=int, default=1)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep")
    args = parser.parse_args()

    build = args.build or (os.path.join(root, "build-rel") if os.path.isdir(os.path.join(root, "build-rel"))
                           else os.path.join(root, "build"))
    render = os.path.join(build, "tools", "q7r_render")
    demo_sounds = os.path.join(build, "tools", "q7r_demo_sounds")
    for tool in (render, demo_sounds):
        if not os.access(tool, os.X_OK):
            die("%s is not built (cmake --build %s --target q7r_render q7r_demo_sounds)" % (tool, build))
    if shutil.which("fluidsynth") is None:
        die("fluidsynth is not installed: apt-get install fluidsynth")
    bank = os.path.abspath(args.bank)
    if not os.path.isfile(bank):
        die("no bank %s (Debian package timgm6mb-soundfont, or pass --bank)" % bank)
    try:
        fluid = FluidLibrary()
    except OSError as error:
        die("%s: apt-get install fluidsynth (it brings libfluidsynth3)" % error)

    work = args.keep or tempfile.mkdtemp(prefix="q7r-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        data = os.path.join(work, "data")
        if not os.path.isdir(data):
            installed = subprocess.run([os.path.join(root, "scripts", "install-demo-sounds.sh"), "--data-folder",
                                        data, "--tool", demo_sounds, "--bank", bank], capture_output=True, text=True)
            if installed.returncode != 0:
                # A bank the demo set cannot be made from (one too large for the format's indices,
                # for one) is refused by the tool with its reason.
                die("the demo set could not be made from %s:\n%s" % (bank, (installed.stderr + installed.stdout).strip()))
        midi_folder = os.path.join(work, "midi")
        made = subprocess.run([render, "--make-demo-midi", midi_folder], capture_output=True, text=True)
        if made.returncode != 0:
            die("q7r_render --make-demo-midi failed:\n%s" % made.stderr.strip())
        chord = os.path.join(midi_folder, "held-chord-256.mid")
        write_held_chord(chord)
        write_held_chord(os.path.join(midi_folder, "held-chord-30.mid"), channels=2, keys=15, first_key=48)
        empty = os.path.join(midi_folder, "empty.mid")
        write_empty(empty)
        pieces = [os.path.join(midi_folder, name)
                  for name in ("held-chord-30.mid", "dense-pedal-piano.mid", "chord-320.mid",
                               "held-chord-256.mid")]

        runs = max(1, args.runs)
        bank_mb = os.path.getsize(bank) / 1e6
        print("bank %s (%.1f MB), %d Hz, %d-frame blocks, best of %d runs" % (bank, bank_mb, RATE, BLOCK, runs))
        print("q7r plays Sound Id %d, FluidSynth program %d" % (args.sound_id, args.program))
        print()
        header = "%-22s %-10s %8s %8s %10s %12s" % ("MIDI", "engine", "voices", "peak", "time ms",
                                                      "us/voice-s")
        print(header)
        print("-" * len(header))

        q7r_load = []
        fs_startup = min(time_command(fluidsynth_command(bank, empty, os.path.join(work, "empty.wav")))
                         for _ in range(runs))
        for midi in pieces:
            name = os.path.basename(midi)
            wav = os.path.join(work, name.replace(".mid", ""))
            q = min((run_q7r(render, data, args.sound_id, midi, wav + "-q7r.wav") for _ in range(runs)),
                    key=lambda r: r["processing_ms"])
            q7r_load.append(q["load_ms"])
            fs_midi = wav + "-fluidsynth.mid"
            with_program(midi, fs_midi, args.program)
            f = min((fluid.render(bank, fs_midi) for _ in range(runs)), key=lambda r: r["processing_ms"])
            cli = min(time_command(fluidsynth_command(bank, fs_midi, wav + "-fluidsynth.wav"))
                      for _ in range(runs)) - fs_startup

            def per_voice(ms, voice_seconds):
                return 1000.0 * ms / voice_seconds if voice_seconds > 0 else float("nan")

            q_pv = per_voice(q["processing_ms"], q["voice_seconds"])
            f_pv = per_voice(f["processing_ms"], f["voice_seconds"])
            cli_pv = per_voice(cli, f["voice_seconds"])
            for engine, r, ms, pv in (("q7r", q, q["processing_ms"], q_pv),
                                      ("fluidsynth", f, f["processing_ms"], f_pv),
                                      ("fs (CLI)", f, cli, cli_pv)):
                print("%-22s %-10s %8.1f %8d %10.1f %12.1f" % (
                    name, engine, r["voice_seconds"] / r["audio_s"] if r["audio_s"] else 0.0, r["peak_voices"],
                    ms, pv))
            print("%-22s ratio q7r/fluidsynth: %.2f per voice-second, %.2f in time (CLI: %.2f, %.2f)" % (
                "", q_pv / f_pv, q["processing_ms"] / f["processing_ms"], q_pv / cli_pv,
                q["processing_ms"] / cli))
            print()

        fs_load = min(fluid.load_ms(bank) for _ in range(runs))
        best_q7r_load = min(q7r_load)
        print("bank load (warm): q7r %.1f ms = %.0f MB/s; fluidsynth %.1f ms = %.0f MB/s" % (
            best_q7r_load, bank_mb / (best_q7r_load / 1000.0), fs_load, bank_mb / (fs_load / 1000.0)))
        print("(q7r's load is the first prepare: it also reads the sound list and builds the engine)")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
