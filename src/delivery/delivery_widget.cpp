/*
 * Implements the delivery register on the archive page frame. The frame calls query, which runs
 * m_query (indexQuery on the database thread unless setQuery replaced it) and turns the
 * DeliveryPageResult into an ArchivePageAnswer. showItems then keeps the records and adds one card
 * per record, and each card's signals lead to openFile, openRecordFolder, openForm or
 * deleteDelivery. Every continuation that can run after a dialog or background step holds a
 * QPointer to the widget and checks isDisposed before touching it.
 */
#include "delivery/delivery_widget.h"

#include <QDebug>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "delivery/delivery_files.h"
#include "delivery/delivery_record_card.h"

namespace velunor {

namespace {

ArchivePageSettings deliveryPageSettings()
{
    ArchivePageSettings s;
    s.hasAddButton = true;
    s.addDisabledWhileLoading = true;
    s.searchHint = QStringLiteral("جستجو با نام، شماره سند یا تاریخ");
    s.searchTrigger = ArchivePageSettings::SearchTrigger::TextChange;
    s.countNoun = QStringLiteral(" مورد");
    s.syncFirstKey = QStringLiteral("restoredDeliveries");
    s.syncMiddle = QStringLiteral(" تحویل سند بازیابی و ");
    s.managerRootCheck = ArchivePageSettings::ManagerRootCheck::SnackBar;
    return s;
}

// AppTheme::Error is read as an ARGB value, so its alpha is kept; every failure snack bar on this
// page uses this colour.
QColor red() { return QColor::fromRgba(AppTheme::Error); }

} // namespace

DeliveryWidget::DeliveryWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                               std::function<void()> openArchiveFolder, QWidget *parent)
    : ArchivePageFrame(prefs, deliveryPageSettings(), std::move(changeArchivePath), std::move(openArchiveFolder),
                       parent)
    , m_query(&DeliveryWidget::indexQuery)
{
    setObjectName(QStringLiteral("deliveryWidget"));
    // m_query is already set to the default by the initializer list when the frame is built.
    buildFrame();
}

// An empty Query falls back to indexQuery, so m_query is never empty and query() can call it
// without a check.
void DeliveryWidget::setQuery(Query query) { m_query = query ? std::move(query) : Query(&DeliveryWidget::indexQuery); }

void DeliveryWidget::setScannerFactory(DeliveryFormDialog::ScannerFactory factory)
{
    m_scannerFactory = std::move(factory);
}

QFuture<void> DeliveryWidget::onPageOpened() { return reload(); }

QFuture<void> DeliveryWidget::reload() { return loadCurrentPage(); }

// The returned future is dropped; the refresh button does not wait for the load.
void DeliveryWidget::refresh() { onPageOpened(); }

void DeliveryWidget::add() { openForm(); }

QFuture<DeliveryPageResult> DeliveryWidget::indexQuery(int page, const std::optional<JalaliRange> &range,
                                                       const QString &search, const QString &root)
{
    return ArchiveDb::run([page, range, search, root](ArchiveDatabase &db) {
        // The root passed with each request is initialised on the database thread before the read,
        // so a page always reads the index under the current archive path.
        db.initialize(root);
        DeliveryPageResult result = db.deliveries().getDeliveriesPaginated(page, range, search);
        // The cards then find their thumbnails decoded.
        DeliveryFiles::preloadThumbnails(root, result.items);
        return result;
    });
}

QFuture<ArchivePageAnswer> DeliveryWidget::query(int page, const std::optional<JalaliRange> &range,
                                                 const QString &search, const QString &root)
{
    // The answer's second field is the number of records on this page, and the third is the total
    // count over all pages.
    return m_query(page, range, search, root).then([](const DeliveryPageResult &result) {
        return ArchivePageAnswer{result.items, result.items.size(), result.total, std::nullopt};
    });
}

void DeliveryWidget::loadFailed(const QString &detail) { qWarning().noquote() << loadFailedText() + detail; }

QString DeliveryWidget::emptyText() const
{
    // A search text or a date range in force means the list is empty because of the filter, not
    // because there are no deliveries.
    if (!searchText().isEmpty() || range())
        return QStringLiteral("نتیجه‌ای یافت نشد");
    return QStringLiteral("موردی برای نمایش وجود ندارد");
}

