#pragma once

#include <optional>
#include <QList>
#include <QString>

#include "core_archive/delivery_record.h"

namespace velunor {

class ArchiveDatabase;
struct JalaliRange;

// Delivery receipts in an open index, each with its meta.json mirror in its
// folder. Works on the connection it is given.
class DeliveryStore {
public:
    static constexpr int kPageSize = 20;

    explicit DeliveryStore(ArchiveDatabase &index)
        : m_index(index)
    {
    }

    qint64 saveDelivery(const SaveDeliveryArgs &args);
    void writeDeliveryMeta(qint64 deliveryId) noexcept;
    std::optional<DeliveryRecord> getDeliveryById(qint64 deliveryId);
    std::optional<DeliveryRecord> getDeliveryByUid(const QString &uid);
    std::optional<DeliveryRecord> getDeliveryByRelDir(const QString &relDir);
    QList<DeliveryRecord> getAllDeliveries();
    DeliveryPageResult getDeliveriesPaginated(int page, const std::optional<JalaliRange> &range, const QString &search);
    void clearDeliveryFile(qint64 deliveryId, bool clearFingerprint, bool clearPdf);
    void deleteDelivery(qint64 deliveryId);

private:
    ArchiveDatabase &m_index;
};

} // namespace velunor
