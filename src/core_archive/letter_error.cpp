/*
 * Stores the message, then its UTF-8 bytes that what() returns.
 */
#include "core_archive/letter_error.h"

namespace velunor {

LetterException::LetterException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

} // namespace velunor
