#pragma once

#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QString>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_date_filter.h"

class QLabel;
class QPushButton;

namespace velunor {

// The flows behind the manager menu's backup and import tiles. Each answers
// true once its task has run (whatever the outcome), false when the user
// stopped before it.
namespace ArchiveManagerDialogs {

QFuture<bool> showBackup(QWidget *context, const QString &root);
QFuture<bool> showImport(QWidget *context, const QString &root);

// Every character outside A-Z a-z 0-9 _ - becomes "_"; empty gives "archive";
// cut to 120 characters.
QString safeFileName(const QString &text);
// The stem with ".vlb", or " (n).vlb" with the first n from 1 whose path holds
// neither a file nor a folder.
QString uniqueBackupPath(const QString &folder, const QString &stem);
// archive_<device>_[<range>_]<Jalali date>_<time>, before cleaning.
QString backupFileStem(const QString &deviceId, const std::optional<JalaliRange> &range, const QDateTime &now);

} // namespace ArchiveManagerDialogs

// What to back up: the whole archive or a picked Jalali range.
class BackupOptionsDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    explicit BackupOptionsDialog(QWidget *parent);

    QString mode() const { return m_mode; }
    std::optional<JalaliRange> range() const { return m_range; }
    void setMode(const QString &mode);
    void setRange(const std::optional<JalaliRange> &range);
    bool canContinue() const;

private:
    void refresh();

    QString m_mode = QStringLiteral("full");
    std::optional<JalaliRange> m_range;
    QWidget *m_fullTile;
    QWidget *m_rangeTile;
    QPushButton *m_rangeBox;
    QLabel *m_rangeIcon;
    QLabel *m_rangeLabel;
    QLabel *m_hint;
    QPushButton *m_continue;
};

} // namespace velunor
