/*
 * Sends desktop notifications as asynchronous Notify calls over D-Bus, with the icon sent inline
 * as raw pixels. initialize reads and shrinks the icon once into m_iconSize and m_iconPixels, and
 * show packs those into the image-data hint on every call. When the bus is not connected, or the
 * reply to a call is an error, the same title and body go to the fallback notifier instead. show
 * never waits for the reply.
 */
#include "platform/ui/freedesktop_notifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QImage>
#include <QVariantMap>

namespace velunor {

namespace {

// Desktops show the sender's icon at up to 48 pixels; a larger picture is only more bytes on the bus.
constexpr int IconEdge = 64;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(NotificationSetup setup, QDBusConnection bus,
                                         std::shared_ptr<Notifier> fallback)
    : m_setup(std::move(setup))
    , m_bus(std::move(bus))
    , m_fallback(std::move(fallback))
{
}

void FreedesktopNotifier::initialize()
{
    QImage icon(m_setup.iconPath);
    if (icon.isNull()) {
        qWarning().noquote() << "notifications: the icon" << m_setup.iconPath << "could not be read";
    } else {
        // Only shrinks, keeping the shape: a 200x100 icon becomes 64x32, while a 32x32 icon stays
        // as it is.
        if (icon.width() > IconEdge || icon.height() > IconEdge)
            icon = icon.scaled(IconEdge, IconEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Four bytes a pixel in R, G, B, A order, which the row stride of width*4 sent in show
        // relies on.
        icon.convertTo(QImage::Format_RGBA8888);
        m_iconSize = icon.size();
        m_iconPixels.clear();
        // Copies exactly width*4 bytes of each row, so the stored bytes match the stride sent in
        // show whatever line length the image itself uses; a 64x32 icon gives 8192 bytes.
        const qsizetype rowBytes = qsizetype(icon.width()) * 4;
        for (int y = 0; y < icon.height(); ++y)
            m_iconPixels.append(reinterpret_cast<const char *>(icon.constScanLine(y)), rowBytes);
    }
    m_initialized = true;
}

void FreedesktopNotifier::show(const QString &title, const QString &body)
{
    // With no connected bus no call is made; the fallback shows the notification at once.
    if (!m_bus.isConnected()) {
        m_fallback->show(title, body);
        return;
    }
    QVariantMap hints;
    // An empty size means initialize found no readable icon (or has not run), so the call carries
    // no image hint.
    if (!m_iconSize.isEmpty()) {
        // image-data: width, height, row stride, alpha, bits per sample, channels, pixels.
        QDBusArgument image;
        image.beginStructure();
        image << m_iconSize.width() << m_iconSize.height() << m_iconSize.width() * 4 << true << 8 << 4 << m_iconPixels;
        image.endStructure();
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    // Replaces no earlier notification, has no actions, and stays as long as the desktop decides.
    call << m_setup.appName << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    // The watcher is parented to nothing and deletes itself after the reply; show returns before
    // any answer arrives.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback = m_fallback, title, body](QDBusPendingCallWatcher *w) {
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isError()) {
                             qInfo().noquote()
                                 << "notifications: the desktop did not take it:" << reply.error().message();
                             fallback->show(title, body);
                         }
                         w->deleteLater();
                     });
}

} // namespace velunor
