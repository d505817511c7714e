#pragma once

#include "core_archive/delivery_record.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace velunor {

class ElidedLabel;

// One delivery in the register: thumbnail, recipient, number, date and time,
// a warning when a file is missing, and the open-PDF, open-folder, edit and
// delete buttons. A click anywhere else asks to open the receipt.
class DeliveryRecordCard : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize ThumbnailSize{46, 60};

    DeliveryRecordCard(const QString &root, const DeliveryRecord &record, QWidget *parent = nullptr);

    const DeliveryRecord &record() const { return m_record; }
    QString nameText() const;
    QString numberText() const;
    QString dateText() const;
    bool hasWarning() const;
    bool showsFingerprint() const { return m_showsFingerprint; }

signals:
    void openPdfRequested();
    void openFolderRequested();
    void editRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    DeliveryRecord m_record;
    ElidedLabel *m_name = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_surface = nullptr;
    bool m_showsFingerprint = false;
};

} // namespace velunor
