#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

class QLibrary;

namespace velunor {

// A load or lookup failure; what() is the loader's own (English) description.
class NativeLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one door to native libraries. Libraries are loaded by absolute path only,
// never by a bare name through the system's search, so a planted file elsewhere
// on the search path is never picked up. Functions are resolved into the types
// of platform/native_signatures.h.
class NativeLibrary {
public:
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary &) = delete;
    NativeLibrary &operator=(const NativeLibrary &) = delete;

    // Loads the file at `absolutePath`; throws NativeLibraryError when it is
    // missing, relative or not a loadable library.
    static std::unique_ptr<NativeLibrary> load(const QString &absolutePath);
    // A library of the system (kernel32.dll, setupapi.dll, cfgmgr32.dll) from the
    // system's library folder (SystemPaths::systemLibraryDir).
    static std::unique_ptr<NativeLibrary> loadSystem(const QString &fileName);

    QString path() const;

    // The function `name`, or throws NativeLibraryError when it is not exported.
    template<typename Fn>
    Fn resolve(const char *name) const
    {
        return reinterpret_cast<Fn>(resolveRequired(name));
    }
    // The function `name`, or nullptr when the library lacks it.
    template<typename Fn>
    Fn resolveOptional(const char *name) const
    {
        return reinterpret_cast<Fn>(resolveAddress(name));
    }

private:
    explicit NativeLibrary(std::unique_ptr<QLibrary> library);
    void (*resolveAddress(const char *name) const)();
    void (*resolveRequired(const char *name) const)();

    std::unique_ptr<QLibrary> m_library;
};

} // namespace velunor
