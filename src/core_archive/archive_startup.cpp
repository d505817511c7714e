/*
 * Runs the archive's startup checks at most once per process, as a chain of asynchronous steps
 * driven from the interface thread: open the index (putting a damaged one aside), a full quick
 * check off the database thread, finishing cut-short month deletions, migration, a requested
 * rebuild, a one-time date repair, a check for an index carried over from another workstation, and
 * a check for an empty index over files on disk. A StartupRun holds one run's state; each step
 * hands control to the next through a continuation whose context is the run object. Steps read and
 * write meta keys on the database thread through ArchiveDb::run and ask the StartupSurface for
 * messages and dialogs. finish() clears the in-flight flag, completes the promise behind the
 * caller's future and schedules the object's deletion.
 */
#include "core_archive/archive_startup.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_ids.h"
#include "core_archive/archive_maintenance.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// Keys of the index's meta table. Flags are stored as the strings kTrue and kFalse; each test
// below compares against kTrue, so a key that was never written counts as not set.
const QString kNeedsRebuild = QStringLiteral("needs_rebuild");
const QString kDateFix = QStringLiteral("v21_bug_fix");
const QString kMigrationFailed = QStringLiteral("migration_failed");
const QString kArchiveUid = QStringLiteral("archive_uid");
const QString kDeviceId = QStringLiteral("device_id");
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Set only once the archive path is found valid, even when opening the index then fails. A missing
// path leaves it false, so a later call with a valid path still runs the checks; setHasRun(false)
// allows another run.
bool g_hasRun = false;
// A run waits on the database thread and on dialogs; a second call meanwhile
// must not start a parallel one.
bool g_inFlight = false;

QString number(qint64 n) { return QString::number(n); }

// Initializes the database for root on the database thread before reading; an exception thrown
// there reaches the caller through the future's result(), which every caller wraps in try.
QFuture<std::optional<QString>> readMeta(const QString &root, const QString &key)
{
    return ArchiveDb::run([root, key](ArchiveDatabase &db) {
        db.initialize(root);
        return db.getMeta(key);
    });
}

// Same pattern as readMeta; callers observe failure through waitForFinished().
QFuture<void> writeMeta(const QString &root, const QString &key, const QString &value)
{
    return ArchiveDb::run([root, key, value](ArchiveDatabase &db) {
        db.initialize(root);
        db.setMeta(key, value);
    });
}

// Outcome of the first step: Missing ends the run without setting g_hasRun, Failed ends it after
// setting it, Open goes on to check().
enum class OpenState { Missing, Failed, Open };

// One run of the checks, on the interface thread. Each step waits for the
// previous one through a continuation on this object and deletes the object
// when the run is over.
class StartupRun : public QObject {
public:
    StartupRun(std::shared_ptr<StartupSurface> ui, QString root, std::function<void()> onChanged,
               SharedPreferencesManager &prefs)
        : m_ui(std::move(ui))
        , m_root(std::move(root))
        , m_onChanged(std::move(onChanged))
        , m_prefs(prefs)
    {
        // Started here so the future handed out by run() reports a started, unfinished state
        // before any step runs.
        m_promise.start();
    }

    QFuture<void> future() { return m_promise.future(); }

