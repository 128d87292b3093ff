target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/process/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/DirectoryListing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/ExitSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/FileClone.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/FileKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop/FolderBrowser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/HandOver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/Launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/NativePath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/ProcessGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/ProcessSpawn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process/Shell32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/StorageKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files/Wildcard.cpp
)
# The system's part of the folder listing (FolderReading.h): one file per system.
if(UNIX)
    target_sources(varomel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/files/DirectoryListingPosix.cpp)
else()
    message(FATAL_ERROR "No folder listing for ${CMAKE_SYSTEM_NAME} yet: it goes into "
                        "files/DirectoryListing${CMAKE_SYSTEM_NAME}.cpp beside files/DirectoryListingPosix.cpp")
endif()
