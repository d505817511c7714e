#pragma once

#include <functional>

#include <QString>

#include "indicator/register_icons.h"

class QLabel;
class QPushButton;
class QWidget;

namespace velunor {

class ElidedLabel;

// The pieces the letter form is built of.
namespace LetterFormParts {

// A field's caption above it.
QLabel *fieldLabel(const QString &text, QWidget *parent);
// A button drawn like a text field: it opens a picker when clicked.
QPushButton *pickerBox(RegisterIcon icon, const QString &name, QWidget *parent);
// The party box; `text` receives the label that shows the party.
QPushButton *partyField(QWidget *parent, ElidedLabel **text);
// A card of the kind chooser that calls `onTap` when clicked.
QWidget *kindOption(const QString &kind, std::function<void()> onTap);
// The translucent layer that covers `parent` while a save runs; it follows its size.
QWidget *savingLayer(QWidget *parent);

} // namespace LetterFormParts

} // namespace velunor
