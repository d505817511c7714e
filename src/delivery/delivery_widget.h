#pragma once

#include <functional>
#include <optional>

#include <QList>

#include "core_archive/delivery_record.h"
#include "core_archive/ui/archive_page_frame.h"
#include "delivery/delivery_form_dialog.h"

namespace velunor {

class DeliveryRecordCard;
class SharedPreferencesManager;

// The delivery register: the deliveries of documents kept in the archive, newest
// first, 20 a page, on the archive page frame. A delivery is registered or
// corrected in the delivery form; its receipt or folder opens in the shell; a
// delete asks first and removes the row and the delivery's folder.
class DeliveryWidget : public ArchivePageFrame {
    Q_OBJECT
public:
    // One page of deliveries for a page number, range, search text and root.
    using Query = std::function<QFuture<DeliveryPageResult>(int page, const std::optional<JalaliRange> &range,
                                                            const QString &search, const QString &root)>;

    DeliveryWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                   std::function<void()> openArchiveFolder, QWidget *parent = nullptr);

    // The side menu's hook and the refresh button: the current page again.
    QFuture<void> onPageOpened();
    // Loads the current page with the search text and range unchanged.
    QFuture<void> reload();

    // Opens the delivery form (a new delivery without a record); a save reloads
    // the page. Nothing (and the red snack bar) when the archive root is not valid.
    DeliveryFormDialog *openForm(const std::optional<DeliveryRecord> &record = std::nullopt);
    // Opens a delivery's receipt (or fingerprint image) with the shell, or tells
    // that it is missing.
    void openFile(const std::optional<QString> &relPath);
    void openRecordFolder(const DeliveryRecord &record);
    // Asks, then deletes the delivery with its files and reloads the page.
    QFuture<void> deleteDelivery(const DeliveryRecord &record);

    const QList<DeliveryRecord> &items() const { return m_records; }
    QList<DeliveryRecordCard *> cards() const;

    // Seams: the index query, and the scanner of the forms the page opens.
    void setQuery(Query query);
    void setScannerFactory(DeliveryFormDialog::ScannerFactory factory);

    static QString missingFolderText() { return QStringLiteral("پوشه این مورد در بایگانی موجود نیست"); }
    static QString loadFailedText() { return QStringLiteral("خطا در بارگذاری تحویل اسناد: "); }
    static QString deleteTitle() { return QStringLiteral("حذف تحویل سند"); }
    static QString deleteFailedText() { return QStringLiteral("خطا در حذف: "); }

    // The index's page of deliveries, read on the database thread (the default query).
    static QFuture<DeliveryPageResult> indexQuery(int page, const std::optional<JalaliRange> &range,
                                                  const QString &search, const QString &root);

protected:
    QFuture<ArchivePageAnswer> query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                     const QString &root) override;
    void showItems(const std::any &items, QVBoxLayout *list) override;
    QString emptyText() const override;
    void add() override;
    void refresh() override;
    void loadFailed(const QString &detail) override;

private:
    QWidget *card(const DeliveryRecord &record, const QString &root);

    Query m_query;
    DeliveryFormDialog::ScannerFactory m_scannerFactory;
    QList<DeliveryRecord> m_records;
};

} // namespace velunor
