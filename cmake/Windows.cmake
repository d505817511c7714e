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

# What this build leaves out, said at every configuration.
set(left_out "")
if(VELUNOR_WITH_POPPLER)
    message(FATAL_ERROR "poppler-qt6 is not cross-built for Windows: configure with -DVELUNOR_WITH_POPPLER=OFF")
endif()
list(APPEND left_out "the PDF text extractor (poppler-qt6 is not cross-built, so velunor-worker's pdf-text answers a failure)")
if(NOT VELUNOR_WITH_CAMERA)
    list(APPEND left_out "the camera and microphone facility (Qt Multimedia is not in this Qt)")
endif()
if(VELUNOR_BENCH)
    message(FATAL_ERROR "The Windows build has no benchmarks: configure with -DVELUNOR_BENCH=OFF")
endif()
foreach(item IN LISTS left_out)
    message(STATUS "Windows build leaves out ${item}")
endforeach()
