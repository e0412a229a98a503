#!/usr/bin/env bash
# What a silent instance costs: idle CPU and wake-ups of one process, 10 s after its last note,
# measured over 10 s. Runs in one go, one after the other:
#   ref-jalv      jalv hosting a reference LV2 plug-in that does nothing (the host's own cost)
#   refports-jalv the same with the plug-in's port set (MIDI in, event out, latency, free-wheeling,
#                 enabled): jalv's own work for those ports (it looks the latency port's property
#                 up in the plug-in's data every period), which the plug-in does not control
#   q7r-jalv      jalv hosting the built LV2 plug-in
#   side-jalv     refports-jalv, q7r-jalv before (when given) and q7r-jalv at the same time in one
#                 JACK graph, measured over the same span (a loaded machine weighs on all alike)
#   ref-jalv-ui   jalv.gtk3 with its window, hosting the reference plug-in
#   q7r-jalv-ui   jalv.gtk3 with the plug-in's editor open
#   ref-sa        a JUCE program with the same JUCE and one empty window of the program's size,
#                 playing silence through JACK (bench/IdleReference.cpp: the framework's own cost)
#   sa-jack       the standalone program playing through JACK, its window open
#   side-sa       ref-sa, sa-jack before (when given) and sa-jack at the same time in one JACK
#                 graph, each in its own display, measured over the same span
#   sa-nodev      the standalone program with no audio device it can open, its window open
#   sa-jack-wm    sa-jack on a desktop: a window manager (openbox) runs in its display, as on every
#                 desktop; sa-jack-wm-hidden the same with its window minimised (unmapped)
# Each run prints the process's CPU (utime+stime from /proc/PID/stat, in % of one core) and, per
# thread, its CPU (from the scheduler's run time) and its context switches per second from
# /proc/PID/task/*/status: voluntary ones (the thread went to sleep: its wake-ups) and
# involuntary ones (preempted, which a loaded machine adds).
# Asserts nothing. Needs jackd (Debian's jackd2), jalv, xvfb-run, openbox, a C compiler and
# libX11's headers.
#
# Usage: bench/idle-cpu.sh [BUILD-DIR] [RUN...]   (default build dir: build; default: every run)
# Environment: Q7R_IDLE_PERIOD (JACK period in frames, default 256), Q7R_IDLE_SETTLE (seconds
# from the last note to the start of the measurement, default 10), Q7R_IDLE_SPAN (seconds
# measured, default 10), Q7R_IDLE_BEFORE (a second build folder, or a folder holding lv2/ and
# formats/.../Standalone/ of one: each run of the plug-in or the program is made with it first,
# labelled "before", so both stand side by side in one run), Q7R_IDLE_PRESET (the label of one of
# the plug-in's presets, "Drawbar Organ" say: every run of the plug-in in jalv loads it before its
# notes, so the silence measured is that tone's).
set -u
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(ref-jalv refports-jalv q7r-jalv ref-jalv-ui q7r-jalv-ui ref-sa sa-jack sa-jack-wm sa-jack-wm-hidden sa-nodev)
period=${Q7R_IDLE_PERIOD:-256}
settle=${Q7R_IDLE_SETTLE:-10}
span=${Q7R_IDLE_SPAN:-10}

standalone_in()  # build-dir
{
    find "$1/formats" -path '*/Standalone/Q7R Electric Piano' -type f -perm -u+x | head -n1
}
q7r_uri="https://kestrano.example/plugins/q7r-electric-piano"
ref_uri="https://kestrano.example/bench/idle-reference"
refports_uri="https://kestrano.example/bench/idle-reference-ports"

# What the runs asked for need.
tools=(jackd xvfb-run cc jack_lsp jack_connect)
for run in "${runs[@]}"; do
    case "$run" in
        *jalv*) tools+=(jalv jalv.gtk3) ;;
        *-wm*) tools+=(openbox) ;;
    esac
done
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "idle-cpu: $tool is missing"; exit 2; }
done

