target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LibraryRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryScope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mp3Names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Planner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordedDelivery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SourceIdentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StaleMp3s.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateJudge.cpp
)
