#pragma once

// What the text commands do, carried out by the synthesizer.
class cSynthCmdHandler
{
public:
    virtual ~cSynthCmdHandler() = default;
    virtual void loadFontAtBlock(const char* path, int block) = 0;
    virtual void unloadFont(const char* path) = 0;
    virtual void requestPresets(const char* path) = 0;
    virtual void renameFont(const char* path, const char* newName, int fontIndex) = 0;
    virtual void requestSpace() = 0;
    virtual void requestStatus() = 0;
};
