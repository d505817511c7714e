#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

namespace velunor {

// A refusal of the letter store; its Persian message is shown to the user unchanged.
class LetterException : public QException {
public:
    explicit LetterException(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    LetterException *clone() const override { return new LetterException(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace velunor
