target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectoryListing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExitSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderBrowser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Wildcard.cpp
)
