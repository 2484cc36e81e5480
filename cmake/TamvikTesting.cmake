include(GoogleTest)
find_package(GTest REQUIRED)
find_program(XVFB_RUN xvfb-run)

# tamvik_add_gtest(NAME SOURCES ... LIBS ...): a GoogleTest executable, one CTest test per case.
function(tamvik_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${T_PROPERTIES})
endfunction()

# tamvik_add_qtest(NAME SOURCES ... LIBS ... [DISPLAY] [SCREENS file]): a Qt Test executable as one
# CTest test. Widget tests run offscreen (on the screens a JSON file describes, with SCREENS);
# DISPLAY runs the test under xvfb-run (web engine, video).
function(tamvik_add_qtest name)
    cmake_parse_arguments(T "DISPLAY" "TIMEOUT;SCREENS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    # Each test program gets folders of its own for data, cache and settings, so that tests
    # running side by side never share the program's files (such as the catalogue download).
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    set(env "XDG_DATA_HOME=${home}/data" "XDG_CACHE_HOME=${home}/cache" "XDG_CONFIG_HOME=${home}/config")
    if(T_DISPLAY)
        add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
        if(TAMVIK_SANITIZE)
            # The web engine's own Chromium code frees some objects with a mismatched size and
            # keeps allocations of its own (and of unloaded GL drivers) until exit: leak
            # checking there reports only system libraries.
            list(APPEND env "ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0")
        endif()
    else()
        add_test(NAME ${name} COMMAND ${name})
        if(T_SCREENS)
            list(APPEND env "QT_QPA_PLATFORM=offscreen:configfile=${T_SCREENS}")
        else()
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
endfunction()
