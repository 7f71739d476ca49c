# SPDX-License-Identifier: Apache-2.0
# The build number shown beside the version: the number of commits on the
# checked-out branch, or empty when the source is not a git checkout (the About
# panel then shows "N/A").
set(PLUMEWICK_BUILD_NUMBER "" CACHE STRING "Build number; empty means taken from git")
if(PLUMEWICK_BUILD_NUMBER STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            OUTPUT_VARIABLE PLUMEWICK_GIT_COUNT
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET
            RESULT_VARIABLE PLUMEWICK_GIT_RESULT)
        if(PLUMEWICK_GIT_RESULT EQUAL 0)
            set(PLUMEWICK_BUILD_NUMBER_RESOLVED "${PLUMEWICK_GIT_COUNT}")
        endif()
    endif()
else()
    set(PLUMEWICK_BUILD_NUMBER_RESOLVED "${PLUMEWICK_BUILD_NUMBER}")
endif()
