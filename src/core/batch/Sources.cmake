target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BatchRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Headless.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryFront.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgressLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TerminalProgress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeLeft.cpp
)
