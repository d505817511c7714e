#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

class QApplication;

namespace velunor {

// The one light theme of the program: colour roles, the "vazir" font, text styles
// and one style sheet for the standard controls. Buttons pick their look with the
// dynamic property "variant": "filled", "elevated" (the default), "outlined", "text"
// or "icon"; a QLineEdit with the property "error" set to true shows the error look.
class AppTheme {
public:
    enum class TextStyle {
        HeadlineSmall,
        TitleLarge,
        TitleMedium,
        TitleSmall,
        BodyLarge,
        BodyMedium,
        BodySmall,
        LabelLarge,
    };

    struct Theme {
        QPalette palette;
        QString styleSheet;
        QFont font;
    };

    // Built once, on first use.
    static const Theme &light();
    // Registers the embedded fonts and maps "iransans" to its stand-in. Idempotent.
    static void registerFonts();
    // The family of the embedded Liberation Sans, the stand-in for Helvetica (same
    // metrics) in the program's printed PDFs; registered on first use, from any thread.
    static QString helveticaFamily();
    // Installs the theme on the application (fonts, Fusion style, palette, style sheet).
    static void install(QApplication &app);

    static QFont font(TextStyle style);
    // Sizes are logical pixels, as in the text-style table.
    static QFont font(const QString &family, qreal pixelSize, QFont::Weight weight = QFont::Normal);
    static QColor withAlpha(QRgb rgb, int alpha);
    // The close glyph of the program's dialogs: a thin cross in `colour`.
    static QIcon closeIcon(int size = 20, QRgb colour = 0xFF5E6A82);

    static constexpr QRgb Primary = 0xFF3976DF;
    static constexpr QRgb OnPrimary = 0xFFFFFFFF;
    static constexpr QRgb PrimaryContainer = 0xFFDCE7FB;
    static constexpr QRgb OnPrimaryContainer = 0xFF0E2D63;
    static constexpr QRgb Secondary = 0xFF5B6B8C;
    static constexpr QRgb SecondaryContainer = 0xFFE3E8F2;
    static constexpr QRgb OnSecondaryContainer = 0xFF2A3550;
    static constexpr QRgb Tertiary = 0xFF13A89E;
    static constexpr QRgb Error = 0xFFE5484D;
    static constexpr QRgb Surface = 0xFFFFFFFF;
    static constexpr QRgb OnSurface = 0xFF1B2333;
    static constexpr QRgb OnSurfaceVariant = 0xFF5E6A82;
    static constexpr QRgb Outline = 0xFFD3DBE8;
    static constexpr QRgb OutlineVariant = 0xFFE6EBF3;
    static constexpr QRgb SurfaceContainerLow = 0xFFF7F9FD;
    static constexpr QRgb SurfaceContainer = 0xFFF1F5FB;
    static constexpr QRgb SurfaceContainerHigh = 0xFFEBF0F8;
    static constexpr QRgb SurfaceContainerHighest = 0xFFE4EAF4;
    static constexpr QRgb PageBackground = 0xFFF4F7FC;
    static constexpr QRgb SnackBackground = 0xFF1B2333;
    static constexpr QRgb SnackAction = 0xFF8FB4F2;
    static constexpr QRgb Success = 0xFF388E3C;
    static constexpr QRgb Warning = 0xFFEF6C00;

    static inline const QString Vazir = QStringLiteral("vazir");
    static inline const QString IranSans = QStringLiteral("iransans");
};

} // namespace velunor
