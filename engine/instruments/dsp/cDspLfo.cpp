/*
 * Holds eight LFO shape objects and forwards each call to the one m_current points at. The wrapper
 * stores rate, mode, frequency and phase itself, so selectShape can replay them onto a newly
 * chosen shape. Each setter writes both the stored value and the current shape. Copies rebuild
 * m_current from the source's shape index, because a copied pointer would still point into the
 * source object.
 */
#include "instruments/dsp/cDspLfo.h"

cDspLfo::cDspLfo() noexcept
    : m_current(&m_saw)
{
    selectShape(0);
}

cDspLfo::~cDspLfo() = default;

cDspLfo::cDspLfo(const cDspLfo& other) noexcept
    : cDspLfoBase(other)
    , m_type(other.m_type)
    , m_current(nullptr)
    , m_mode(other.m_mode)
    , m_frequency(other.m_frequency)
    , m_phase(other.m_phase)
    , m_saw(other.m_saw)
    , m_tri(other.m_tri)
    , m_square(other.m_square)
    , m_sine(other.m_sine)
    , m_fastSine(other.m_fastSine)
    , m_superFastSine(other.m_superFastSine)
    , m_noise(other.m_noise)
    , m_smoothSine(other.m_smoothSine)
{
    // indexOf finds the source's shape by its address, and shapeAt returns the matching member of
    // this copy. An unknown pointer maps to 0, the saw.
    m_current = shapeAt(other.indexOf(other.m_current));
}

cDspLfo& cDspLfo::operator=(const cDspLfo& other) noexcept
{
    if (this != &other)
    {
        cDspLfoBase::operator=(other);
        m_type = other.m_type;
        m_mode = other.m_mode;
        m_frequency = other.m_frequency;
        m_phase = other.m_phase;
        m_saw = other.m_saw;
        m_tri = other.m_tri;
        m_square = other.m_square;
        m_sine = other.m_sine;
        m_fastSine = other.m_fastSine;
        m_superFastSine = other.m_superFastSine;
        m_noise = other.m_noise;
        m_smoothSine = other.m_smoothSine;
        m_current = shapeAt(other.indexOf(other.m_current));
    }
    return *this;
}

cDspLfoBase* cDspLfo::shapeAt(int index) noexcept
{
    switch (index)
    {
    case 1: return &m_tri;
    case 2: return &m_square;
    case 3: return &m_sine;
    case 4: return &m_fastSine;
    case 5: return &m_superFastSine;
    case 6: return &m_noise;
    case 7: return &m_smoothSine;
    // Any index outside 1..7, including a negative one, gives the saw.
    default: return &m_saw;
    }
}

const cDspLfoBase* cDspLfo::getShape(int index) const noexcept
{
    // shapeAt only returns a member's address, so casting away const here writes nothing.
    return const_cast<cDspLfo*>(this)->shapeAt(index);
}

int cDspLfo::indexOf(const cDspLfoBase* shape) const noexcept
{
    for (int i = 0; i < kShapeCount; ++i)
        if (getShape(i) == shape)
            return i;
    return 0;
}

void cDspLfo::selectShape(int type) noexcept
{
    // An out-of-range type keeps the current shape but still replays the stored settings onto it.
    // setType has already stored that value in m_type.
    if (type >= 0 && type < kShapeCount)
        m_current = shapeAt(type);
    // The rate goes first so the step is computed for the rate the LFO runs at.
    m_current->setSampleRate(m_rate);
    m_current->setUnipolar(m_mode);
    m_current->setFrequency(m_frequency);
    m_current->setPhase(m_phase);
}

void cDspLfo::setType(int type) noexcept
{
    // Repeating the same type returns early, so selectShape does not replay the settings.
    if (type == m_type)
        return;
    m_type = type;
    selectShape(type);
}

void cDspLfo::setSampleRate(float rate) noexcept
{
    cDspBase::setSampleRate(rate);
    // Only the current shape receives the rate. Each other shape gets it from selectShape when it
    // is chosen.
    m_current->setSampleRate(rate);
}

void cDspLfo::setUnipolar(int mode) noexcept
{
    m_mode = mode;
    m_current->setUnipolar(mode);
}

void cDspLfo::setFrequency(float frequency) noexcept
{
    m_frequency = frequency;
    m_current->setFrequency(frequency);
}

void cDspLfo::setPhase(float radians) noexcept
{
    m_phase = radians;
    m_current->setPhase(radians);
}
