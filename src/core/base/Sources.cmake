target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AppEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HomePageVisit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
)
