#pragma once

#include <optional>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "core_archive/document_record.h"

namespace velunor {

class ArchiveDatabase;
struct JalaliRange;

// Notarial documents and their parties in an open index, each document with its
// meta.json mirror in its folder. Works on the connection it is given.
class DocumentStore {
public:
    explicit DocumentStore(ArchiveDatabase &index)
        : m_index(index)
    {
    }

    qint64 insertDocument(const QString &docId, const std::optional<QString> &docType, const QList<NewParty> &people,
                          const QString &source, const InsertDocumentOptions &options = {});
    void updateDocId(qint64 documentId, const QString &newDocId);
    void deleteDocument(qint64 documentId);
    QString resolveDocumentDir(qint64 documentId);
    void writeDocumentMeta(qint64 documentId) noexcept;
    // The documents' meta.json files written from their rows, a batch at a time made
    // durable by one sync; a file that holds those bytes already is left as it is.
    void writeDocumentMetas(const QList<qint64> &documentIds) noexcept;
    void insertPersonToDocument(qint64 documentId, const QString &fullName);
    void updatePersonName(qint64 personId, const QString &fullName);
    void deletePerson(qint64 personId);
    // `writeMeta` false: the caller writes the document's meta.json afterwards.
    void updatePersonRecorded(qint64 personId, const QString &videoRelPath, bool writeMeta = true);
    void clearPersonRecording(qint64 personId);
    std::optional<DocumentRecord> getDocumentById(qint64 documentId);
    QList<DocumentRecord> getAllDocuments();
    bool documentExists(const QString &docId);
    QStringList getVideoFileNamesForDocument(qint64 documentId);
    // status: "completed", "pending", anything else for all.
    QList<DocumentRecord> getDocumentsPaginated(int page, int pageSize, const std::optional<JalaliRange> &range,
                                                const QString &search, const QString &status);
    qint64 getDocumentsCount(const std::optional<JalaliRange> &range, const QString &search);

private:
    void touchDocument(qint64 documentId);
    void ensureDocumentDir(const QString &relDir);
    std::optional<DocumentRecord> readDocument(QSqlDatabase &db, qint64 documentId);

    ArchiveDatabase &m_index;
};

} // namespace velunor
