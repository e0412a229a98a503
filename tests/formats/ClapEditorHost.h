// One instance of the product's CLAP file with its editor in a host's X window, as a host drives
// it through the gui extension: the plug-in's message loop runs on the host's timers.
#pragma once

#include <cstdint>
#include <ostream>

#include "ClapProductModule.h"
#include "ClapTestHost.h"

namespace clapTest
{
struct Size
{
    int width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const Size& s)
{
    return out << s.width << " x " << s.height;
}

class EditorHost
{
public:
    EditorHost()
    {
        auto* p = instance.plugin;
        gui = p != nullptr ? static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI)) : nullptr;
        timers = p != nullptr ? static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT))
                              : nullptr;
    }
    ~EditorHost() { close(); }
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    bool ready() const { return instance.ready() && gui != nullptr && timers != nullptr; }
    // Made, put in the host's window (an X window id) and shown; false where the plug-in refuses.
    bool open(unsigned long parent)
    {
        instance.host.guiClosed = 0;
        instance.host.guiDestroyed = false;
        if (!gui->create(instance.plugin, CLAP_WINDOW_API_X11, false))
            return false;
        created = true;
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui->set_parent(instance.plugin, &window) && gui->show(instance.plugin);
    }
    void close()
    {
        if (created)
            gui->destroy(instance.plugin);
        created = false;
    }
    // One turn of the host's loop.
    void serve()
    {
        for (const clap_id id : instance.host.timers)
            timers->on_timer(instance.plugin, id);
    }
    // Whether the plug-in told the host that its editor closed for good.
    bool closedByPlugIn() const { return instance.host.guiClosed > 0 && instance.host.guiDestroyed; }

    Size size() const
    {
        uint32_t w = 0, h = 0;
        return gui->get_size(instance.plugin, &w, &h) ? Size { int(w), int(h) } : Size {};
    }
    bool adjust(Size& s) const
    {
        auto w = static_cast<uint32_t>(s.width), h = static_cast<uint32_t>(s.height);
        const bool adjusted = gui->adjust_size(instance.plugin, &w, &h);
        s = { int(w), int(h) };
        return adjusted;
    }
    bool set(Size s) const { return gui->set_size(instance.plugin, uint32_t(s.width), uint32_t(s.height)); }

    Instance instance { clapProduct::module().factory };
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;

private:
    bool created = false;
};
}
