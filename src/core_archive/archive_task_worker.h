#pragma once

#include <functional>

#include <QString>

#include "core_archive/archive_task_protocol.h"

namespace velunor {

// A task body: takes the params map and the reporter, returns its result data
// map. A task that works on an index opens its own connection and owns it while it runs. It refuses with TaskRefusal
// and fails by throwing; it never answers itself.
using TaskBody = std::function<OrderedJson(const OrderedJson &params, TaskReporter &reporter)>;

// The worker side of the archive tasks (velunor-worker archive-task ACTION).
namespace ArchiveTaskWorker {

// Adds an action to the worker's table; a later registration of the same name
// replaces it. The maintenance tasks register themselves on first use of the table.
void registerTask(const QString &action, TaskBody body);

// Runs the action's body and gives the one "done" message: success with the data,
// or failure with the error's description, a line feed and where it arose.
OrderedJson runTask(const QString &action, const OrderedJson &params, TaskReporter &reporter);

// The whole worker run: reads the envelope line {"action", "params"} from standard
// input, sends progress and the done message as lines on standard output and
// ends the process. The process also ends, at once and without an answer, when
// its standard input closes: the program that started it is gone.
[[noreturn]] void runFromStandardIo(const QString &action);

} // namespace ArchiveTaskWorker

} // namespace velunor
