/*
 * Maps RAS dial failures to texts shown to the user. vpnErrorTable holds every row, vpnErrorRow
 * looks one up by its code and falls back to the last row, and extractVpnErrorCode searches a
 * dial's output for a known number. The two are meant to be chained: the extracted code, or
 * "default", selects the row.
 */
#include "vpn/vpn_errors.h"

#include <QRegularExpression>

namespace velunor {

const QList<VpnErrorRow> &vpnErrorTable()
{
    // A function-local static, built once on the first call; C++ makes that first build
    // thread-safe.
    static const QList<VpnErrorRow> table{
        {QStringLiteral("691"), QStringLiteral("نام کاربری یا رمز عبور اشتباه"),
         QStringLiteral("اطلاعات ورود صحیح نیست")},
        {QStringLiteral("623"), QStringLiteral("اتصال یافت نشد"), QStringLiteral("خطا در پروتکل pptp یا پینگ")},
        {QStringLiteral("633"), QStringLiteral("اتصال یافت نشد"), QStringLiteral("خطا در اتصالات مودم یا ..")},
        {QStringLiteral("800"), QStringLiteral("عدم برقراری اتصال"),
         QStringLiteral("سرور پاسخ نمی‌دهد")},
        {QStringLiteral("806"), QStringLiteral("عدم برقراری اتصال"), QStringLiteral("سرور سازمان ثبت در دسترس نیست")},
        {QStringLiteral("807"), QStringLiteral("عدم برقراری اتصال"), QStringLiteral("سرور سازمان ثبت در دسترس نیست")},
        {QStringLiteral("809"),
         QStringLiteral(
             "عدم برقراری اتصال: پورت‌های VPN مسدود است، سرور دیگری را امتحان کنید"),
         QStringLiteral("فایروال یا مودم پورت‌های VPN را مسدود کرده است")},
        {QStringLiteral("812"), QStringLiteral("روش احراز هویت مورد قبول سرور نیست: سرور دیگری را امتحان کنید"),
         QStringLiteral("پالیسی احراز هویت سرور با تنظیمات مطابقت ندارد")},
        {QStringLiteral("868"), QStringLiteral("عدم برقراری اتصال"), QStringLiteral("اینترنت شما قطع یا ناپایدار است")},
        {QStringLiteral("720"), QStringLiteral("خطای پروتکل"), QStringLiteral("مشکل در تنظیمات شبکه")},
        {QStringLiteral("721"), QStringLiteral("خطای پروتکل"), QStringLiteral("مشکل در تنظیمات شبکه")},
        {QStringLiteral("734"), QStringLiteral("خطای پروتکل PPP"), QStringLiteral("قطع شدن ناگهانی ارتباط")},
        {QStringLiteral("619"), QStringLiteral("پورت در دسترس نیست"), QStringLiteral("اتصال قبلی هنوز فعال است")},
        {QStringLiteral("628"), QStringLiteral("اتصال قطع شد"), QStringLiteral("اتصال قبل از تکمیل قطع شد")},
        {QStringLiteral("718"), QStringLiteral("تایم اوت PPP"), QStringLiteral("زمان انتظار به پایان رسید")},
        {QStringLiteral("711"), QStringLiteral("عدم برقراری اتصال"), QStringLiteral("خطا در تنظیمات ویندوز")},
        {QStringLiteral("756"),
         QStringLiteral(
             "اختلال در پیکربندی شبکه: ولونور را یک دور ری‌استارت کنید"),
         QStringLiteral("ولونور را یک دور ری‌استارت کنید")},
        {QStringLiteral("13801"), QStringLiteral("خطای گواهی IKEv2: سرور دیگری را امتحان کنید"),
         QStringLiteral("گواهی سرور معتبر نیست")},
        {QStringLiteral("13806"), QStringLiteral("خطای گواهی IKEv2: سرور دیگری را امتحان کنید"),
         QStringLiteral("گواهی معتبر روی سیستم یافت نشد")},
        {QStringLiteral("13868"), QStringLiteral("خطای IKEv2: سرور دیگری را امتحان کنید"),
         QStringLiteral("پالیسی امنیتی IPsec مطابقت ندارد")},
        {QStringLiteral("timeout"), QStringLiteral("زمان اتصال به پایان رسید"),
         QStringLiteral("سرور در زمان مقرر پاسخ نداد")},
        {QStringLiteral("disconnected"), QStringLiteral("اتصال قطع شد"), QStringLiteral("ارتباط با سرور از دست رفت")},
        {QStringLiteral("default"), QStringLiteral("خطای ناشناخته"), QStringLiteral("مشکلی در اتصال رخ داد")},
    };
    return table;
}

VpnErrorRow vpnErrorRow(const QString &code)
{
    for (const VpnErrorRow &row : vpnErrorTable()) {
        if (row.code == code)
            return row;
    }
    // The fallback relies on "default" being the table's final row; moving it would change what
    // unknown codes show.
    return vpnErrorTable().last();
}

QString extractVpnErrorCode(const QString &dialText)
{
    // This order, not the table's, decides which number wins when a text holds several.
    static const QStringList order{
        QStringLiteral("691"),   QStringLiteral("623"),   QStringLiteral("633"),   QStringLiteral("800"),
        QStringLiteral("806"),   QStringLiteral("807"),   QStringLiteral("809"),   QStringLiteral("812"),
        QStringLiteral("868"),   QStringLiteral("711"),   QStringLiteral("720"),   QStringLiteral("721"),
        QStringLiteral("734"),   QStringLiteral("628"),   QStringLiteral("718"),   QStringLiteral("756"),
        QStringLiteral("13801"), QStringLiteral("13806"), QStringLiteral("13868"), QStringLiteral("619"),
    };
    // A pattern is built and run for each code on every call. Because of the order, a text holding
    // both 619 and 691 gives "691". The list has no "timeout" or "disconnected", so this function
    // never returns them.
    for (const QString &code : order) {
        // The lookarounds stop a code from matching inside a longer number: in "error 6910, 800",
        // 691 is skipped because a 0 follows it, and "800" is returned.
        const QRegularExpression pattern(QStringLiteral("(?<!\\d)") + code + QStringLiteral("(?!\\d)"));
        if (pattern.match(dialText).hasMatch())
            return code;
    }
    return QStringLiteral("default");
}

} // namespace velunor
