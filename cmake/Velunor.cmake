# Shared CMake helpers: every area library, test and benchmark goes through these.

function(velunor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(VELUNOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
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

# velunor_add_test(NAME name SOURCES ... LIBS ...)
# One Qt Test executable per unit, registered with CTest and run offscreen.
function(velunor_add_test)
    cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
    set(target test_${A_NAME})
    add_executable(${target} ${A_SOURCES})
    target_link_libraries(${target} PRIVATE velunor_test_support Qt6::Test ${A_LIBS})
    velunor_warnings(${target})
    add_test(NAME ${A_NAME} COMMAND ${target})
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
