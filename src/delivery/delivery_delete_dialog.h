#pragma once

#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_records.h"

#include <optional>

namespace velunor {

// "حذف تحویل سند": asks before a delivery and its files are deleted. The answer is
// true for "حذف", false for "انصراف", and none when closed another way.
class DeliveryDeleteDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    DeliveryDeleteDialog(QWidget *parent, const DeliveryRecord &record);

    std::optional<bool> answer() const { return m_answer; }
    // Shows the dialog modally and returns its answer.
    static std::optional<bool> ask(QWidget *parent, const DeliveryRecord &record);

private:
    std::optional<bool> m_answer;
};

} // namespace velunor