# The instrument finds its sounds below /opt only. When allowed to (root), the runs see the demo
# sound set through a private /opt of their own, whatever is installed (or a test has put there
# for a while): the machine's /opt is neither read nor written, and every run plays the same set.
# They get a /dev/shm of their own as well: JACK keeps its server registry there, and another JACK
# server or client on the machine (a test's, another run's) would otherwise share it.
factory="/opt/Kestrano/Q7R Electric Piano"
if [ -z "${Q7R_IDLE_SOUNDS:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    sounds=$(mktemp -d)
    if scripts/install-demo-sounds.sh --data-folder "$sounds" --tool "$build/tools/q7r_demo_sounds" >/dev/null; then
        Q7R_IDLE_SOUNDS="$sounds" unshare -m --propagation private \
            bash -c 'mount --bind "$Q7R_IDLE_SOUNDS" /opt || Q7R_IDLE_SOUNDS=none
                     mount -t tmpfs -o mode=1777 q7r-idle-shm /dev/shm 2>/dev/null
                     Q7R_IDLE_SOUNDS=$Q7R_IDLE_SOUNDS exec "$0" "$@"' \
            "$0" "$build" "${runs[@]}"
        status=$?
        rm -rf "$sounds"
        exit "$status"
    fi
    rm -rf "$sounds"
fi

work=$(mktemp -d)
children=()
cleanup()
{
    for pid in "${children[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A scratch home: nothing of the user's settings is read or written. The update check is off.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<settings version="1.0"><channel value="17"/><updatecheck value="0"/></settings>\n' \
    >"$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting/settings.xml"
export JACK_DEFAULT_SERVER="q7r-idle-$$" JACK_NO_START_SERVER=1
: >"$work/empty-alsa.conf"

# --- The reference plug-in: a MIDI input and two silent outputs, nothing else. ---------------
ref="$work/lv2/idle-reference.lv2"
mkdir -p "$ref"
cat >"$ref/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<$ref_uri> a lv2:Plugin ; lv2:binary <reference.so> ; rdfs:seeAlso <reference.ttl> .
<$refports_uri> a lv2:Plugin ; lv2:binary <reference.so> ; rdfs:seeAlso <reference.ttl> .
EOF
cat >"$ref/reference.ttl" <<EOF
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
<$ref_uri> a lv2:Plugin , lv2:InstrumentPlugin ;
    doap:name "Idle reference" ;
    lv2:optionalFeature lv2:hardRTCapable ;
    lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ;
               atom:supports midi:MidiEvent ; lv2:designation lv2:control ;
               lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out_l" ; lv2:name "Out L" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 2 ; lv2:symbol "out_r" ; lv2:name "Out R" ] .
<$refports_uri> a lv2:Plugin , lv2:InstrumentPlugin ;
    doap:name "Idle reference with the plug-in's ports" ;
    lv2:optionalFeature lv2:hardRTCapable ;
    lv2:requiredFeature <http://lv2plug.in/ns/ext/urid#map> ;
    lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ;
               atom:supports midi:MidiEvent ; lv2:designation lv2:control ;
               lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out_l" ; lv2:name "Out L" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 2 ; lv2:symbol "out_r" ; lv2:name "Out R" ] ,
             [ a lv2:OutputPort , atom:AtomPort ; atom:bufferType atom:Sequence ; lv2:designation lv2:control ;
               lv2:index 3 ; lv2:symbol "out" ; lv2:name "Out" ] ,
             [ a lv2:OutputPort , lv2:ControlPort ; lv2:designation lv2:latency ; lv2:index 4 ;
               lv2:symbol "latency" ; lv2:name "Latency" ;
               lv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional ] ,
             [ a lv2:InputPort , lv2:ControlPort ; lv2:designation lv2:freeWheeling ; lv2:index 5 ;
               lv2:symbol "freeWheeling" ; lv2:name "Free Wheeling" ; lv2:default 0.0 ; lv2:minimum 0.0 ;
               lv2:maximum 1.0 ; lv2:portProperty lv2:toggled , lv2:connectionOptional ] ,
             [ a lv2:InputPort , lv2:ControlPort ; lv2:designation lv2:enabled ; lv2:index 6 ;
               lv2:symbol "enabled" ; lv2:name "Enabled" ; lv2:default 1.0 ; lv2:minimum 0.0 ;
               lv2:maximum 1.0 ; lv2:portProperty lv2:toggled , lv2:connectionOptional ] .
EOF
cat >"$work/reference.c" <<EOF
#include <stdlib.h>
#include <string.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
typedef struct { float* out[2]; LV2_Atom_Sequence* events; float* latency; LV2_URID sequence; } Reference;
static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* f)
{
    (void) d; (void) rate; (void) path;
    Reference* r = calloc(1, sizeof(Reference));
    for (; r && f && *f; ++f)
        if (!strcmp((*f)->URI, LV2_URID__map))
        {
            const LV2_URID_Map* map = (const LV2_URID_Map*) (*f)->data;
            r->sequence = map->map(map->handle, LV2_ATOM__Sequence);
        }
    return r;
}
static void connect(LV2_Handle h, uint32_t port, void* data)
{
    Reference* r = (Reference*) h;
    if (port == 1 || port == 2) r->out[port - 1] = (float*) data;
    if (port == 3) r->events = (LV2_Atom_Sequence*) data;
    if (port == 4) r->latency = (float*) data;
}
/* Silence, and what a plug-in with the other ports writes each period: no events, no latency. */
static void run(LV2_Handle h, uint32_t frames)
{
    Reference* r = (Reference*) h;
    for (int i = 0; i < 2; ++i) if (r->out[i]) memset(r->out[i], 0, frames * sizeof(float));
    if (r->events) { r->events->atom.type = r->sequence; r->events->atom.size = sizeof(LV2_Atom_Sequence_Body); r->events->body.unit = 0; r->events->body.pad = 0; }
    if (r->latency) *r->latency = 0.0f;
}
static void cleanup(LV2_Handle h) { free(h); }
static const LV2_Descriptor descriptors[2] = { { "$ref_uri", instantiate, connect, NULL, run, NULL, cleanup, NULL },
                                               { "$refports_uri", instantiate, connect, NULL, run, NULL, cleanup, NULL } };
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t i) { return i < 2 ? &descriptors[i] : NULL; }
EOF
cc -O2 -shared -fPIC -o "$ref/reference.so" "$work/reference.c" || { echo "idle-cpu: cannot build the reference plug-in"; exit 2; }

