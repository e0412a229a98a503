#include "formats/standalone/StateFile.h"

#include <sys/stat.h>

#include <cstdio>

#include "plugin/userdata/cUserFile.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
const juce::Identifier kRoot("PROPERTIES");
const char* const kValue = "VALUE";

// The text a value holds, as the framework's own properties file reads it: a value held as an
// element is its text, written with what is beyond ASCII raw (as every file is written), so that
// the parser that reads it back when the program asks for it meets no more references than needed.
juce::String heldText(const juce::XmlElement& value)
{
    if (const auto* element = value.getFirstChildElement())
    {
        const auto text = cUserXml::toText(*element, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    }
    return value.getStringAttribute("val");
}
}

std::unique_ptr<juce::XmlElement> StateFile::parse(const void* data, size_t size, juce::String& reason)
{
    juce::String text;
    if (!cUserXml::decodeText(data, size, text))
    {
        reason = "it is not UTF-8 text";
        return {};
    }
    reason = cUserXml::checkText(text);
    if (reason.isNotEmpty())
        return {};
    auto root = cUserXml::parseText(text, "state file");
    if (root == nullptr)
        reason = "it is not well-formed XML";
    else if (!root->hasTagName(kRoot.toString()))
    {
        reason = "its root element is <" + cUtf8::shortened(root->getTagName(), 40) + ">";
        root.reset();
    }
    else
        // A value kept as text may be XML that the framework parses as it stands (the audio setup
        // through getXmlValue): it is measured as the text it holds, which for a value held as an
        // element is written anew, its raw quotes now references.
        for (auto* value : root->getChildWithTagNameIterator(kValue))
            if (const auto text = heldText(*value); text.containsChar('<'))
                if (const auto refusal = cUserXml::checkText(text); refusal.isNotEmpty())
                {
                    reason = "its value \"" + cUtf8::shortened(value->getStringAttribute("name"), 40) + "\" would be "
                             + refusal;
                    root.reset();
                    break;
                }
    return root;
}

StateFile::StateFile(const juce::File& file, int millisecondsBeforeSaving)
    : juce::PropertySet(false), m_file(cUserFile::resolveLinks(file)), m_delay(millisecondsBeforeSaving)
{
    auto read = cUserFile::read(m_file);
    std::unique_ptr<juce::XmlElement> root;
    if (read.ok())
        root = parse(read.data.getData(), read.data.getSize(), m_opened.reason);
    else if (read.status != cUserFile::ReadStatus::missing && read.status != cUserFile::ReadStatus::danglingLink)
        m_opened.reason = read.reason;
    if (root != nullptr)
    {
        m_readBytes = std::move(read.data);
        // As the framework's own properties file reads them: a value held as an element is
        // its text.
        for (auto* value : root->getChildWithTagNameIterator(kValue))
        {
            const auto name = value->getStringAttribute("name");
            if (name.isEmpty())
                continue;
            getAllProperties().set(name, heldText(*value));
        }
        m_taken = getAllProperties();
        return;
    }
    if (m_opened.reason.isEmpty())
        return;
    // Refused: the file is kept whole beside its target, under a name no later start reuses, so
    // that the defaults this run writes never replace it.
    m_opened.refused = true;
    for (int n = 1; n < 100; ++n)
    {
        const auto aside = m_file.getSiblingFile(m_file.getFileName() + ".refused" + (n > 1 ? "-" + juce::String(n) : ""));
        if (aside.exists() || aside.isSymbolicLink())
            continue;
        if (std::rename(m_file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            m_opened.keptAs = aside;
        break;
    }
}

StateFile::~StateFile()
{
    stopTimer();
    saveIfNeeded();
}

juce::String StateFile::describeRefusal() const
{
    if (!m_opened.refused)
        return {};
    juce::String text;
    text << "The saved state " << m_file.getFullPathName() << " could not be read (" << cUtf8::shortened(m_opened.reason, 200)
         << "), so the "
         << "program starts with its defaults. ";
    if (m_opened.keptAs != juce::File())
        text << "The file is kept as " << m_opened.keptAs.getFullPathName() << ".";
    else
        text << "It could not be moved aside, and is not replaced.";
    return text;
}

void StateFile::propertyChanged()
{
    if (refuseChange)
        if (const auto why = refuseChange(); why.isNotEmpty())
        {
            {
                const juce::ScopedLock lock(getLock());
                getAllProperties() = m_taken;
            }
            failed(why);
            return;
        }
    {
        const juce::ScopedLock lock(getLock());
        m_taken = getAllProperties();
    }
    m_needsWriting = true;
    if (m_delay > 0)
        startTimer(m_delay);
    else
        save();
}

void StateFile::timerCallback()
{
    saveIfNeeded();
}

bool StateFile::saveIfNeeded()
{
    return !m_needsWriting || save();
}

bool StateFile::save()
{
    stopTimer();
    // A refused file that could not be moved aside stays as it is.
    if (m_opened.refused && m_opened.keptAs == juce::File())
        return false;
    juce::XmlElement root(kRoot);
    juce::String unreadable;
    {
        const juce::ScopedLock lock(getLock());
        auto& values = getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = root.createNewChildElement(kValue);
            element->setAttribute("name", values.getAllKeys()[i]);
            const auto& value = values.getAllValues()[i];
            // A value that is XML (the audio setup) is kept as an element, as the framework does;
            // one the reader would refuse (see parse) is not written.
            std::unique_ptr<juce::XmlElement> inner;
            if (value.containsChar('<'))
            {
                if (const auto refusal = cUserXml::checkText(value); refusal.isNotEmpty())
                    unreadable = "the value \"" + cUtf8::shortened(values.getAllKeys()[i], 40) + "\" would be " + refusal;
                else if (value.trimStart().startsWithChar('<'))
                    inner = juce::parseXML(value);
            }
            if (inner != nullptr)
                element->addChildElement(inner.release());
            else
                element->setAttribute("val", value);
        }
    }
    if (unreadable.isNotEmpty())
        return failed(unreadable + ", beyond what the program reads at start; the file keeps the state saved before");
    const auto text = cUserXml::toText(root);
    // What the next start would refuse is not written: the file keeps the state saved before.
    if (const auto refusal = cUserXml::checkText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        refusal.isNotEmpty())
        return failed("the state would be " + refusal + ", beyond what the program reads at start; the file keeps "
                      "the state saved before");
    // A file the musician made read-only keeps what it holds.
    struct stat info {};
    if (::stat(m_file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0)
        return failed("the file is read-only, so it keeps the state saved before");
    if (const auto made = m_file.getParentDirectory().createDirectory(); made.failed())
        return failed(made.getErrorMessage());
    juce::String why;
    if (!cUserFile::replace(m_file, text.data(), text.size(), &why, 0600))
        return failed(why);
    m_needsWriting = false;
    m_toldFailure = {};
    return true;
}

bool StateFile::failed(const juce::String& why)
{
    const auto message = "The state could not be saved to " + m_file.getFullPathName() + ": " + cUtf8::shortened(why, 200);
    if (message == m_toldFailure)
        return false;
    m_toldFailure = message;
    std::fprintf(stderr, "%s\n", message.toRawUTF8());
    if (onSaveFailed)
        onSaveFailed(message);
    return false;
}
