target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BatchRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Headless.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryScope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgressLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordedDelivery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StaleMp3s.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TerminalProgress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeLeft.cpp
)
