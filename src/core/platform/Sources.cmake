target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectoryListing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExitSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileClone.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderBrowser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HandOver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NativePath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessSpawn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StorageKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Wildcard.cpp
)
# The system's part of the folder listing (FolderReading.h): one file per system.
if(UNIX)
    target_sources(varomel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DirectoryListingPosix.cpp)
else()
    message(FATAL_ERROR "No folder listing for ${CMAKE_SYSTEM_NAME} yet: it goes into "
                        "DirectoryListing${CMAKE_SYSTEM_NAME}.cpp beside DirectoryListingPosix.cpp")
endif()
