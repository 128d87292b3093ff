target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopOpener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectoryListing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderBrowserDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Wildcard.cpp
)
