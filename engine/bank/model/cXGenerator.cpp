/*
 * An id alone takes its table default as amount; an unknown id gets 0.
 */
#include "bank/model/cXGenerator.h"

#include "bank/model/cXGeneratorInfo.h"

cXGenerator::cXGenerator(int32_t id) noexcept
    : m_id(id), m_amount(cXGeneratorInfo::isValidId(id) ? cXGeneratorInfo::getInfo(id).m_default : 0)
{
}