# --- A JACK client that plays a few notes into one MIDI input and then releases them all. -----
cat >"$work/notes.c" <<'EOF'
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>
static jack_port_t* out;
static volatile unsigned long frame;
static unsigned long length;
static int process(jack_nframes_t n, void* arg)
{
    (void) arg;
    void* buffer = jack_port_get_buffer(out, n);
    jack_midi_clear_buffer(buffer);
    const unsigned long beat = length / 8;
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        const unsigned long f = frame + i;
        if (f < length && f % beat == 0)
        {
            unsigned char on[3] = { 0x90, (unsigned char) (48 + 4 * (f / beat)), 100 };
            jack_midi_event_write(buffer, i, on, 3);
        }
        if (f < length && f % beat == beat / 2)
        {
            unsigned char off[3] = { 0x80, (unsigned char) (48 + 4 * ((f - beat / 2) / beat)), 0 };
            jack_midi_event_write(buffer, i, off, 3);
        }
    }
    frame += n;
    return 0;
}
int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    jack_client_t* client = jack_client_open("q7r-idle-notes", JackNoStartServer, NULL);
    if (!client) return 1;
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    length = 2 * jack_get_sample_rate(client); /* eight notes in two seconds */
    jack_set_process_callback(client, process, NULL);
    if (jack_activate(client) || jack_connect(client, jack_port_name(out), argv[1])) return 1;
    while (frame < length + length / 4) usleep(10000);
    jack_client_close(client);
    return 0;
}
EOF
cc -O2 -o "$work/notes" "$work/notes.c" -ljack || { echo "idle-cpu: cannot build the note player"; exit 2; }

