/*
 * Loads libjack on the first call, trying the versioned library name before the plain one, and
 * fills one static table of function pointers. If any required function is missing, clientOpen is
 * cleared, and that one pointer is what get checks to decide between the table and null. The
 * handle is never closed, because the table's pointers point into the loaded library.
 */
#include "formats/standalone/JackLibrary.h"

#include <type_traits>

#include <dlfcn.h>

const JackLibrary* JackLibrary::get()
{
    // A function-local static, so the lookup runs once, and C++ makes its first initialisation
    // thread-safe.
    static const JackLibrary library = [] {
        JackLibrary l;
        void* handle = dlopen("libjack.so.0", RTLD_LAZY);
        if (handle == nullptr)
            handle = dlopen("libjack.so", RTLD_LAZY);
        if (handle == nullptr)
            return l;
        bool complete = true;
        const auto find = [handle, &complete](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            // Once a single lookup fails, complete stays false for the rest.
            complete = complete && fn != nullptr;
        };
        find(l.clientOpen, "jack_client_open");
        find(l.clientClose, "jack_client_close");
        find(l.portRegister, "jack_port_register");
        find(l.portName, "jack_port_name");
        find(l.portGetBuffer, "jack_port_get_buffer");
        find(l.portGetLatencyRange, "jack_port_get_latency_range");
        find(l.getPorts, "jack_get_ports");
        find(l.free, "jack_free");
        find(l.connect, "jack_connect");
        find(l.setProcessCallback, "jack_set_process_callback");
        find(l.setXrunCallback, "jack_set_xrun_callback");
        find(l.onShutdown, "jack_on_shutdown");
        find(l.activate, "jack_activate");
        find(l.deactivate, "jack_deactivate");
        find(l.getSampleRate, "jack_get_sample_rate");
        find(l.getBufferSize, "jack_get_buffer_size");
        find(l.midiGetEventCount, "jack_midi_get_event_count");
        find(l.midiEventGet, "jack_midi_event_get");
        // Callers then see one test on clientOpen instead of one test per function.
        if (!complete)
            l.clientOpen = nullptr;
        // Looked up after the completeness check, so a libjack without these hooks stays usable;
        // callers test both pointers before use.
        l.setErrorFunction = reinterpret_cast<decltype(l.setErrorFunction)>(dlsym(handle, "jack_set_error_function"));
        l.setInfoFunction = reinterpret_cast<decltype(l.setInfoFunction)>(dlsym(handle, "jack_set_info_function"));
        return l;
    }();
    return library.clientOpen != nullptr ? &library : nullptr;
}
