#pragma once

#include <algorithm>
#include <vector>

#include "core/runtime/cLog.h"

// Shared body of the bank's owning lists (presets, instruments, samples, zones): an ordered
// vector of heap objects that the list deletes. A bad index logs the list's own message and
// yields null, which callers treat as "no element".
template <class T>
class cXPointerList
{
public:
    explicit cXPointerList(const char* badIndexMessage) : m_badIndexMessage(badIndexMessage) {}
    cXPointerList(const cXPointerList&) = delete;
    cXPointerList& operator=(const cXPointerList&) = delete;
    virtual ~cXPointerList() { deleteAll(); }

    int size() const { return static_cast<int>(m_elements.size()); }
    bool empty() const { return m_elements.empty(); }

    T* get(int index) const
    {
        if (index < 0 || index >= size())
        {
            cLog::getInstance().log(3, "%s", m_badIndexMessage);
            return nullptr;
        }
        return m_elements[static_cast<size_t>(index)];
    }

    // Unchecked access for loops that already know the index is in range.
    T* at(int index) const { return m_elements[static_cast<size_t>(index)]; }

    virtual void add(T* element) { m_elements.push_back(element); }

    virtual void clear() { deleteAll(); }

    virtual void remove(T* element)
    {
        auto it = std::find(m_elements.begin(), m_elements.end(), element);
        if (it == m_elements.end())
            return;
        T* found = *it;
        m_elements.erase(it);
        delete found;
    }

    virtual void removeAt(int index)
    {
        if (index < 0 || index >= size())
            return;
        T* found = m_elements[static_cast<size_t>(index)];
        m_elements.erase(m_elements.begin() + index);
        delete found;
    }

    // Position of the first slot holding the element, or -1.
    int indexOf(const T* element) const
    {
        auto it = std::find(m_elements.begin(), m_elements.end(), element);
        return it == m_elements.end() ? -1 : static_cast<int>(it - m_elements.begin());
    }

protected:
    std::vector<T*> m_elements;

private:
    void deleteAll()
    {
        for (T* element : m_elements)
            delete element;
        m_elements.clear();
    }

    const char* m_badIndexMessage;
};
