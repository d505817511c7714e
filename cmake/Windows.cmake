# Windows cross build with mingw-w64 (scripts/build-windows prepares the
# dependencies and passes their places).

# QCoro: the program uses its Task and Future parts only, which are headers.
set(VELUNOR_QCORO_INCLUDE_DIR "" CACHE PATH "Folder holding QCoro's qcoro/ and QCoro/ headers")
if(NOT EXISTS "${VELUNOR_QCORO_INCLUDE_DIR}/QCoro/QCoroTask")
    message(FATAL_ERROR "QCoro headers not found in VELUNOR_QCORO_INCLUDE_DIR (${VELUNOR_QCORO_INCLUDE_DIR})")
endif()
add_library(velunor_qcoro_headers INTERFACE)
target_include_directories(velunor_qcoro_headers SYSTEM INTERFACE
    "${VELUNOR_QCORO_INCLUDE_DIR}" "${VELUNOR_QCORO_INCLUDE_DIR}/qcoro" "${VELUNOR_QCORO_INCLUDE_DIR}/QCoro")
target_link_libraries(velunor_qcoro_headers INTERFACE Qt6::Core Qt6::Concurrent)
add_library(QCoro6::Core ALIAS velunor_qcoro_headers)

# poppler's Qt 6 frontend comes as a CMake package (scripts/windows-deps names
# its prefix in QT_ADDITIONAL_PACKAGES_PREFIX_PATH).
if(VELUNOR_WITH_POPPLER)
    find_package(Poppler 22.12 REQUIRED COMPONENTS Qt6)
    add_library(velunor_poppler INTERFACE)
    target_link_libraries(velunor_poppler INTERFACE Poppler::Qt6)
endif()

# The SQLite built into Qt's driver plugin (no system SQLite on Windows): its
# version is the one string of the form 3.x.y in the plugin, read once here.
get_target_property(sqlite_plugin Qt6::QSQLiteDriverPlugin IMPORTED_LOCATION_RELEASE)
file(STRINGS "${sqlite_plugin}" sqlite_versions REGEX "^3\\.[0-9]+\\.[0-9]+$")
list(REMOVE_DUPLICATES sqlite_versions)
list(LENGTH sqlite_versions sqlite_version_count)
if(NOT sqlite_version_count EQUAL 1)
    message(FATAL_ERROR "No single SQLite version found in ${sqlite_plugin}: '${sqlite_versions}'")
endif()
set(VELUNOR_SQLITE_VERSION "${sqlite_versions}")

# What this build leaves out, said at every configuration.
set(left_out "")
if(NOT VELUNOR_WITH_POPPLER)
    list(APPEND left_out "the PDF text extractor (velunor-worker's pdf-text answers a failure)")
endif()
if(NOT VELUNOR_WITH_CAMERA)
    list(APPEND left_out "the camera and microphone facility")
endif()
if(VELUNOR_BENCH)
    message(FATAL_ERROR "The Windows build has no benchmarks: configure with -DVELUNOR_BENCH=OFF")
endif()
foreach(item IN LISTS left_out)
    message(STATUS "Windows build leaves out ${item}")
endforeach()
