#pragma once

#include "core_archive/delivery_record.h"

#include <QFuture>
#include <QList>
#include <QPixmap>
#include <QString>

#include <optional>

namespace velunor {

// The delivery register's ways to a delivery's files. Every stored path is made
// absolute and must lie inside the archive root; a receipt must carry a
// delivery file name before the shell opens it.
namespace DeliveryFiles {

// Opens the receipt (or fingerprint image) at the archive-relative `relPath`
// with the shell. False when it is none, misnamed, outside the root or missing
// (the caller shows "فایل این مورد در بایگانی موجود نیست").
bool openFile(const QString &root, const std::optional<QString> &relPath);
// Opens the record's folder in the file browser; false when the folder is
// empty, outside the root or missing.
bool openRecordFolder(const QString &root, const QString &relDir);

// The fingerprint image of the record for its thumbnail: only a
// "fingerprint.png" inside the root, read through the image cache; a null
// pixmap when there is none or it cannot be read.
QPixmap thumbnail(const QString &root, const DeliveryRecord &record, const QSize &size);
// Decodes the records' fingerprint images into the image cache, off the interface
// thread, so that their cards build without touching the disk.
void preloadThumbnails(const QString &root, const QList<DeliveryRecord> &records);

// Deletes the delivery (meta.json, row, folder) on the database thread and drops
// its fingerprint's cached image.
QFuture<void> remove(const QString &root, const DeliveryRecord &record);

// "آیا از حذف تحویل سند … و فایل‌های آن مطمئنید؟", digits in Persian.
QString deleteQuestion(const DeliveryRecord &record);

} // namespace DeliveryFiles

} // namespace velunor
