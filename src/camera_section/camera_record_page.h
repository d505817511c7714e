#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QWidget>

#include "camera_section/camera_widget.h"
#include "core_archive/document_record.h"

class QLabel;
class QStackedWidget;

namespace velunor {

class SharedPreferencesManager;

// The page that records one party's video statement for one document, files it
// in the document's folder and marks the party recorded. It covers the whole
// window; its result is the stored path of the video when it closes itself.
class CameraRecordPage : public QWidget {
    Q_OBJECT
public:
    CameraRecordPage(SharedPreferencesManager &prefs, DocumentRecord document, PersonRecord person,
                     CameraServices services, QWidget *parent = nullptr);
    ~CameraRecordPage() override;

    // Shows the page over the whole window of `context`; the future ends when it closes.
    static QFuture<std::optional<QString>> open(QWidget *context, SharedPreferencesManager &prefs,
                                                const DocumentRecord &document, const PersonRecord &person,
                                                CameraServices services);

    static QString titleText(const QString &docId, const QString &fullName);
    static QString stopFirstText();
    static QString markFailedPrefix();

    QFuture<std::optional<QString>> result() const { return m_result->future(); }
    // The back arrow or the system's back action.
    void requestBack();

    bool isLoading() const { return m_loading; }
    std::optional<QString> docDir() const { return m_docDir; }
    bool isRecording() const { return m_isRecording; }
    CameraWidget *recorder() const { return m_recorder; }
    QLabel *title() const { return m_title; }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _prepareDirectory();
    void _onRecordingStateChanged(bool recording);
    void _onVideoSaved(const QString &storedPath);
    void _showRecordingSnack();
    void close(const std::optional<QString> &storedPath);

    SharedPreferencesManager &m_prefs;
    const DocumentRecord m_document;
    const PersonRecord m_person;
    const CameraServices m_services;
    std::shared_ptr<QPromise<std::optional<QString>>> m_result;

    bool m_loading = true;
    std::optional<QString> m_docDir;
    bool m_isRecording = false;
    bool m_saved = false;
    bool m_closed = false;

    QLabel *m_title = nullptr;
    QStackedWidget *m_body = nullptr;
    CameraWidget *m_recorder = nullptr;
};

} // namespace velunor