    void start()
    {
        // Set before the first asynchronous call, so a run() made while this chain waits returns a
        // ready future instead of starting a second chain.
        g_inFlight = true;
        const QString root = m_root;
        ArchiveDb::run([root](ArchiveDatabase &db) {
            if (!ArchiveCollector::isPathValid(root))
                return OpenState::Missing;
            try {
                // A damaged index goes aside; the empty one that replaces it leads to the rebuild.
                db.replaceDamagedIndex(root);
                return OpenState::Open;
            } catch (...) {
                return OpenState::Failed;
            }
        }).then(this, [this](QFuture<OpenState> opened) {
            // OpenState::Missing is returned before any try, and the try around
            // replaceDamagedIndex catches everything, so result() here does not throw.
            const OpenState state = opened.result();
            if (state == OpenState::Missing)
                return finish();
            g_hasRun = true;
            if (state == OpenState::Failed)
                return finish();
            check();
        });
    }

private:
    // The whole index is read for damage beside the database thread, which
    // serves the lists meanwhile; the later checks wait for it.
    void check()
    {
        const QString root = m_root;
        QtConcurrent::run([root] {
            // Runs on the global thread pool, not the database thread. An empty optional means no
            // damage; if the check itself throws, found stays empty and the run carries on as if
            // the index were sound.
            return ArchiveDatabase::quickCheck(root);
        }).then(this, [this, root](QFuture<std::optional<QString>> checked) {
            std::optional<QString> found;
            try {
                found = checked.result();
            } catch (...) {
            }
            if (!found)
                return monthDeletions();
            // The reason found by the quick check is passed along with the root so the damaged
            // index is replaced with that reason.
            ArchiveDb::run([root, found](ArchiveDatabase &db) {
                db.replaceDamagedIndex(root, found);
            }).then(this, [this](QFuture<void> replaced) {
                try {
                    replaced.waitForFinished();
                } catch (...) {
                    // If the replacement fails, the run ends here and none of the later checks
                    // run.
                    return finish();
                }
                monthDeletions();
            });
        });
    }

    ArchiveService &service() { return ArchiveService::instance(); }
    bool mounted() const { return m_ui->isMounted(); }

    void changed() { m_onChanged(); }

    // A month deletion cut short is finished before anything else: until then
    // its leftover files are not records, and the sync leaves them alone.
    void monthDeletions() { finishMonthDeletion(ArchiveMaintenance::pendingMonthDeletions(m_root), 0); }

    // Walks the pending list one deletion at a time: the list and the next position are copied
    // into each continuation. With two pending months, position 0 deletes the first, its
    // continuation calls position 1, and position 2 is past the end, so migration() follows. A
    // failed deletion task is ignored and the walk goes on; a throw while starting one skips every
    // remaining deletion. Unmounting also skips to migration().
    void finishMonthDeletion(const QList<ArchiveMaintenance::PendingMonthDeletion> &pending, qsizetype next)
    {
        if (next >= pending.size() || !mounted())
            return migration();
        try {
            service()
                .deleteMonth(m_ui->context(), m_root, pending[next].jym, pending[next].kinds)
                .then(this, [this, pending, next](QFuture<ArchiveService::Result> task) {
                    try {
                        task.waitForFinished();
                    } catch (...) {
                    }
                    changed();
                    finishMonthDeletion(pending, next + 1);
                });
        } catch (...) {
            migration();
        }
    }

    void migration()
    {
        service().needsMigration(m_root).then(this, [this](QFuture<bool> needed) {
            bool needs = false;
            try {
                // If asking whether a migration is needed fails, no migration is assumed and the
                // chain continues.
                needs = needed.result();
            } catch (...) {
            }
            if (!needs || !mounted())
                return requestedRebuild();
            readMeta(m_root, kMigrationFailed).then(this, [this](QFuture<std::optional<QString>> mark) {
                bool failedBefore = false;
                try {
                    failedBefore = mark.result() == kTrue;
                } catch (...) {
                }
                migrate(failedBefore);
            });
        });
    }