void DeliveryWidget::showItems(const std::any &items, QVBoxLayout *list)
{
    // std::any_cast throws std::bad_any_cast unless the items are the QList<DeliveryRecord> that
    // query() put in the answer.
    m_records = std::any_cast<QList<DeliveryRecord>>(items);
    const QString root = archivePath();
    for (const DeliveryRecord &record : std::as_const(m_records))
        list->addWidget(card(record, root));
}

QWidget *DeliveryWidget::card(const DeliveryRecord &record, const QString &root)
{
    auto *card = new DeliveryRecordCard(root, record);
    // Each lambda captures the record by value, so a card acts on the record it was built from
    // even after m_records is replaced by a later page.
    connect(card, &DeliveryRecordCard::openPdfRequested, this, [this, record] { openFile(record.pdfFile); });
    connect(card, &DeliveryRecordCard::openFolderRequested, this, [this, record] { openRecordFolder(record); });
    connect(card, &DeliveryRecordCard::editRequested, this, [this, record] { openForm(record); });
    connect(card, &DeliveryRecordCard::deleteRequested, this, [this, record] { deleteDelivery(record); });
    return card;
}

QList<DeliveryRecordCard *> DeliveryWidget::cards() const { return listBody()->findChildren<DeliveryRecordCard *>(); }

DeliveryFormDialog *DeliveryWidget::openForm(const std::optional<DeliveryRecord> &record)
{
    const QString root = archivePath();
    // The root is checked before the dialog is built, so no form is ever opened against a missing
    // archive.
    if (!ArchiveCollector::isPathValid(root)) {
        showArchiveMissing();
        return nullptr;
    }
    auto *form = new DeliveryFormDialog(this, prefs(), root, record, m_scannerFactory);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DeliveryWidget> self(this);
    // The dialog can finish after the page is gone, so the QPointer and isDisposed are checked.
    // Only an accepted form, meaning a saved delivery, reloads the page.
    connect(form, &QDialog::finished, this, [self](int result) {
        if (result == QDialog::Accepted && self && !self->isDisposed())
            self->reload();
    });
    form->open();
    return form;
}

void DeliveryWidget::openFile(const std::optional<QString> &relPath)
{
    // The snack bar is skipped once the page is disposed, even when the file could not be opened.
    if (!DeliveryFiles::openFile(archivePath(), relPath) && !isDisposed())
        SnackBar::show(this, missingFileText(), red(), 4000);
}

void DeliveryWidget::openRecordFolder(const DeliveryRecord &record)
{
    if (!DeliveryFiles::openRecordFolder(archivePath(), record.relDir) && !isDisposed())
        SnackBar::show(this, missingFolderText(), red(), 4000);
}

QFuture<void> DeliveryWidget::deleteDelivery(const DeliveryRecord &record)
{
    // The promise is started at once and finished on every path: declined, page gone, removed and
    // reloaded, or failed. The caller's future therefore settles each time the dialog gets an
    // answer.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<DeliveryWidget> self(this);
    const auto decided = [self, record, done](std::optional<bool> answer) {
        // A dismissed dialog gives std::nullopt, which value_or(false) treats as a refusal.
        if (!answer.value_or(false) || !self || self->isDisposed()) {
            done->finish();
            return;
        }
        // The continuations use the widget as their context object, and the lambdas still test the
        // QPointer before using it.
        DeliveryFiles::remove(self->archivePath(), record)
            .then(self.data(),
                  [self, done] {
                      if (!self || self->isDisposed()) {
                          done->finish();
                          return;
                      }
                      // done finishes only after the reload's future does, so the returned future
                      // waits for the refreshed page.
                      self->reload().then([done] { done->finish(); });
                  })
            .onFailed(self.data(), [self, done](const QException &e) {
                if (self && !self->isDisposed())
                    SnackBar::show(self, deleteFailedText() + QString::fromUtf8(e.what()), red());
                done->finish();
            });
    };
    ArchiveConfirmDialog::ask(this, deleteTitle(), DeliveryFiles::deleteQuestion(record), QStringLiteral("حذف"),
                              decided, ArchiveConfirmDialog::ConfirmStyle::RedFilled);
    return done->future();
}

} // namespace velunor
