#pragma once

#include <vector>

#include "instruments/layers/cPluginComponent.h"

// The load-test layer: any note-on starts at least 160 voices of zone layer 1 spread over the
// keys 21 to 108; any note-off releases them all.
class cPluginComponentTest : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 1;
    static constexpr int kVoiceTarget = 160;
    static constexpr int kFirstKey = 21;
    static constexpr int kKeyCount = 88;

    cPluginComponentTest();
    ~cPluginComponentTest() override = default;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void detach() override { releaseAll(); }
    void noteOn(int key, int velocity) override;
    void noteOff(int, int) override { releaseAll(); }
    void allNotesOff() override { releaseAll(); }

    int getVoiceCount() const noexcept { return static_cast<int>(m_voices.size()); }

private:
    void releaseAll() noexcept;

    cPluginBase* m_owner = nullptr;
    std::vector<cPluginVoiceRef> m_voices;
};
