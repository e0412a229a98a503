#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/protocol/cExcParserBase.h"

// An inner node: looks at one byte and hands the rest of the message to the child registered
// under it. Owns its children.
class cExcParserMap : public cExcParserBase
{
public:
    cExcParserMap() = default;
    ~cExcParserMap() override;

    // Replaces (tears down and deletes) a child already under the key, then builds the new one.
    void add(uint8_t key, cExcParserBase* child);

    void setDelegate(cExcParserDelegate* delegate) override;
    void parse(const cExc& message, int position) override;

protected:
    cExcParserDelegate* m_delegate = nullptr;

private:
    std::map<uint8_t, std::unique_ptr<cExcParserBase>> m_children;
};
