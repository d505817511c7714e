#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace velunor::test {

// QTest::keyClicks only knows Latin-1; this types any text, one key event per character.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace velunor::test
