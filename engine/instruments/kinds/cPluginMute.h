#pragma once

#include "instruments/model/cPluginBase.h"

// The silent instrument (no preset, and the unused type numbers): no layers, no effect module;
// it swallows notes and controllers and never takes a voice.
class cPluginMute : public cPluginBase
{
public:
    cPluginMute() = default;
    ~cPluginMute() override = default;

    void createComponents() override {}
    bool onNoteOn(int, int) override { return true; }
    bool onNoteOff(int, int) override { return true; }
    bool onControlChange(int, int) override { return true; }
    bool onAllNotesOff() override { return true; }
};
