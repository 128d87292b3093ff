target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AudioFingerprint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioSignature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentHash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NamePattern.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafeName.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpToDate.cpp
)
