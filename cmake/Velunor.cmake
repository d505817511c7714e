# Shared CMake helpers: every area library, test and benchmark goes through these.

function(velunor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
    if(VELUNOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
    set_property(GLOBAL APPEND PROPERTY VELUNOR_TARGETS ${target})
endfunction()

# Qt's and the standard library's most used headers, parsed once per build instead
# of once per file: every Qt target of velunor_warnings reuses one of two precompiled
# headers, with Qt Widgets' headers when the target reaches Qt Widgets. Called once
# all targets exist. GCC refuses a precompiled header built with other values of
# the macros its headers read; CMake's -Winvalid-pch with -Werror then fails the
# build rather than letting it quietly parse everything again.
set(VELUNOR_PCH_CORE <QString> <QStringList> <QList> <QHash> <QByteArray> <QObject> <QPointer> <QDir>
    <QFile> <QFileInfo> <QDateTime> <QDebug> <QTimer> <QUrl> <QRegularExpression> <QJsonObject> <QJsonArray>
    <QJsonDocument> <QFuture> <QPromise> <QMutex> <QTemporaryDir> <algorithm> <functional> <memory> <optional>
    <vector>)
set(VELUNOR_PCH_WIDGETS ${VELUNOR_PCH_CORE} <QApplication> <QWidget> <QLabel> <QPushButton> <QToolButton>
    <QLineEdit> <QComboBox> <QBoxLayout> <QScrollArea> <QStackedWidget> <QFrame> <QDialog> <QPainter>
    <QPainterPath> <QMouseEvent>)

function(velunor_precompile_headers)
    get_property(targets GLOBAL PROPERTY VELUNOR_TARGETS)
    add_library(velunor_pch_core STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    target_link_libraries(velunor_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(velunor_pch_core PRIVATE ${VELUNOR_PCH_CORE})
    add_library(velunor_pch_widgets STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    target_link_libraries(velunor_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(velunor_pch_widgets PRIVATE ${VELUNOR_PCH_WIDGETS})
    foreach(host velunor_pch_core velunor_pch_widgets)
        velunor_warnings(${host})
    endforeach()
    foreach(target IN LISTS targets)
        set(reached "")
        velunor_collect_links(${target} reached)
        if("Qt6::Widgets" IN_LIST reached)
            target_precompile_headers(${target} REUSE_FROM velunor_pch_widgets)
        elseif("Qt6::Core" IN_LIST reached)
            target_precompile_headers(${target} REUSE_FROM velunor_pch_core)
        endif()
    endforeach()
endfunction()

# velunor_add_library(NAME area SOURCES ... LIBS ...)
# Makes the static library velunor_<area>; sources include headers as "area/file.h".
function(velunor_add_library)
    cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_library(velunor_${A_NAME} STATIC ${A_SOURCES})
    target_include_directories(velunor_${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velunor_${A_NAME} PUBLIC ${A_LIBS})
    velunor_warnings(velunor_${A_NAME})
endfunction()

# velunor_add_test(NAME name [LINUX_ONLY | WINDOWS_ONLY] [SESSION_BUS] SOURCES ... LIBS ...)
# One Qt Test executable per unit, registered with CTest and run offscreen.
# LINUX_ONLY: the test drives the simulated workstation, which only stands in
# for Windows elsewhere, or a service Windows does not have; WINDOWS_ONLY: the
# test runs the real Windows backends. SESSION_BUS: the test runs on a D-Bus
# session bus of its own (dbus-run-session), never the desktop's.
function(velunor_add_test)
    cmake_parse_arguments(A "LINUX_ONLY;WINDOWS_ONLY;SESSION_BUS" "NAME" "SOURCES;LIBS" ${ARGN})
    if((WIN32 AND A_LINUX_ONLY) OR (NOT WIN32 AND A_WINDOWS_ONLY))
        return()
    endif()
    set(target test_${A_NAME})
    add_executable(${target} ${A_SOURCES})
    if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/windows_test_platform.cpp)
    endif()
    target_link_libraries(${target} PRIVATE velunor_test_support Qt6::Test ${A_LIBS})
    velunor_warnings(${target})
    if(A_SESSION_BUS)
        add_test(NAME ${A_NAME} COMMAND dbus-run-session -- $<TARGET_FILE:${target}>)
    else()
        add_test(NAME ${A_NAME} COMMAND ${target})
    endif()
    # "widget" when the program reaches Qt Widgets, else "unit": ctest -L unit / -L widget.
    # The libraries of src/ exist by now, so the link graph is complete.
    set(reached "")
    velunor_collect_links(${target} reached)
    if("Qt6::Widgets" IN_LIST reached)
        set_property(TEST ${A_NAME} APPEND PROPERTY LABELS widget)
    else()
        set_property(TEST ${A_NAME} APPEND PROPERTY LABELS unit)
    endif()
    set_tests_properties(${A_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELUNOR_DEVSERVER=$<TARGET_FILE:velunor-devserver>;VELUNOR_TEST_WORKER=$<TARGET_FILE:velunor-test-worker>;VELUNOR_WORKER=$<TARGET_FILE:velunor-worker>;VELUNOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        TIMEOUT 300)
endfunction()

# velunor_add_bench(NAME name SOURCES ... LIBS ...)
function(velunor_add_bench)
    cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
    set(target bench_${A_NAME})
    add_executable(${target} ${A_SOURCES})
    target_link_libraries(${target} PRIVATE benchmark::benchmark Qt6::Core ${A_LIBS})
    velunor_warnings(${target})
endfunction()

# Fails the configuration when one of the given targets reaches Qt Widgets through
# its link libraries. The logic libraries and the worker must stay free of it.
function(velunor_collect_links target out)
    set(seen ${${out}})
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
        endif()
        get_target_property(type ${current} TYPE)
        set(props INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(imported ${current} IMPORTED)
            if(NOT imported)
                list(APPEND props LINK_LIBRARIES)
            endif()
        endif()
        foreach(prop IN LISTS props)
            get_target_property(links ${current} ${prop})
            if(NOT links)
                continue()
            endif()
            foreach(link IN LISTS links)
                # $<LINK_ONLY:Qt6::Gui> and the like: keep the target name.
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
                string(REGEX REPLACE "^::@\\(.*\\);" "" link "${link}")
                if(TARGET ${link})
                    list(APPEND queue ${link})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velunor_forbid_widgets)
    foreach(target IN LISTS ARGN)
        set(reached "")
        velunor_collect_links(${target} reached)
        foreach(widgets Qt6::Widgets Qt::Widgets)
            if(widgets IN_LIST reached)
                message(FATAL_ERROR "${target} must not link Qt Widgets, but reaches ${widgets}")
            endif()
        endforeach()
    endforeach()
endfunction()

