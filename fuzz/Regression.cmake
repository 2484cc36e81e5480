# Regression runs of the fuzz targets in the normal (GCC) build: a CTest fixture
# configures and builds the targets with clang in a build folder of their own, then
# each target runs once over its stored seed corpus (no fuzzing).
include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)

find_program(TAMVIK_CLANG_C clang)
find_program(TAMVIK_CLANG_CXX clang++)
if(NOT TAMVIK_CLANG_C OR NOT TAMVIK_CLANG_CXX)
    message(WARNING "clang not found: the fuzz targets' regression runs are left out")
    return()
endif()

set(TAMVIK_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz-build CACHE PATH "Build folder of the fuzz targets (clang)")
add_test(NAME fuzz_build
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${TAMVIK_FUZZ_BUILD_DIR}
        -DCC=${TAMVIK_CLANG_C} -DCXX=${TAMVIK_CLANG_CXX}
        -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
        -P ${CMAKE_CURRENT_LIST_DIR}/BuildFuzz.cmake)
# A cold build compiles the libraries once more; later runs only relink what changed.
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_targets TIMEOUT 3600)

foreach(name IN LISTS TAMVIK_FUZZ_TARGETS)
    set(dirs ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    if(name STREQUAL "pdf")
        list(APPEND dirs ${PROJECT_SOURCE_DIR}/tests/pdf/corpus)
    endif()
    # MuPDF asks for whatever size a damaged file claims and copes with a refused
    # allocation; the sanitizer's default would abort on a request it cannot meet.
    set(asan "detect_leaks=1:abort_on_error=1")
    if(name STREQUAL "pdf")
        string(APPEND asan ":allocator_may_return_null=1")
    endif()
    add_test(NAME fuzz_regression_${name}
        COMMAND ${TAMVIK_FUZZ_BUILD_DIR}/fuzz/${name}_fuzz -runs=0 -timeout=60 -rss_limit_mb=4096 -max_len=4194304
            ${dirs})
    set_tests_properties(fuzz_regression_${name} PROPERTIES
        FIXTURES_REQUIRED fuzz_targets TIMEOUT 900
        ENVIRONMENT "ASAN_OPTIONS=${asan};UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;QT_QPA_PLATFORM=offscreen")
endforeach()
