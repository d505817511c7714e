#pragma once

#include <QException>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace velunor::letters_sql {

// A failed statement of the letter store; carries the driver's text.
class Error : public QException {
public:
    explicit Error(const QString &text)
        : m_text(text)
        , m_utf8(text.toUtf8())
    {
    }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    Error *clone() const override { return new Error(*this); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// Prepares, binds in order and runs one statement; throws Error on failure.
inline QSqlQuery run(QSqlDatabase db, const QString &sql, std::initializer_list<QVariant> args = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw Error(query.lastError().text());
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    if (!query.exec())
        throw Error(query.lastError().text());
    return query;
}

} // namespace velunor::letters_sql
