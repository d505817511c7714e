/*
 * Two QObject value holders, one for a bool and one for an int. Each keeps its value and emits
 * changed only when setValue receives a different value, so bound widgets react to real changes
 * alone.
 */
#pragma once

#include <QObject>

namespace velunor {

// A process-wide value that widgets bind to: setting an equal value tells nobody.
class BoolNotifier : public QObject {
    Q_OBJECT
public:
    explicit BoolNotifier(bool initial = false, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(initial)
    {
    }
    bool value() const { return m_value; }
    void setValue(bool value)
    {
        // Comparing first means that setting the current value again emits nothing: setValue(true)
        // twice emits once.
        if (value == m_value)
            return;
        m_value = value;
        emit changed(value);
    }

signals:
    void changed(bool value);

private:
    bool m_value;
};

class IntNotifier : public QObject {
    Q_OBJECT
public:
    explicit IntNotifier(int initial = 0, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(initial)
    {
    }
    int value() const { return m_value; }
    void setValue(int value)
    {
        // The same rule holds here: setValue(5) on a notifier already holding 5 sends no signal.
        if (value == m_value)
            return;
        m_value = value;
        emit changed(value);
    }

signals:
    void changed(int value);

private:
    int m_value;
};

} // namespace velunor
