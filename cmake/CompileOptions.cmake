# One interface target carries every compile flag, so the core library, the program, the
# tools and the tests all build the same way.
add_library(varomel_flags INTERFACE)
target_compile_features(varomel_flags INTERFACE cxx_std_23)
target_compile_options(varomel_flags INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
target_compile_definitions(varomel_flags INTERFACE
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)

# Builds that make memory and undefined-behaviour faults stop the program with a report: the
# asan preset (the converter's tests) and the fuzz preset (the converter tools' fuzz target).
option(VAROMEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VAROMEL_FUZZ "Also build the libFuzzer target of the converter's tools (clang only)" OFF)
if(VAROMEL_SANITIZE OR VAROMEL_FUZZ)
    set(varomel_sanitizers
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(varomel_flags INTERFACE ${varomel_sanitizers})
    target_link_options(varomel_flags INTERFACE ${varomel_sanitizers})
endif()
if(VAROMEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VAROMEL_FUZZ needs clang's libFuzzer: configure with the fuzz preset")
    endif()
    # Coverage feedback for the fuzzer in everything the fuzz target links.
    target_compile_options(varomel_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
