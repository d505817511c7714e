#pragma once

#include <functional>
#include <optional>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/letter_record.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace velunor {

// One letter of the register, read-only: details, attachments with preview, open
// and save, linked letters and the body; from its footer the page's own delete,
// print and edit. It loads the letter itself and never writes to the archive.
class LetterViewDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    using LetterAction = std::function<void(const LetterRecord &)>;

    LetterViewDialog(QWidget *parent, QString archivePath, qint64 letterId, LetterAction onEdit, LetterAction onDelete,
                     LetterAction onPrint, std::function<void(qint64)> onOpenRelated);

    bool isLoading() const { return m_loading; }
    const std::optional<LetterRecord> &record() const { return m_record; }
    std::optional<QString> error() const { return m_error; }

    // The attachment's absolute path, or the empty text when its name or the
    // letter's folder is not valid or the path leaves the archive.
    QString attachmentPath(const LetterRecord &letter, const LetterAttachment &attachment) const;
    void openExternal(const QString &path);
    void download(const QString &path, const LetterAttachment &attachment);

private:
    void load();
    void render();
    QWidget *content();
    QWidget *bodyPanel();
    QWidget *attachmentCard(const LetterAttachment &attachment);
    QWidget *relatedCard(const LetterRecord &related);
    void closeThen(std::function<void()> action);
    void snack(const QString &message, QRgb color);

    QString m_archivePath;
    qint64 m_letterId;
    LetterAction m_onEdit;
    LetterAction m_onDelete;
    LetterAction m_onPrint;
    std::function<void(qint64)> m_onOpenRelated;

    std::optional<LetterRecord> m_record;
    bool m_loading = true;
    std::optional<QString> m_error;

    QWidget *m_badgeSlot = nullptr;
    QLabel *m_title = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_footer = nullptr;
};

} // namespace velunor
