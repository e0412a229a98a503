/*
 * Declares, as plain C structs of fields and function pointers, the CLAP types that pass between
 * this plug-in and its host; wrapping them in extern "C" keeps the names unmangled and the layouts
 * those of C, so no field may be reordered, resized or removed without breaking the other side.
 * Control runs from clap_plugin_entry_t through get_factory to clap_plugin_factory_t, whose
 * create_plugin yields a clap_plugin_t. That plug-in's get_extension and the host's get_extension
 * hand out the extension structs below by id string. Each process call then brings a
 * clap_process_t with its buffers and event lists. Another loaded copy of the plug-in also calls
 * get_factory, asking for the sounding record.
 */
#pragma once

// The part of the CLAP 1.2 binary interface this plug-in speaks: entry, plug-in factory,
// host and plug-in objects, processing and events, and the extensions we offer or use.
// Layouts follow the published C interface exactly; every function is a plain C call.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- version --------------------------------------------------------------------------
typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 0
// Brace initializer for every clap_version field the plug-in fills, giving {1, 2, 0} here.
#define CLAP_VERSION_INIT { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

// Hosts and plug-ins of version 1.x understand each other.
static inline bool clap_version_is_compatible(clap_version_t v)
{
    // Only the major number decides: a host reporting 1.0.0 passes against this 1.2.0, and one
    // reporting 0.9.0 is refused.
    return v.major >= 1;
}

typedef uint32_t clap_id;
// UINT32_MAX (4294967295) marks "no id", for example an audio port with no in-place pair.
#define CLAP_INVALID_ID UINT32_MAX
// Capacities of the fixed char arrays in the port and parameter info structs, the terminating null
// included.
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

// ---- host -----------------------------------------------------------------------------
typedef struct clap_host
{
    clap_version_t clap_version;
    // The host's own pointer; the plug-in passes it on and never reads it.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The caller casts the returned pointer to the struct that matches the id, for example
    // clap_host_params_t for CLAP_EXT_PARAMS.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// ---- events ---------------------------------------------------------------------------
typedef struct clap_event_header
{
    // size is the byte count of the whole event, header included, so a reader can step over a type
    // it does not handle; time is the frame within the block.
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    // type means one of the values below only when space_id is CLAP_CORE_EVENT_SPACE_ID.
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

#define CLAP_CORE_EVENT_SPACE_ID 0

enum
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum
{
    // These numbers are fixed by the interface: a reader picks the struct to cast a header to by
    // them, so changing one misreads every event of that kind.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Key, channel, port and note id use -1 as a wildcard.
typedef struct clap_event_note
{
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;

typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    // The cookie from this parameter's clap_param_info, handed back with each change.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    // A short MIDI 1.0 message: a status byte and up to two data bytes, for example 0x90, 60, 100
    // for a note-on of middle C.
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex
{
    clap_event_header_t header;
    uint16_t port_index;
    // Only a pointer and a length: the sysex bytes themselves are not part of the event.
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

// Kept opaque: only its address travels through the process call.
typedef struct clap_event_transport clap_event_transport_t;

typedef struct clap_input_events
{
    void* ctx;
    // A reader asks size once, then get for each index from 0 up to size − 1, casting each header
    // by its type.
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // False when the event was not taken.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- process --------------------------------------------------------------------------
typedef struct clap_audio_buffer
{
    // Per channel, one buffer pointer; which of the two arrays is filled follows the port's 64-bit
    // flags.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set means channel n holds one value for the whole block; only the first 64 channels
    // can be flagged.
    uint64_t constant_mask;
} clap_audio_buffer_t;

enum
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process
{
    int64_t steady_time;
    // Every buffer holds frames_count frames, and every event time falls within them.
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---- plug-in --------------------------------------------------------------------------
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
} clap_plugin_descriptor_t;

#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"
#define CLAP_PLUGIN_FEATURE_SYNTHESIZER "synthesizer"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"

typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    // Calls come in a fixed order: init after creation, activate before start_processing, process
    // only between start_processing and stop_processing, then deactivate and destroy.
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    // The TonesReady query, among others, is answered here by its CLAP id.
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// ---- factory and entry ----------------------------------------------------------------
#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    // plugin_id must match the id of a descriptor that get_plugin_descriptor hands out.
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // Besides CLAP_PLUGIN_FACTORY_ID, another copy's recordOf asks this with
    // sharedSounding::kClapFactoryId and reads the answer as its sounding record; a null answer
    // leaves that copy keeping its own.
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// ---- audio ports ----------------------------------------------------------------------
#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

enum
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The input port sharing its buffers with this output, or CLAP_INVALID_ID when there is none.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// ---- note ports -----------------------------------------------------------------------
#define CLAP_EXT_NOTE_PORTS "clap.note-ports"

enum
{
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects;
    // A single dialect bit, one of those set in supported_dialects.
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// ---- params ---------------------------------------------------------------------------
#define CLAP_EXT_PARAMS "clap.params"

enum
{
    // Bit positions are fixed by the interface, gaps included (1 << 10, 1 << 15, 1 << 16), so the
    // flags cannot be renumbered.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info
{
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    // default_value lies between min_value and max_value, and the host shows and automates within
    // that range.
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter changes both ways while no process call runs.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

enum
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

typedef struct clap_host_params
{
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---- state ----------------------------------------------------------------------------
#define CLAP_EXT_STATE "clap.state"

// read returns the bytes read, 0 at the end of the stream, -1 on error.
typedef struct clap_istream
{
    void* ctx;
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// write returns the bytes written, -1 on error.
typedef struct clap_ostream
{
    void* ctx;
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state
{
    // Through these streams, a load that gets fewer bytes than it asked for reads again until it
    // has them, stopping at 0 and failing at -1.
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// ---- gui ------------------------------------------------------------------------------
#define CLAP_EXT_GUI "clap.gui"
#define CLAP_WINDOW_API_X11 "x11"

// Wide enough to hold an X11 window id.
typedef unsigned long clap_xwnd;

typedef struct clap_window
{
    // The api string decides which union member is valid; with CLAP_WINDOW_API_X11 only x11 may be
    // read.
    const char* api;
    union
    {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    // A host asks is_api_supported first, then create, sizes and parents the window, shows and
    // hides it, and ends with destroy.
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    // The call by which a plug-in tells its host that an editor closed; was_destroyed says whether
    // the editor is gone or only hidden.
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---- event-loop integration (Linux): lets the editor's X11 and message queue run on the
// host's main thread instead of a thread of our own.
#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    // The host calls this on its main thread when a registered descriptor is ready; flags say
    // which of read, write or error.
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

typedef struct clap_plugin_timer_support
{
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // The host writes the new timer's id through timer_id; on_timer later receives that same id.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

// ---- render mode: the host tells the plug-in when it renders offline (an export), where blocks
// come as fast as they are made and need not keep time.
#define CLAP_EXT_RENDER "clap.render"

enum
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    // True asks the host never to render this plug-in faster than real time, even offline.
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

} // extern "C"
