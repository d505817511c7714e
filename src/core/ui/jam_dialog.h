#pragma once

#include <array>
#include <optional>

#include <QFuture>

#include "core/jam_location.h"
#include "core/ui/barrier_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace velunor {

// Shows the property location dialog over `context`'s window and returns once it
// is shown. The dialog deletes itself when closed.
void showLocationDialog(QWidget *context);

// Asks for a province over `context`; nothing when the user cancels.
QFuture<std::optional<jam::Province>> _showProvinceDialog(QWidget *context);

// Opens the address in the system's default browser. Fails with
// BrowserLaunchError("Could not launch browser") when no browser opened it.
QFuture<void> _launchUrl(const QString &address);

// A property's national geographic identifier to UTM and to latitude and
// longitude, with buttons that show the point on six web maps.
class JamLocationDialog : public BarrierDialog {
    Q_OBJECT
public:
    static constexpr int MaxIdLength = 23;

    explicit JamLocationDialog(QWidget *parent);

    QLineEdit *idField() const { return m_idField; }

private:
    void validateAndCalculate();
    void openMap(jam::MapService service);
    QPushButton *_buildMapButton(const QString &label, jam::MapService service);
    QLineEdit *_buildReadOnlyField(QWidget *parent, const QString &name, const QString &label, QWidget **box);

    QLineEdit *m_idField = nullptr;
    QLabel *m_counter = nullptr;
    std::array<QLineEdit *, 5> m_results{}; // easting, northing, zone, latitude, longitude
    std::array<QPushButton *, 6> m_mapButtons{};
    std::optional<jam::LocationTexts> m_location;
};

// The province list with its search field.
class ProvinceDialog : public BarrierDialog {
    Q_OBJECT
public:
    explicit ProvinceDialog(QWidget *parent);

    std::optional<jam::Province> chosen() const { return m_chosen; }

signals:
    void provinceChosen(const jam::Province &province);

private:
    void filterProvinces(const QString &search);

    QListWidget *m_list = nullptr;
    QList<jam::Province> m_shown;
    std::optional<jam::Province> m_chosen;
};

} // namespace velunor
