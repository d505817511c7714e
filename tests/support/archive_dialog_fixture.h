#pragma once

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

#include "core_archive/archive_db_thread.h"
#include "fake_archive_service.h"
#include "future_wait.h"

namespace velunor::test {

// What the archive manager's dialogs run against: a scripted archive service, an
// archive root in a fresh temporary folder and a shown window they open over.
// A test class calls setUpDialogs() in init() and tearDownDialogs() in cleanup().
class ArchiveDialogFixture {
protected:
    void setUpDialogs()
    {
        m_service = std::make_shared<FakeArchiveService>();
        ArchiveService::setInstance(m_service);
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("archive"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
    }

    // Closes the interface's index too: the next test's root is another folder.
    void tearDownDialogs()
    {
        m_window.reset();
        ArchiveService::setInstance(nullptr);
        waitFor(ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }));
    }

    std::shared_ptr<FakeArchiveService> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    std::unique_ptr<QWidget> m_window;
};

} // namespace velunor::test
