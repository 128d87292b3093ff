target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ConversionRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConverterText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConverterThreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveredFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Destination.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileConversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileTransfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputFolderReady.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputSync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScratchFolder.cpp
)
