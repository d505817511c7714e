#pragma once

#include <QUrl>
#include <QWidget>

class QNetworkReply;

namespace velunor {

// Where an announcement's picture is: API_URL + "/../uploads/announcements/",
// resolved here (no ".." is sent), with the file name as one encoded path segment.
// Empty for a name that could leave that folder ("", ".", "..").
QUrl announcementPictureUrl(const QString &image);

// A picture loaded from the server: a light grey box with the load's progress
// (a fraction when the size is known) while it loads, a grey struck-through
// picture icon when it cannot be had.
class NetworkPicture : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Failed };

    // `fixed` keeps the given size; otherwise the picture takes the full width at
    // its own aspect, `placeholderHeight` high until it has loaded.
    NetworkPicture(const QUrl &url, QSize fixed, int placeholderHeight, int radius, QWidget *parent = nullptr);
    ~NetworkPicture() override;

    State state() const { return m_state; }
    qreal progress() const { return m_progress; } // -1 while the size is unknown

    bool hasHeightForWidth() const override { return !m_fixed.isValid(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_fixed;
    int m_placeholderHeight;
    int m_radius;
    State m_state = State::Loading;
    qreal m_progress = -1;
    QPixmap m_pixmap;
    QNetworkReply *m_reply = nullptr;
};

} // namespace velunor
