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
