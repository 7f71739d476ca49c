# SPDX-License-Identifier: Apache-2.0
# Compiler settings shared by every target of the project.

set(PLUMEWICK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough)
if(PLUMEWICK_WERROR)
    list(APPEND PLUMEWICK_WARNINGS -Werror)
endif()

if(PLUMEWICK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warnings to one of our own targets (not to third-party code).
function(plumewick_target_defaults target)
    target_compile_options(${target} PRIVATE ${PLUMEWICK_WARNINGS})
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
        QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()