# --- Minimises the windows of one process, as a user does: the window manager unmaps them. -----
cat >"$work/minimise.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
static Atom pidAtom;
/* Minimises every shown window of the process below w; returns how many. */
static int minimise(Display* d, Window w, long pid)
{
    int found = 0;
    Atom type; int format; unsigned long items, after; unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != NULL && items == 1 && *(long*) data == pid)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            found = XIconifyWindow(d, w, DefaultScreen(d)) != 0;
    }
    if (data) XFree(data);
    Window root, parent, *children = NULL; unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n))
        for (unsigned int i = 0; i < n; ++i) found += minimise(d, children[i], pid);
    if (children) XFree(children);
    return found;
}
int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const int found = minimise(d, DefaultRootWindow(d), atol(argv[1]));
    XSync(d, False);
    XCloseDisplay(d);
    return found > 0 ? 0 : 1;
}
EOF
cc -O2 -o "$work/minimise" "$work/minimise.c" -lX11 || { echo "idle-cpu: cannot build the window minimiser"; exit 2; }

# --- Measuring ---------------------------------------------------------------------------------
snapshot()
{
    python3 - "$1" <<'EOF'
import os, sys
pid = sys.argv[1]
def stat_ticks(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
print("process", stat_ticks(f"/proc/{pid}/stat"))
for tid in os.listdir(f"/proc/{pid}/task"):
    try:
        base = f"/proc/{pid}/task/{tid}"
        status = dict(line.split(":", 1) for line in open(f"{base}/status") if ":" in line)
        voluntary = int(status["voluntary_ctxt_switches"])
        involuntary = int(status["nonvoluntary_ctxt_switches"])
        runtime = int(open(f"{base}/schedstat").read().split()[0])
        name = status["Name"].strip().replace(" ", "_") + ("(main)" if tid == pid else "")
        print("thread", tid, voluntary, involuntary, runtime, name)
    except (OSError, KeyError):
        pass
EOF
}

report()
{
    python3 - "$1" "$2" "$3" "$span" <<'EOF'
import os, sys
label, before, after, span = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
tick = os.sysconf("SC_CLK_TCK")
def read(path):
    process, threads = 0, {}
    for line in open(path):
        parts = line.split()
        if parts[0] == "process":
            process = int(parts[1])
        else:
            threads[parts[1]] = (int(parts[2]), int(parts[3]), int(parts[4]), parts[5])
    return process, threads
p0, t0 = read(before)
p1, t1 = read(after)
rows = []
for tid, (voluntary, involuntary, runtime, name) in t1.items():
    v0, i0, r0, _ = t0.get(tid, (0, 0, 0, name))
    rows.append((name, tid, (voluntary - v0) / span, (involuntary - i0) / span, (runtime - r0) / 1e9 / span * 100))
print(f"== {label}: CPU {(p1 - p0) / tick / span * 100:.2f}% of a core (stat), "
      f"{sum(r[4] for r in rows):.3f}% (run time); wake-ups {sum(r[2] for r in rows):.0f}/s, "
      f"preempted {sum(r[3] for r in rows):.0f}/s")
for name, tid, woke, preempted, cpu in sorted(rows, key=lambda r: -r[2]):
    if woke + preempted >= 0.5 or cpu >= 0.01:
        print(f"   {name:<28} {tid:>8} {woke:8.1f}/s woke {preempted:7.1f}/s preempted {cpu:7.3f}%")
EOF
}

measure()  # label pid midi-port
{
    local label=$1 pid=$2 port=$3
    if [ -n "$port" ]; then
        "$work/notes" "$port" >/dev/null 2>&1 || echo "   ($label: the notes could not be played into $port)"
    fi
    sleep "$settle"
    if ! kill -0 "$pid" 2>/dev/null; then echo "== $label: the process ended"; return; fi
    snapshot "$pid" >"$work/before"
    sleep "$span"
    snapshot "$pid" >"$work/after"
    report "$label" "$work/before" "$work/after"
}

midi_input_of()  # client
{
    for _ in $(seq 1 100); do
        local port
        # jack_lsp prints each port's name, then its properties, then its type.
        port=$(jack_lsp -t -p "$1:" 2>/dev/null |
            awk '/^[^\t ]/ { name = $0; input = 0 } /properties:.*input/ { input = 1 } /midi/ { if (input) { print name; exit } }')
        [ -n "$port" ] && { echo "$port"; return; }
        sleep 0.2
    done
}

stop()  # pid
{
    kill "$1" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" >"$work/jackd.log" 2>&1 &
jack_pid=$!
children+=("$jack_pid")
for _ in $(seq 1 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done
jack_lsp >/dev/null 2>&1 || { echo "idle-cpu: jackd did not start"; cat "$work/jackd.log"; exit 2; }
echo "JACK dummy, 48000 Hz, $period frames; settle $settle s after the last note, measured over $span s"
[ -z "${Q7R_IDLE_PRESET:-}" ] || echo "the plug-in in jalv plays its preset \"$Q7R_IDLE_PRESET\""
if [ -d "${Q7R_IDLE_SOUNDS:-}" ]; then
    echo "sounds: the demo sound set, in a private /opt"
elif [ -d "$factory/Sound" ]; then
    echo "sounds: the installed set in $factory"
else
    echo "sounds: none (the instrument plays silence and its editor says so)"
fi

# jalv's console reads its commands from standard input: a pipe kept open keeps it running.
# Starts jalv and finds the process to watch and its MIDI input: sets started_pid, started_target,
# started_port and started_keep (the write end of its standard input, kept open).
start_jalv()  # label program uri bundle-dir display-wrapper...
{
    local label=$1 program=$2 uri=$3 bundle_dir=$4
    shift 4
    local slug=${label//[^a-z0-9-]/}
    local client="q7r-idle-$slug"
    mkfifo "$work/stdin-$slug"
    LV2_PATH="$work/lv2:$bundle_dir:/usr/lib/lv2" "$@" "$program" -x -n "$client" $( [ "$program" = jalv.gtk3 ] && echo -s ) "$uri" \
        <"$work/stdin-$slug" >"$work/$slug.log" 2>&1 &
    started_pid=$!
    started_log="$work/$slug.log"
    children+=("$started_pid")
    exec {started_keep}>"$work/stdin-$slug"
    # With xvfb-run in front, the process to watch is jalv below it.
    started_target=$started_pid
    if [ $# -gt 0 ]; then
        for _ in $(seq 1 50); do
            started_target=$(pgrep -n -x "$program" -P "$started_pid" 2>/dev/null || true)
            [ -n "$started_target" ] && break
            sleep 0.1
        done
    fi
    started_port=$(midi_input_of "$client")
    [ -n "$started_port" ] || { echo "== $label: no MIDI input appeared"; sed -n 1,20p "$work/$slug.log"; }
    if [ "$uri" = "$q7r_uri" ] && [ -n "${Q7R_IDLE_PRESET:-}" ]; then
        # The preset's subject is the line before the label in the bundle's manifest.
        local preset
        preset=$(grep -h -B3 "rdfs:label \"$Q7R_IDLE_PRESET\"" "$bundle_dir"/*.lv2/manifest.ttl 2>/dev/null |
            grep -o '^<[^>]*>' | tail -n1 | tr -d '<>')
        if [ -n "$preset" ]; then
            echo "preset $preset" >&"$started_keep"
            sleep 2 # the tone is built and chosen
        else
            echo "   ($label: no preset \"$Q7R_IDLE_PRESET\" in $bundle_dir)"
        fi
    fi
}

run_jalv()  # label program uri bundle-dir display-wrapper...
{
    start_jalv "$@"
    measure "$1" "$started_target" "$started_port"
    stop "$started_target"
    exec {started_keep}>&-
    wait "$started_pid" 2>/dev/null
}

# Plays the notes into every port at once, then measures every target over the same span and
# stops them: the caller's labels, targets, ports, pids and keeps (descriptors held open for a
# jalv, or none) list them in one order.
measure_together()
{
    local players=() i
    for i in "${!ports[@]}"; do
        [ -n "${ports[$i]}" ] || continue
        "$work/notes" "${ports[$i]}" >/dev/null 2>&1 &
        players+=($!)
    done
    for i in "${players[@]}"; do wait "$i"; done
    sleep "$settle"
    for i in "${!targets[@]}"; do snapshot "${targets[$i]}" >"$work/before-$i" 2>/dev/null; done
    sleep "$span"
    for i in "${!targets[@]}"; do snapshot "${targets[$i]}" >"$work/after-$i" 2>/dev/null; done
    for i in "${!targets[@]}"; do
        if kill -0 "${targets[$i]}" 2>/dev/null && [ -s "$work/before-$i" ]; then
            report "${labels[$i]}" "$work/before-$i" "$work/after-$i"
        else
            echo "== ${labels[$i]}: the process ended; the end of its output:"
            tail -n 5 "${logs[$i]}" | sed 's/^/   | /'
        fi
    done
    for i in "${!targets[@]}"; do
        stop "${targets[$i]}"
        [ -z "${keeps[$i]:-}" ] || eval "exec ${keeps[$i]}>&-"
        wait "${pids[$i]}" 2>/dev/null
    done
}

# The reference with the plug-in's ports, the plug-in before (when given) and the plug-in, all in
# one JACK graph at once and measured over the same span: whatever else the machine does then
# weighs on all of them alike.
run_side_by_side()
{
    local labels=(refports-side) targets=() ports=() pids=() keeps=() logs=() i
    start_jalv refports-side jalv "$refports_uri" ""
    targets+=("$started_target") ports+=("$started_port") pids+=("$started_pid") keeps+=("$started_keep")
    logs+=("$started_log")
    if [ -n "${Q7R_IDLE_BEFORE:-}" ]; then
        labels+=("q7r-side (before)")
        start_jalv q7r-side-before jalv "$q7r_uri" "$(realpath "$Q7R_IDLE_BEFORE")/lv2"
        targets+=("$started_target") ports+=("$started_port") pids+=("$started_pid") keeps+=("$started_keep")
        logs+=("$started_log")
    fi
    labels+=(q7r-side)
    start_jalv q7r-side jalv "$q7r_uri" "$build/lv2"
    targets+=("$started_target") ports+=("$started_port") pids+=("$started_pid") keeps+=("$started_keep")
    logs+=("$started_log")
    measure_together
}

midi_inputs()  # every MIDI input port of the server, one a line
{
    jack_lsp -t -p 2>/dev/null |
        awk '/^[^\t ]/ { name = $0; input = 0 } /properties:.*input/ { input = 1 } /midi/ { if (input) print name }' | sort
}

# Starts a standalone program (or the reference) in a window of its own and, when it should have
# one, finds the JACK MIDI input it adds: sets started_pid, started_target and started_port.
start_standalone()  # label alsa-config standalone wants-midi [wm]
{
    local label=$1 standalone=$3
    local slug=${label//[^a-z0-9-]/}
    local known
    known=$(midi_inputs)
    # A home of its own, so programs side by side keep their state apart.
    rm -rf "$work/home-$slug"
    cp -r "$HOME" "$work/home-$slug"
    # On a desktop: openbox first in the display, then the program in the shell's place.
    local desktop=()
    [ "${5:-}" = wm ] && desktop=(sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$@"' sh)
    xvfb-run -a "${desktop[@]}" env ALSA_CONFIG_PATH="$2" HOME="$work/home-$slug" \
        XDG_CONFIG_HOME="$work/home-$slug/.config" "$standalone" >"$work/$slug.log" 2>&1 &
    started_pid=$!
    started_log="$work/$slug.log"
    children+=("$started_pid")
    # The program below this xvfb-run, not another one of the same build.
    started_target=
    for _ in $(seq 1 100); do
        started_target=$(pgrep -n -P "$started_pid" -f "^$standalone" 2>/dev/null || true)
        [ -n "$started_target" ] && break
        sleep 0.1
    done
    started_port=
    [ "$4" = midi ] || return 0
    for _ in $(seq 1 100); do
        started_port=$(comm -13 <(echo "$known") <(midi_inputs) | head -n1)
        [ -n "$started_port" ] && return 0
        sleep 0.2
    done
    echo "   ($label: no JACK MIDI input; notes not played)"
}

run_standalone()  # label alsa-config standalone
{
    local wants= wm=
    [[ "$1" == sa-jack* ]] && wants=midi
    [[ "$1" == *-wm* ]] && wm=wm
    start_standalone "$1" "$2" "$3" "$wants" "$wm"
    [ -n "$started_port" ] || sleep 3 # the window opens and the banks load
    if [[ "$1" == *-hidden* ]]; then
        sleep 2
        # In the program's display, with its authority (xvfb-run's).
        env $(tr '\0' '\n' <"/proc/$started_target/environ" | grep -E '^(DISPLAY|XAUTHORITY)=') \
            "$work/minimise" "$started_target" || echo "   ($1: no window of the program to minimise)"
    fi
    measure "$1" "$started_target" "$started_port"
    stop "$started_target"
    wait "$started_pid" 2>/dev/null
}

# The reference program, the program before (when given) and the program, all at once in one
# JACK graph and measured over the same span, as side-jalv does for the plug-in.
run_standalone_side_by_side()
{
    local labels=() targets=() ports=() pids=() keeps=() logs=() i
    if [ -x "$build/bench/q7r_idle_reference" ]; then
        start_standalone ref-sa-side "$work/empty-alsa.conf" "$build/bench/q7r_idle_reference" ""
        labels+=(ref-sa-side) targets+=("$started_target") ports+=("") pids+=("$started_pid") logs+=("$started_log")
    fi
    if [ -n "${Q7R_IDLE_BEFORE:-}" ]; then
        start_standalone sa-side-before "$work/empty-alsa.conf" "$(standalone_in "$(realpath "$Q7R_IDLE_BEFORE")")" midi
        labels+=("sa-side (before)") targets+=("$started_target") ports+=("$started_port") pids+=("$started_pid")
        logs+=("$started_log")
    fi
    start_standalone sa-side "$work/empty-alsa.conf" "$(standalone_in "$build")" midi
    labels+=(sa-side) targets+=("$started_target") ports+=("$started_port") pids+=("$started_pid")
    logs+=("$started_log")
    sleep 3 # the windows open and the banks load
    measure_together
}

# Each run of the plug-in or the program: first with the build before (when given), then this one.
builds=("$build")
labels=("")
if [ -n "${Q7R_IDLE_BEFORE:-}" ]; then
    builds=("$(realpath "$Q7R_IDLE_BEFORE")" "$build")
    labels=(" (before)" "")
fi
for run in "${runs[@]}"; do
    case "$run" in
        ref-jalv) run_jalv "$run" jalv "$ref_uri" "" ;;
        refports-jalv) run_jalv "$run" jalv "$refports_uri" "" ;;
        side-jalv) run_side_by_side ;;
        side-sa) run_standalone_side_by_side ;;
        ref-jalv-ui) run_jalv "$run" jalv.gtk3 "$ref_uri" "" xvfb-run -a ;;
        ref-sa)
            if [ -x "$build/bench/q7r_idle_reference" ]; then
                run_standalone "$run" "$work/empty-alsa.conf" "$build/bench/q7r_idle_reference"
            else
                echo "== $run: $build/bench/q7r_idle_reference is not built"
            fi
            ;;
        q7r-*|sa-*)
            for i in "${!builds[@]}"; do
                b=${builds[$i]}
                label="$run${labels[$i]}"
                case "$run" in
                    q7r-jalv) run_jalv "$label" jalv "$q7r_uri" "$b/lv2" ;;
                    q7r-jalv-ui) run_jalv "$label" jalv.gtk3 "$q7r_uri" "$b/lv2" xvfb-run -a ;;
                    # An ALSA configuration with no device: the program falls back to JACK.
                    sa-jack|sa-jack-wm|sa-jack-wm-hidden) run_standalone "$label" "$work/empty-alsa.conf" "$(standalone_in "$b")" ;;
                    sa-nodev) JACK_DEFAULT_SERVER="q7r-none-$$" run_standalone "$label" "$work/empty-alsa.conf" "$(standalone_in "$b")" ;;
                    *) echo "idle-cpu: no run named $run" ;;
                esac
            done
            ;;
        *) echo "idle-cpu: no run named $run" ;;
    esac
done
