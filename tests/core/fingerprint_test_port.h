/*
 * Collects what a capture loop sends through the ReplyPort interface, so tests can compare the
 * sequence as short texts. send() appends each message and its pixels to two lists that grow in
 * step, and texts() later turns the messages into labels. repeated() builds expected lists that
 * contain runs of the same label.
 */
#pragma once

#include "core/fingerprint_worker.h"

#include <QJsonObject>
#include <QStringList>

// Records what a capture loop sends, as short texts: "ready:Suprema", "waiting",
// "movable", "frame:good", "frame:bad", "captured:good", "error:<text>".
class RecordingPort : public velunor::fingerprint::ReplyPort {
public:
    // messages[i] and frames[i] always belong to the same call; a message without pixels still
    // adds an entry to frames.
    void send(const QJsonObject &message, QByteArray pixels) override
    {
        messages.append(message);
        frames.append(pixels);
    }
    // ready gets its device, error gets its message, frame and captured get good or bad from
    // "good" (a missing key counts as bad), and any other type is shown alone.
    QStringList texts() const
    {
        QStringList out;
        for (const QJsonObject &m : messages) {
            const QString type = m.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("ready"))
                out << type + QStringLiteral(":") + m.value(QStringLiteral("device")).toString();
            else if (type == QStringLiteral("error"))
                out << type + QStringLiteral(":") + m.value(QStringLiteral("message")).toString();
            else if (type == QStringLiteral("frame") || type == QStringLiteral("captured"))
                out << type
                        + (m.value(QStringLiteral("good")).toBool() ? QStringLiteral(":good") : QStringLiteral(":bad"));
            else
                out << type;
        }
        return out;
    }
    QList<QJsonObject> messages;
    QList<QByteArray> frames;
};

// Returns times copies of text; zero or a negative count gives an empty list.
inline QStringList repeated(const QString &text, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out;
}