    // A migration that failed is tried again at every start; from its second
    // failure on, the other checks run after it, so an archive that cannot be
    // migrated still gets its rebuild, date repair and index checks.
    void migrate(bool failedBefore)
    {
        // Unlike the later steps, a failure here is the caller's to see.
        try {
            service()
                .migrate(m_ui->context(), m_root)
                .then(this, [this, failedBefore](QFuture<ArchiveService::Result> task) {
                    try {
                        // An empty result counts as a failed migration, as does one whose success
                        // is false.
                        const ArchiveService::Result result = task.result();
                        const bool succeeded = result && result->success;
                        if (succeeded && mounted())
                            m_ui->showSuccess(ArchiveStartup::migratedText(*result));
                        changed();
                        // A successful migration ends the run; the remaining checks wait for the
                        // next start.
                        if (succeeded)
                            return finish();
                        writeMeta(m_root, kMigrationFailed, kTrue)
                            .then(this, [this, failedBefore](QFuture<void> written) {
                                try {
                                    written.waitForFinished();
                                } catch (...) {
                                }
                                // On a first failure the run ends once the mark is written;
                                // failedBefore is true only if the mark was already there when
                                // this run began.
                                if (failedBefore && mounted())
                                    return requestedRebuild();
                                finish();
                            });
                    } catch (...) {
                        // Exceptions from the migration task, or from starting it, go to fail(),
                        // which rejects the future returned by run().
                        fail(std::current_exception());
                    }
                });
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void requestedRebuild()
    {
        readMeta(m_root, kNeedsRebuild).then(this, [this](QFuture<std::optional<QString>> value) {
            try {
                // Runs a reconcile only when the needs_rebuild flag is kTrue. After it succeeds
                // the flag is cleared and the run ends, skipping date repair and the index checks.
                // If the reconcile fails the flag stays set, so the next start tries again, and
                // this run goes on to dateRepair().
                if (value.result() != kTrue || !mounted())
                    return dateRepair();
                service()
                    .reconcile(m_ui->context(), m_root, true)
                    .then(this, [this](QFuture<ArchiveService::Result> task) {
                        try {
                            task.waitForFinished();
                        } catch (...) {
                            return dateRepair();
                        }
                        writeMeta(m_root, kNeedsRebuild, kFalse).then(this, [this](QFuture<void> written) {
                            try {
                                written.waitForFinished();
                                changed();
                            } catch (...) {
                                return dateRepair();
                            }
                            finish();
                        });
                    });
            } catch (...) {
                dateRepair();
            }
        });
    }

    void dateRepair()
    {
        readMeta(m_root, kDateFix).then(this, [this](QFuture<std::optional<QString>> value) {
            try {
                // The date-fix key set to kTrue means the repair has already been tried; otherwise
                // it runs here.
                if (value.result() == kTrue || !mounted())
                    return foreignIndex();
                service().repairDates(m_ui->context(), m_root).then(this, [this](QFuture<ArchiveService::Result> task) {
                    std::optional<TaskResult> result;
                    try {
                        result = task.result();
                    } catch (...) {
                        return foreignIndex();
                    }
                    // Written whatever the task answered: the repair is tried once.
                    writeMeta(m_root, kDateFix, kTrue).then(this, [this, result](QFuture<void> written) {
                        try {
                            written.waitForFinished();
                            // A message appears only when the repair reports at least one fixed
                            // date; for example, a count of zero under "fixed" shows nothing but
                            // still counts as tried.
                            if (result && result->success && mounted() && result->count(QStringLiteral("fixed")) > 0)
                                m_ui->showSuccess(ArchiveStartup::datesRepairedText(*result));
                            changed();
                        } catch (...) {
                            return foreignIndex();
                        }
                        // A completed date repair ends the run; the index checks wait for the next
                        // start.
                        finish();
                    });
                });
            } catch (...) {
                foreignIndex();
            }
        });
    }

    // Ends in lostIndex() when the index is not foreign (or the check failed),
    // else ends the run.
    void foreignIndex()
    {
        readMeta(m_root, kArchiveUid).then(this, [this](QFuture<std::optional<QString>> value) {
            try {
                // Compares the index's archive uid with the one remembered for this root. No uid
                // in the index, or the same uid, goes on to lostIndex(); no remembered uid stores
                // this one and goes on as well. Only a remembered uid that differs counts as a
                // foreign index.
                const QString uid = value.result().value_or(QString());
                if (uid.isEmpty())
                    return lostIndex();
                const QString known = m_prefs.getKnownArchiveUid(m_root);
                if (known.isEmpty()) {
                    m_prefs.setKnownArchiveUid(m_root, uid);
                    return lostIndex();
                }
                if (known == uid)
                    return lostIndex();

                // The new uid is remembered before the question is asked, so choosing "later" does
                // not bring the question back at the next start.
                m_prefs.setKnownArchiveUid(m_root, uid);
                // New records must not carry the other workstation's device id;
                // the index takes it up when it is next opened.
                writeMeta(m_root, kDeviceId, ArchiveIds::generateDeviceId()).then(this, [this](QFuture<void> written) {
                    try {
                        written.waitForFinished();
                    } catch (...) {
                        return lostIndex();
                    }
                    if (!mounted())
                        return lostIndex();
                    m_ui->askForeignIndex().then(this, [this](QFuture<bool> answer) {
                        bool rebuild = false;
                        try {
                            rebuild = answer.result();
                        } catch (...) {
                            return lostIndex();
                        }
                        // Declining ends the run without the lost-index check; only a failed
                        // question or a failed device-id write falls through to lostIndex().
                        if (!rebuild || !mounted())
                            return finish();
                        rebuildForeign();
                    });
                });
            } catch (...) {
                lostIndex();
            }
        });
    }

    void rebuildForeign()
    {
        try {
            // Same forced reconcile as requestedRebuild(). If the task throws, the run goes on to
            // the lost-index check instead of ending.
            service().reconcile(m_ui->context(), m_root, true).then(this, [this](QFuture<ArchiveService::Result> task) {
                try {
                    const ArchiveService::Result result = task.result();
                    if (!mounted())
                        return finish();
                    if (result && result->success)
                        m_ui->showSuccess(ArchiveStartup::foreignRebuiltText(*result));
                    changed();
                } catch (...) {
                    return lostIndex();
                }
                finish();
            });
        } catch (...) {
            lostIndex();
        }
    }

    void lostIndex()
    {
        const QString root = m_root;
        ArchiveDb::run([root](ArchiveDatabase &db) {
            db.initialize(root);
            // Counts as lost only when the index holds no months while month files exist on disk;
            // an empty archive with no files is not asked about.
            return db.months().isIndexEmpty() && db.months().hasFilesOnDisk();
        }).then(this, [this](QFuture<bool> lost) {
            try {
                if (!lost.result() || !mounted())
                    return finish();
                m_ui->askLostIndex().then(this, [this](QFuture<bool> answer) {
                    try {
                        if (!answer.result() || !mounted())
                            return finish();
                        rebuildLost();
                    } catch (...) {
                        finish();
                    }
                });
            } catch (...) {
                finish();
            }
        });
    }

    void rebuildLost()
    {
        try {
            service().reconcile(m_ui->context(), m_root, true).then(this, [this](QFuture<ArchiveService::Result> task) {
                ArchiveService::Result result;
                try {
                    result = task.result();
                } catch (...) {
                    return finish();
                }
                if (!mounted())
                    return finish();
                // Stores the uid the index holds after the rebuild as this root's known uid, so
                // the next start's foreignIndex() sees the same uid and does not take the index
                // for another workstation's.
                readMeta(m_root, kArchiveUid).then(this, [this, result](QFuture<std::optional<QString>> value) {
                    try {
                        const QString uid = value.result().value_or(QString());
                        if (!uid.isEmpty())
                            m_prefs.setKnownArchiveUid(m_root, uid);
                    } catch (...) {
                    }
                    // Failures in showing the message or in the change callback are swallowed, so
                    // the run still reaches finish().
                    try {
                        if (result && result->success)
                            m_ui->showSuccess(ArchiveStartup::lostRebuiltText(*result));
                        changed();
                    } catch (...) {
                    }
                    finish();
                });
            });
        } catch (...) {
            finish();
        }
    }

    void fail(std::exception_ptr error)
    {
        // The exception is set before finish() completes the promise, so the caller's future
        // finishes with this error.
        m_promise.setException(error);
        finish();
    }

    void finish()
    {
        g_inFlight = false;
        m_promise.finish();
        // deleteLater defers destruction to the event loop, so the continuation that called
        // finish() can still return through members of this object.
        deleteLater();
    }

    std::shared_ptr<StartupSurface> m_ui;
    QString m_root;
    std::function<void()> m_onChanged;
    SharedPreferencesManager &m_prefs;
    QPromise<void> m_promise;
};

} // namespace

bool ArchiveStartup::hasRun() { return g_hasRun; }

void ArchiveStartup::setHasRun(bool value) { g_hasRun = value; }

QFuture<void> ArchiveStartup::run(std::shared_ptr<StartupSurface> surface, const QString &archivePath,
                                  std::function<void()> onChanged, SharedPreferencesManager &prefs)
{
    // An empty path, a run that already happened, or one still in flight each yield an already
    // finished future without creating a run.
    if (g_hasRun || g_inFlight || archivePath.isEmpty())
        return QtFuture::makeReadyFuture();
    // The run owns itself: it is deleted through finish(), and the returned future stays valid
    // after that because it shares state with the promise.
    auto *run = new StartupRun(std::move(surface), archivePath, std::move(onChanged), prefs);
    QFuture<void> future = run->future();
    run->start();
    return future;
}

QString ArchiveStartup::foreignIndexTitle() { return QStringLiteral("فهرست بایگانی تغییر کرده است"); }

QString ArchiveStartup::foreignIndexBody()
{
    return QStringLiteral(
        "به نظر می‌رسد فهرست این بایگانی با نسخه‌ای از سیستم دیگری جایگزین شده است. "
        "این معمولاً وقتی پیش می‌آید که پوشه بایگانی یک سیستم روی پوشه بایگانی سیستم دیگر کپی شود."
        "\n\n"
        "هیچ فایلی از بین نرفته، اما تا زمانی که فهرست بازسازی نشود ممکن است بخشی از اسناد و ویدیوها "
        "در لیست نمایش داده نشوند.");
}

QString ArchiveStartup::lostIndexTitle() { return QStringLiteral("فهرست بایگانی خالی است"); }

QString ArchiveStartup::lostIndexBody()
{
    return QStringLiteral(
               "فایل‌های شما روی دیسک موجود هستند، اما فهرست اطلاعات آن‌ها پیدا نشد."
               "\n\n"
               "این معمولاً وقتی پیش می‌آید که پوشه مخفی ")
        + leftToRight(QStringLiteral(".archive"))
        + QStringLiteral(
               " حذف شده باشد. "
               "هیچ فایلی از بین نرفته و فهرست از روی خود فایل‌ها دوباره ساخته می‌شود.");
}

QString ArchiveStartup::laterLabel() { return QStringLiteral("بعداً"); }

QString ArchiveStartup::rebuildLabel() { return QStringLiteral("بازسازی فهرست"); }

// The counts come from the migration result's "pdfs" and "videos" entries; enToFa is applied to
// the whole formatted text.
QString ArchiveStartup::migratedText(const TaskResult &result)
{
    return enToFa(
        QStringLiteral("ساختار بایگانی بروزرسانی شد (%1 سند و %2 ویدیو منتقل شد)")
            .arg(number(result.count(QStringLiteral("pdfs"))), number(result.count(QStringLiteral("videos")))));
}

QString ArchiveStartup::datesRepairedText(const TaskResult &result)
{
    return enToFa(QStringLiteral("تاریخ %1 سند اصلاح شد").arg(number(result.count(QStringLiteral("fixed")))));
}

QString ArchiveStartup::foreignRebuiltText(const TaskResult &result)
{
    // Reports the reconcile counts under "added", "restored", "restoredLetters" and "removed", in
    // that order of placeholders.
    return enToFa(
        QStringLiteral(
            "%1 سند PDF، %2 سند ویدیویی و %3 نامه افزوده و %4 مورد پاک‌سازی شد")
            .arg(number(result.count(QStringLiteral("added"))), number(result.count(QStringLiteral("restored"))),
                 number(result.count(QStringLiteral("restoredLetters"))),
                 number(result.count(QStringLiteral("removed")))));
}

QString ArchiveStartup::lostRebuiltText(const TaskResult &result)
{
    // Same counts as foreignRebuiltText except "removed", which this message leaves out.
    return enToFa(QStringLiteral("%1 سند PDF، %2 سند ویدیویی و %3 نامه بازیابی شد")
                      .arg(number(result.count(QStringLiteral("added"))),
                           number(result.count(QStringLiteral("restored"))),
                           number(result.count(QStringLiteral("restoredLetters")))));
}

} // namespace velunor
