target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/NameKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputDirectory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordClaims.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordDeliveries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordRows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordCopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunOwner.cpp
)
