#include "platform/native_library.h"

#include "platform/system_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace velunor {

NativeLibrary::NativeLibrary(std::unique_ptr<QLibrary> library)
    : m_library(std::move(library))
{
}

NativeLibrary::~NativeLibrary()
{
    // Vendor libraries keep threads and device state of their own; unloading them
    // while such a thread runs would crash the process. They stay mapped until exit.
}

std::unique_ptr<NativeLibrary> NativeLibrary::load(const QString &absolutePath)
{
    const QFileInfo info(absolutePath);
    if (absolutePath.isEmpty() || !info.isAbsolute())
        throw NativeLibraryError("library path is not absolute: " + absolutePath.toStdString());
    if (!info.isFile())
        throw NativeLibraryError("library file not found: " + absolutePath.toStdString());
    auto library = std::make_unique<QLibrary>();
    // The exact file: QLibrary would otherwise try other prefixes and suffixes.
    library->setFileName(info.absoluteFilePath());
    if (!library->load())
        throw NativeLibraryError(library->errorString().toStdString());
    return std::unique_ptr<NativeLibrary>(new NativeLibrary(std::move(library)));
}

std::unique_ptr<NativeLibrary> NativeLibrary::loadSystem(const QString &fileName)
{
    return load(QDir(SystemPaths::systemLibraryDir()).filePath(fileName));
}

QString NativeLibrary::path() const { return m_library->fileName(); }

void (*NativeLibrary::resolveAddress(const char *name) const)() { return m_library->resolve(name); }

void (*NativeLibrary::resolveRequired(const char *name) const)()
{
    auto address = m_library->resolve(name);
    if (!address)
        throw NativeLibraryError(std::string("function ") + name + " not found in " + path().toStdString());
    return address;
}

} // namespace velunor
