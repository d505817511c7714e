#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

namespace velunor {

// A question the prerequisites page puts to the user: a dialog with a title, a
// text and buttons (the last one is the raised, main choice).
struct SoftwarePrompt {
    QString title;
    QString text;
    QStringList buttons;
    bool dismissible = false; // false: only its buttons close it (no Escape, no outside click)
};

// Shows the page's dialogs; the page's widget supplies the real one, tests a
// recording fake. The future gives the index of the chosen button, -1 when the
// dialog was closed otherwise.
class SoftwarePrompter {
public:
    virtual ~SoftwarePrompter() = default;
    virtual QFuture<int> ask(const SoftwarePrompt &prompt) = 0;
};

} // namespace velunor
