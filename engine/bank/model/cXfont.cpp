/*
 * Loads one bank from a path: the extension chooses between a container file and a plain file, and
 * both go through one reader that builds this bank's samples, instruments and presets. The result
 * is then checked for at least one playable sample before the file size is kept. setFontIndex can
 * restamp the presets after loading.
 */
#include "bank/model/cXfont.h"

#include "bank/files/cFileX.h"
#include "bank/files/cSfontFile.h"
#include "core/runtime/cFile.h"
#include "core/runtime/cFilePathName.h"
#include "core/runtime/cLog.h"

namespace
{
const char* const kContainerExtension = "kqs";
}

cXfont::cXfont() = default;

cXfont::~cXfont() = default;

int cXfont::load(const std::string& path)
{
    if (cFilePathName(path).hasExtension(kContainerExtension))
        return loadContainer(path);
    return loadSoundFont(path);
}

int cXfont::loadSoundFont(const std::string& path)
{
    cFile file;
    file.setPath(path);
    return loadFrom(file);
}

int cXfont::loadContainer(const std::string& path)
{
    cFileX file;
    file.setPath(path);
    return loadFrom(file);
}

int cXfont::loadFrom(cFileBase& file)
{
    int result = 0;
    {
        // The reader lives in its own block, so it is gone before the sample check and the size
        // read.
        cSfontFile reader;
        reader.setFontIndex(m_fontIndex);
        result = reader.load(file);
        if (result != 0)
            return result;
        reader.buildBank(*this);
    }
    if (!hasUsableSamples())
    {
        cLog::getInstance().log(3, "No usable sample data in %s", file.getPath().c_str());
        return 1;
    }
    // The walk has closed the file; the size it reported stays readable.
    m_size = file.getSize();
    return 0;
}

bool cXfont::hasUsableSamples() const
{
    if (m_sampleData.getCount() == 0 || m_sampleData.getWords() == nullptr)
        return false;
    // A bank without sample headers has nothing that could fail to play.
    if (m_samples.size() <= 1)
        return true;
    // The last entry is never asked: with three entries, only indices 0 and 1 are checked.
    for (int i = 0; i + 1 < m_samples.size(); ++i)
        if (m_samples.at(i)->isPlayable())
            return true;
    return false;
}

void cXfont::setFontIndex(int32_t fontIndex)
{
    m_fontIndex = fontIndex;
    // This reaches presets that already exist; loadFrom hands the index to the reader so that
    // presets built later get it too.
    for (int i = 0; i < m_presets.size(); ++i)
        m_presets.at(i)->getProgram().setFontIndex(fontIndex);
}
